"""Page sounds for the DOS voice driver's tests, and the chains a player
hands the driver.

A VOC file is a 26-byte header (the signature, the offset of the first
block, a version and its check word) followed by blocks: a type byte, a
24-bit little-endian payload length, the payload; type 0 is a single byte
that ends the chain. A chain, as the player hands it over, is a run of
whole blocks cut from the file that fits a 32,768-byte buffer, followed by
a terminator byte (the buffer's spare byte when the blocks fill it).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cases"))
import inputs  # noqa: E402  (the one writer of VOC headers and blocks)

HEADER = inputs.voc_header(version=0x0114)
BUFFER_BYTES = 32768


def block(kind, payload):
    return inputs.voc_block(kind, payload)


def tone_u8(count, rate_hz, freq_hz, amplitude=90, phase=0):
    """count unsigned 8-bit samples of a sine."""
    return bytes(
        int(round(128 + amplitude * math.sin(2 * math.pi * freq_hz * (i + phase) / rate_hz)))
        for i in range(count)
    )


def tone_s16_stereo(frames, rate_hz, freq_left, freq_right, amplitude=20000, phase=0):
    out = bytearray()
    for i in range(frames):
        t = (i + phase) / rate_hz
        out += struct.pack(
            "<hh",
            int(amplitude * math.sin(2 * math.pi * freq_left * t)),
            int(amplitude * math.sin(2 * math.pi * freq_right * t)),
        )
    return bytes(out)


def tone_u8_stereo(frames, rate_hz, freq_left, freq_right, amplitude=90, phase=0):
    out = bytearray()
    for i in range(frames):
        t = (i + phase) / rate_hz
        out.append(int(round(128 + amplitude * math.sin(2 * math.pi * freq_left * t))))
        out.append(int(round(128 + amplitude * math.sin(2 * math.pi * freq_right * t))))
    return bytes(out)


def time_constant(rate_hz):
    return 256 - round(1000000 / rate_hz)


def rate_of_time_constant(tc):
    return 1000000 // (256 - tc)


def sound_blocks(samples, tc, pack=0, block_bytes=16000, reference=None):
    """A sound as one type 1 block and type 2 continuations of block_bytes."""
    first = samples[:block_bytes]
    head = bytes([tc, pack]) + (bytes([reference]) if reference is not None else b"")
    out = block(1, head + first)
    for at in range(block_bytes, len(samples), block_bytes):
        out += block(2, samples[at : at + block_bytes])
    return out


# --- Creative ADPCM encoding (the decoder's inverse, greedy per code) -----------
PACKS = {
    1: dict(bits=4, steps=(1, 2, 4, 8), sign=0x08, mask=0x07, raise_from=5, per_byte=2),
    2: dict(bits=3, steps=(1, 2, 4, 8, 10), sign=0x04, mask=0x03, raise_from=3, per_byte=3),
    3: dict(bits=2, steps=(1, 2, 4, 8, 16, 32), sign=0x02, mask=0x01, raise_from=1, per_byte=4),
}


def adpcm_step(state, pack, code):
    """Decodes one code: state = [reference, level]; returns the sample."""
    p = PACKS[pack]
    m = code & p["mask"]
    delta = ((2 * m + 1) * p["steps"][state[1]]) >> 1
    ref = state[0] - delta if code & p["sign"] else state[0] + delta
    state[0] = max(0, min(255, ref))
    if m == 0 and state[1] > 0:
        state[1] -= 1
    elif m >= p["raise_from"] and state[1] < len(p["steps"]) - 1:
        state[1] += 1
    return state[0]


def adpcm_codes_allowed(pack, index):
    """The codes a byte can hold at position index (the 2.6-bit third code
    has its low bit 0)."""
    n = 1 << PACKS[pack]["bits"]
    if pack == 2 and index == 2:
        return range(0, n, 2)
    return range(n)


def adpcm_encode(samples, pack):
    """samples (unsigned 8-bit) -> (reference, data bytes, decoded samples)."""
    p = PACKS[pack]
    state = [samples[0], 0]
    data = bytearray()
    decoded = []
    codes = []
    for target in samples[1:]:
        index = len(codes)
        best = None
        for code in adpcm_codes_allowed(pack, index):
            trial = list(state)
            value = adpcm_step(trial, pack, code)
            if best is None or abs(value - target) < best[0]:
                best = (abs(value - target), code)
        decoded.append(adpcm_step(state, pack, best[1]))
        codes.append(best[1])
        if len(codes) == p["per_byte"]:
            data.append(pack_byte(pack, codes))
            codes = []
    if codes:
        while len(codes) < p["per_byte"]:
            code = 0
            decoded.append(adpcm_step(state, pack, code))
            codes.append(code)
        data.append(pack_byte(pack, codes))
    return samples[0], bytes(data), decoded


def pack_byte(pack, codes):
    if pack == 1:
        return (codes[0] << 4) | codes[1]
    if pack == 2:
        return (codes[0] << 5) | (codes[1] << 2) | (codes[2] >> 1)
    return (codes[0] << 6) | (codes[1] << 4) | (codes[2] << 2) | codes[3]


def voc_file(blocks):
    return HEADER + blocks + b"\0"


def cut_chains(voc, buffer_bytes=BUFFER_BYTES):
    """The chains a player with buffers of buffer_bytes hands the driver, in
    order."""
    data_offset = struct.unpack_from("<H", voc, 20)[0]
    position = data_offset
    chains = []
    while position < len(voc):
        chunk = voc[position : position + buffer_bytes]
        p = 0
        while p < len(chunk):
            if chunk[p] == 0:
                chains.append(chunk[:p] + b"\0")
                return chains
            if len(chunk) - p < 4:
                break
            size = 4 + int.from_bytes(chunk[p + 1 : p + 4], "little")
            if size > buffer_bytes:
                raise ValueError("a block of %d bytes does not fit a buffer" % size)
            if p + size > len(chunk):
                break
            p += size
        if p == 0:
            break  # an incomplete last block: nothing more plays
        chains.append(chunk[:p] + b"\0")
        position += p
    return chains
