"""Page sounds for the DOS voice driver's tests, and the chains a player
hands the driver.

The VOC files come from the one VOC writer of the Python tests, in
tests/cases/inputs.py, which describes the format. A chain, as the player
hands it over, is a run of whole blocks cut from the file that fits a
32,768-byte buffer, followed by a terminator byte (the buffer's spare byte
when the blocks fill it).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cases"))
import inputs  # noqa: E402  (the one writer of VOC headers and blocks)

VERSION = 0x0114
HEADER = inputs.voc_header(version=VERSION)
BUFFER_BYTES = 32768


# The writer's functions under the names these suites use.
block = inputs.voc_block
time_constant = inputs.voc_time_constant
rate_of_time_constant = inputs.voc_rate_of_time_constant
sound_blocks = inputs.voc_sound_blocks


def voc_file(blocks):
    return inputs.voc_file(blocks, version=VERSION)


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
