"""The input files of the shared page cases, made here from readable parts.

Each name in INPUTS is a file a case puts in the page directory; make(name)
gives its bytes and seconds(name) how long its sound lasts (None when it
has none).

Its VOC writer (voc_header to voc_file) is the one of the Python tests:
the DOS suites build their page sounds and chains with it too."""

import math
import struct

# --- VOC files -------------------------------------------------------------------
# A 26-byte header (the signature, the offset of the first block, a version
# and its check word), then blocks: a type byte, a 24-bit little-endian
# payload length, the payload; type 0 is a single byte that ends the chain.


def voc_time_constant(rate_hz):
    """The time constant byte of a sound block for rate_hz."""
    return 256 - round(1000000 / rate_hz)


def voc_rate_of_time_constant(tc):
    """The rate a player takes from a time constant byte."""
    return 1000000 // (256 - tc)


VOC_RATE = 8000
VOC_TIME_CONSTANT = voc_time_constant(VOC_RATE)
CMF_TICKS_PER_SECOND = 96


def voc_header(signature=b"Creative Voice File\x1a", version=0x010A):
    return signature + struct.pack("<HHH", 26, version, (~version + 0x1234) & 0xFFFF)


def voc_raw_block(block_type, length_field, payload):
    """A VOC block whose length field says length_field, whatever follows."""
    return bytes([block_type]) + struct.pack("<I", length_field)[:3] + payload


def voc_block(block_type, payload):
    """A VOC block: its type, the 24-bit length of payload, payload."""
    return voc_raw_block(block_type, len(payload), payload)


def voc_sound_block(samples, tc=VOC_TIME_CONSTANT, pack=0, reference=None):
    """A type 1 block: time constant, pack, ADPCM's reference byte if any."""
    head = bytes([tc, pack]) + (bytes([reference]) if reference is not None else b"")
    return voc_block(1, head + samples)


def voc_sound_blocks(samples, tc, pack=0, block_bytes=16000, reference=None):
    """A sound as one type 1 block and type 2 continuations of block_bytes."""
    out = voc_sound_block(samples[:block_bytes], tc, pack, reference)
    for at in range(block_bytes, len(samples), block_bytes):
        out += voc_block(2, samples[at : at + block_bytes])
    return out


def voc_file(blocks, version=0x010A):
    """A whole VOC file: the header, blocks and the terminator."""
    return voc_header(version=version) + blocks + b"\x00"


# --- The inputs -------------------------------------------------------------------


def tone_samples(seconds, hz=440.0):
    n = int(seconds * VOC_RATE)
    return bytes(int(128 + 90 * math.sin(2 * math.pi * hz * i / VOC_RATE)) for i in range(n))


def voc_tone(seconds, block_bytes=4000):
    samples = tone_samples(seconds)
    return voc_file(b"".join(voc_sound_block(samples[i : i + block_bytes]) for i in range(0, len(samples), block_bytes)))


def cmf_var(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


# An organ-like instrument that holds its note: modulator and carrier pairs
# for registers 20h, 40h, 60h, 80h, E0h, then C0h; padded to 16 bytes.
HELD_INSTRUMENT = bytes([0x21, 0x21, 0x12, 0x00, 0xF2, 0xF2, 0x14, 0x14, 0x00, 0x00, 0x06]) + bytes(5)


def cmf_file(seconds, instruments=1, ticks_per_second=CMF_TICKS_PER_SECOND, music_offset=None):
    ticks = int(seconds * ticks_per_second)
    music = cmf_var(0) + bytes([0xC0, 0])
    for key in (60, 64, 67):
        music += cmf_var(0) + bytes([0x90, key, 100])
    music += cmf_var(ticks) + bytes([0x80, 60, 0])
    for key in (64, 67):
        music += cmf_var(0) + bytes([0x80, key, 0])
    music += cmf_var(0) + bytes([0xFF, 0x2F, 0x00])
    instrument_offset = 40
    written_music_offset = music_offset or instrument_offset + 16 * instruments
    channels = bytes([1] + [0] * 15)
    header = (
        b"CTMF"
        + struct.pack("<HHHHH", 0x0101, instrument_offset, written_music_offset, 48, ticks_per_second)
        + struct.pack("<HHH", 0, 0, 0)
        + channels
        + struct.pack("<HH", instruments, 120)
    )
    return header + HELD_INSTRUMENT * instruments + music


def voc_tone_chain(seconds, block_bytes):
    return voc_tone(seconds, block_bytes)[26:-1]


def long_driver():
    image = b"\xcb\x00\x00CT-VOICE"
    return image + bytes(6017 - len(image))


def not_a_driver():
    return b"\xcb\x00\x00ct-voice" + bytes(32)


# name: (maker, seconds of sound)
INPUTS = {
    "tone-1s.voc": (lambda: voc_tone(1), 1.0),
    "tone-5s.voc": (lambda: voc_tone(5), 5.0),
    "tone-20s.voc": (lambda: voc_tone(20), 20.0),
    "header-only.voc": (lambda: voc_header() + b"\x00" * 4, None),
    "not-voc.voc": (lambda: voc_header(b"Creative Noise File\x1a") + voc_tone(1)[26:], None),
    "one-big-block.voc": (lambda: voc_file(voc_sound_block(tone_samples(5))), None),
    "tune-1s.cmf": (lambda: cmf_file(1), 1.0),
    "tune-20s.cmf": (lambda: cmf_file(20), 20.0),
    "crowded.cmf": (lambda: cmf_file(1, instruments=129), None),
    "tempo-18.cmf": (lambda: cmf_file(1, ticks_per_second=18), None),
    "tempo-19.cmf": (lambda: cmf_file(1, ticks_per_second=19), 1.0),
    "cut-in-header.cmf": (lambda: cmf_file(1)[:37], None),
    "music-outside.cmf": (lambda: cmf_file(1, music_offset=0x7000), None),
    "over-64k.cmf": (lambda: cmf_file(1) + bytes(65536), None),
    "not-a-driver.drv": (not_a_driver, None),
    "long-driver.drv": (long_driver, None),
    # the header and a block header whose 40 bytes of data never come
    "cut-in-first-block.voc": (lambda: voc_header() + voc_raw_block(1, 42, bytes([VOC_TIME_CONSTANT, 0, 0x80])), 0.0),
    # two buffers of tone, then the file ends inside a block header
    "ends-in-block-header.voc": (lambda: voc_header() + voc_tone_chain(5, 9000) + b"\x02\x10", 5.0),
    # two buffers of tone, then a block that claims 16 MB
    "too-big-after-tone.voc": (lambda: voc_header() + voc_tone_chain(5, 4000) + voc_raw_block(2, 0xFFFFFF, b"x"), None),
}


def make(name):
    return INPUTS[name][0]()


def seconds(name):
    return INPUTS[name][1]
