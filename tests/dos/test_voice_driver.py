"""The DOS voice driver CT-VOICE.DRV in DOSBox.

VTEST.COM drives the driver the way the page player does: each page sound
is cut into chains at whole blocks, the chains are handed over one after
another as the status word falls to 0, key A terminates, and at the end
VTEST compares the interrupt vectors, the PIC masks and the DMA counters
with what they were before the driver was loaded (errorlevel 8 and up when
they differ). The sound DOSBox mixed is captured and measured: its length,
its pitch, quiet runs and clicks at the seams; where the Linux build is
there, the same file rendered by its korvplay (the hosted driver, with
this image in place of the built one) is the reference. Where the DOS
build is there, KORVPLAY.EXE itself pages with the driver, with MSTATE.COM
before and after it checking the machine state (after it at once: the
driver's block is free again by then, so no vector may still point there).

    python3 tests/dos/test_voice_driver.py [-v]

KOR_DOS_BUILD names the DOS build folder (default build-dos/, made by
scripts/build-dos; without it the tests are skipped): its CT-VOICE.DRV is
the image tested, the driver's sizes (its DMA half, its block) are read
from the nasm include the build made for it, and its KORVPLAY.EXE pages
with the driver. KOR_DOS_VOICE_DRIVER names another image to test;
KOR_LINUX_BUILD the Linux build folder (default build/).
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import dosbox  # noqa: E402
import dosbox_x  # noqa: E402
import sound_measure  # noqa: E402
import voc_chains as vc  # noqa: E402

DRIVER_DIR = os.path.join(ROOT, "drivers", "dos", "voice")
VTEST = dosbox.assemble(os.path.join(DRIVER_DIR, "test", "vtest.asm"))
MSTATE = dosbox.assemble(os.path.join(DRIVER_DIR, "test", "mstate.asm"))
LINUX_BUILD = dosbox.LINUX_BUILD
KORVPLAY = os.path.join(LINUX_BUILD, "korvplay")
DOS_BUILD = os.environ.get("KOR_DOS_BUILD") or os.path.join(ROOT, "build-dos")
KORVPLAY_EXE = os.path.join(DOS_BUILD, "KORVPLAY.EXE")
BBS = os.path.join(ROOT, "examples", "bbs")


def driver_image():
    return os.environ.get("KOR_DOS_VOICE_DRIVER") or os.path.join(DOS_BUILD, "CT-VOICE.DRV")


def built_constants():
    """The driver's constants as the DOS build hands them to nasm
    (interface.inc, made from the C++ headers): {name: int}, empty without
    the build."""
    path = os.path.join(DOS_BUILD, "drivers", "dos", "voice", "interface.inc")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        words = [line.split() for line in f if line.startswith("%define ")]
    return {w[1]: int(w[2]) for w in words if len(w) == 3}


BUILT = built_constants()
HALF_BYTES = BUILT.get("kHalfBytes")  # the driver's DMA half
DRIVER_BLOCK_BYTES = BUILT.get("kDriverBlockBytes")


def need_build():
    """Every test here needs the DOS build's image and its constants."""
    if not BUILT or not os.path.exists(driver_image()):
        raise unittest.SkipTest("no DOS build at %s: run scripts/build-dos first" % DOS_BUILD)


TC11 = vc.time_constant(11025)  # 10,989 Hz
TC22 = vc.time_constant(22050)  # 22,222 Hz
RATE11 = vc.rate_of_time_constant(TC11)
RATE22 = vc.rate_of_time_constant(TC22)
TC44 = vc.time_constant(44100)  # 43,478 Hz
RATE44 = vc.rate_of_time_constant(TC44)


def pcm8(seconds, rate, freq, tc, block_bytes):
    return vc.sound_blocks(vc.tone_u8(int(rate * seconds), rate, freq), tc, block_bytes=block_bytes)


def adpcm(pack, seconds, block_bytes):
    """A 500 Hz tone that swells from soft to loud and back, so that every
    step level is used."""
    n = int(RATE11 * seconds)
    t = np.arange(n) / RATE11
    swell = 10 + 100 * (1 - np.abs(2 * t / seconds - 1))
    samples = [int(round(128 + a * np.sin(2 * np.pi * 500 * x))) for a, x in zip(swell, t)]
    reference, data, _ = vc.adpcm_encode(samples, pack)
    out = vc.block(1, bytes([TC11, pack, reference]) + data[:block_bytes])
    for at in range(block_bytes, len(data), block_bytes):
        out += vc.block(2, data[at : at + block_bytes])
    return out


def tone_s16(seconds, rate, freq, amplitude=20000):
    n = int(rate * seconds)
    return b"".join(struct.pack("<h", int(amplitude * np.sin(2 * np.pi * freq * i / rate))) for i in range(n))


def silence(seconds, rate, tc):
    return vc.block(3, struct.pack("<HB", int(rate * seconds) - 1, tc))


def marker(value):
    return vc.block(4, struct.pack("<H", value))


def repeat(count, body):
    return vc.block(6, struct.pack("<H", count)) + body + vc.block(7, b"")


def new_format(rate, bits, channels, codec, data, block_bytes):
    out = b""
    for at in range(0, len(data), block_bytes):
        out += vc.block(9, struct.pack("<IBBH4x", rate, bits, channels, codec) + data[at : at + block_bytes])
    return out


def stereo8_extended(seconds, rate, left, right, block_bytes):
    frames = vc.tone_u8_stereo(int(rate * seconds), rate, left, right)
    tc16 = 65536 - round(256000000 / (2 * rate))
    out = b""
    for at in range(0, len(frames), block_bytes):
        out += vc.block(8, struct.pack("<HBB", tc16, 0, 1))
        out += vc.block(1, bytes([tc16 >> 8, 0]) + frames[at : at + block_bytes])
    return out, 1000000 // (256 - (tc16 >> 8)) / 2


class Case:
    def __init__(self, blocks, seconds, freqs, cut=vc.BUFFER_BYTES, sb=None, args=(), keys=(),
                 markers=(), gaps=(), errorlevel=0, hosted=True, channels=None, env=None):
        self.voc = vc.voc_file(blocks)
        self.seconds = seconds  # the length of the sound, silences within included
        self.freqs = freqs  # ((from_s, to_s, Hz), ...) relative to the sound's start
        self.cut = cut
        self.sb = sb or {}
        self.args = tuple(args)
        self.keys = keys
        self.markers = list(markers)
        self.gaps = list(gaps)  # (from_s, seconds) of the silences the file asks for
        self.errorlevel = errorlevel
        self.hosted = hosted
        self.channels = channels  # (left Hz, right Hz) for stereo sounds
        self.env = env  # DOS environment over the emulator's own BLASTER


_stereo8, _stereo8_rate = stereo8_extended(1.0, 22050, 440, 660, 8000)

CASES = {
    # 8-bit mono, many chains of a few blocks each, and the real 32 KB cut
    "pcm8 11 kHz": Case(pcm8(1.5, RATE11, 500, TC11, 1000), 1.5, ((0, 1.5, 500),), cut=4096),
    "chains shorter than a DMA half": Case(pcm8(1.0, RATE11, 500, TC11, 200), 1.0, ((0, 1.0, 500),), cut=300),
    "pcm8 22 kHz": Case(pcm8(1.6, RATE22, 440, TC22, 16000), 1.6, ((0, 1.6, 440),)),
    "adpcm 4-bit": Case(adpcm(1, 1.2, 700), 1.2, ((0, 1.2, 500),), cut=2048),
    "adpcm 2.6-bit": Case(adpcm(2, 1.2, 500), 1.2, ((0, 1.2, 500),), cut=1500),
    "adpcm 2-bit": Case(adpcm(3, 1.2, 400), 1.2, ((0, 1.2, 500),), cut=1024),
    "silence, marker, repeat, text": Case(
        pcm8(0.4, RATE11, 500, TC11, 4000)
        + silence(0.3, RATE11, TC11)
        + marker(0x1234)
        + repeat(2, pcm8(0.2, RATE11, 1000, TC11, 4000))
        + marker(0x0042)
        + vc.block(5, b"page\0")
        + pcm8(0.3, RATE11, 500, TC11, 4000),
        1.6,
        ((0, 0.4, 500), (0.72, 1.28, 1000), (1.32, 1.6, 500)),
        markers=("1234", "0042"),
        gaps=((0.4, 0.3),),
    ),
    "endless repeat left by function 12": Case(
        pcm8(0.3, RATE11, 500, TC11, 4000)
        + repeat(0xFFFF, marker(0x0007) + pcm8(0.3, RATE11, 1000, TC11, 4000))
        + pcm8(0.3, RATE11, 500, TC11, 4000),
        0.9,
        ((0, 0.3, 500), (0.32, 0.58, 1000), (0.62, 0.9, 500)),
        args=("R",),
        markers=("0007",),
        hosted=False,  # the Linux player has no way to call function 12
    ),
    "16-bit stereo on sb16": Case(
        new_format(44100, 16, 2, 4, vc.tone_s16_stereo(44100, 44100, 440, 660), 16000),
        1.0, (), channels=(440, 660),
    ),
    "8-bit mono type 9 on sb16": Case(
        new_format(22050, 8, 1, 0, vc.tone_u8(22050, 22050, 440), 12000), 1.0, ((0, 1.0, 440),)
    ),
    "8-bit stereo type 8 on sb16": Case(_stereo8, 22050 / _stereo8_rate, (), channels=(440, 660)),
    "8-bit stereo on sbpro2": Case(
        _stereo8, 22050 / _stereo8_rate, (), sb={"sbtype": "sbpro2"}, channels=(440, 660), hosted=False
    ),
    # 44,100 Hz lies between the card's rates: the nearest (43,478 Hz) in
    # high-speed mode, samples dropped to keep pitch and length
    "high speed 8-bit mono on sbpro2": Case(
        new_format(44100, 8, 1, 0, vc.tone_u8(44100, 44100, 440), 16000),
        1.0, ((0, 0.9, 440),), sb={"sbtype": "sbpro2"},
    ),
    "16-bit block played as 8-bit on sbpro2": Case(
        pcm8(0.4, RATE11, 500, TC11, 4000)
        + new_format(22050, 16, 1, 4, tone_s16(0.5, 22050, 700), 30000)
        + pcm8(0.4, RATE11, 500, TC11, 4000),
        1.3, ((0, 0.38, 500), (0.42, 0.88, 700), (0.92, 1.3, 500)), sb={"sbtype": "sbpro2"},
    ),
    "16-bit block played as 8-bit when BLASTER names no 16-bit channel": Case(
        pcm8(0.4, RATE11, 500, TC11, 4000)
        + new_format(22050, 16, 1, 4, tone_s16(0.5, 22050, 700), 30000)
        + pcm8(0.4, RATE11, 500, TC11, 4000),
        1.3, ((0, 0.38, 500), (0.42, 0.88, 700), (0.92, 1.3, 500)), env={"BLASTER": "A220 I7 D1 H9 T6"},
    ),
    # init proves H as it proves D: a 16-bit channel the card is not on
    # plays 16-bit blocks as 8-bit through D, as a card without one does
    "16-bit stereo played as 8-bit when BLASTER's H is not the card's (H6)": Case(
        new_format(22050, 16, 2, 4, vc.tone_s16_stereo(22050, 22050, 440, 660), 16000),
        1.0, (), channels=(440, 660), env={"BLASTER": "A220 I7 D1 H6 T6"}, hosted=False,
    ),
    "16-bit mono played as 8-bit when BLASTER's H is not the card's (H7)": Case(
        new_format(22050, 16, 1, 4, tone_s16(1.0, 22050, 700), 30000),
        1.0, ((0, 1.0, 700),), env={"BLASTER": "A220 I7 D1 H7 T6"}, hosted=False,
    ),
    "rate change between blocks": Case(
        pcm8(0.5, RATE11, 500, TC11, 4000) + pcm8(0.5, RATE22, 1000, TC22, 8000),
        1.0, ((0, 0.45, 500), (0.55, 1.0, 1000)),
    ),
    "rate change on sb1": Case(
        pcm8(0.5, RATE11, 500, TC11, 4000) + pcm8(0.5, RATE22, 1000, TC22, 8000),
        1.0, ((0, 0.45, 500), (0.55, 1.0, 1000)), sb={"sbtype": "sb1"}, hosted=False,
    ),
    "into high speed on sbpro2": Case(
        pcm8(0.5, RATE22, 500, TC22, 4000) + pcm8(0.5, RATE44, 1000, TC44, 8000),
        1.0, ((0, 0.45, 500), (0.55, 1.0, 1000)), sb={"sbtype": "sbpro2"}, hosted=False,
    ),
    "mono into stereo on sbpro2": Case(
        pcm8(0.5, RATE22, 500, TC22, 4000) + stereo8_extended(0.5, 22050, 440, 660, 8000)[0],
        1.0, ((0, 0.45, 500),), sb={"sbtype": "sbpro2"}, hosted=False,
    ),
    "8-bit mono into 16-bit stereo on sb16": Case(
        pcm8(0.5, RATE22, 500, TC22, 4000)
        + new_format(22050, 16, 2, 4, vc.tone_s16_stereo(11025, 22050, 440, 440), 13232),
        1.0, ((0, 0.45, 500), (0.55, 1.0, 440)),
    ),
    "DSP 1 without auto-init (sb1)": Case(
        pcm8(1.0, RATE11, 500, TC11, 4000), 1.0, ((0, 1.0, 500),), sb={"sbtype": "sb1"}, hosted=False
    ),
    "IRQ 5, machine left to the driver": Case(
        pcm8(0.6, RATE11, 500, TC11, 4000), 0.6, ((0, 0.6, 500),), sb={"irq": 5}, args=("N",), hosted=False
    ),
    "work area across a 64 KB page": Case(
        pcm8(1.0, RATE22, 440, TC22, 8000), 1.0, ((0, 1.0, 440),), args=("X",), hosted=False
    ),
    "IRQ 2": Case(pcm8(0.6, RATE11, 500, TC11, 4000), 0.6, ((0, 0.6, 500),), sb={"irq": 2}, hosted=False),
    "IRQ 10 given by function 2 over BLASTER's": Case(
        pcm8(0.6, RATE11, 500, TC11, 4000), 0.6, ((0, 0.6, 500),), sb={"irq": 10}, args=("IA",), hosted=False,
        env={"BLASTER": "A220 I7 D1 H5 T6"},
    ),
    "no BLASTER: 220h, IRQ 7, DMA 1": Case(
        pcm8(0.6, RATE11, 500, TC11, 4000), 0.6, ((0, 0.6, 500),), hosted=False, env={"BLASTER": ""}
    ),
    "DMA 3 from BLASTER": Case(
        pcm8(0.6, RATE11, 500, TC11, 4000), 0.6, ((0, 0.6, 500),), sb={"dma": 3}, hosted=False
    ),
    "16-bit DMA 7 from BLASTER": Case(
        new_format(22050, 16, 2, 4, vc.tone_s16_stereo(13230, 22050, 440, 440), 13232), 0.6, ((0, 0.6, 440),),
        sb={"hdma": 7}, hosted=False,
    ),
    # BLASTER read word by word: a letter of A, I, D or H only where a word
    # starts and only with digits after it, so text among the settings
    # (here "card", "at", "abc" and "irq") leaves them as the card has them
    "BLASTER in lower case with text among its settings": Case(
        new_format(22050, 16, 2, 4, vc.tone_s16_stereo(13230, 22050, 440, 440), 13232), 0.6, ((0, 0.6, 440),),
        sb={"irq": 5, "dma": 3, "hdma": 7}, hosted=False, env={"BLASTER": "a220 i5 d3 h7 t6 card at 220, irq 5"},
    ),
    "BLASTER with a letter without digits and text inside a word": Case(
        new_format(22050, 16, 2, 4, vc.tone_s16_stereo(13230, 22050, 440, 440), 13232), 0.6, ((0, 0.6, 440),),
        sb={"irq": 5, "dma": 3, "hdma": 7}, hosted=False, env={"BLASTER": "A I5 D3 T6abc H7"},
    ),
}

KEY_AT_S = 0.8
KEY_CASE = Case(pcm8(3.0, RATE11, 500, TC11, 4000), None, (), keys=((KEY_AT_S, "A"),), errorlevel=1, hosted=False)
PAUSE_AT_S, CONTINUE_AT_S = 0.5, 1.0
PAUSE_CASE = Case(pcm8(1.5, RATE11, 500, TC11, 4000), None, (), keys=((PAUSE_AT_S, "P"), (CONTINUE_AT_S, "C")))
STOP_CASE = Case(pcm8(3.0, RATE11, 500, TC11, 4000), None, (), keys=((KEY_AT_S, "S"),))


# --- one table of chains, on every Sound Blaster, in both emulators ----------
# Every block type and format the driver plays, and the extreme fields that
# once faulted, stalled or hung it. Each entry is one tone (so its pitch is
# one number) and is judged against the Linux build's render of the same
# file: pitch within 0.5 %, length within one DMA half at the entry's
# slowest byte rate, the same quiet runs (the file's own silences) and no
# click. Without the Linux build the designed values stand in for it.
SBTYPES = ("sb1", "sb2", "sbpro1", "sbpro2", "sb16")
EMULATORS = {"DOSBox 0.74": dosbox, "DOSBox-X": dosbox_x}
RUN_APART_S = 0.35  # VTEST W keeps runs 0.44 s apart; no entry is quiet this long


class Entry:
    def __init__(self, blocks, seconds, hz, byte_rate, gaps=()):
        self.voc = vc.voc_file(blocks)
        self.seconds = seconds
        self.hz = hz
        self.byte_rate = byte_rate  # the slowest bytes a second the ring plays
        self.gaps = list(gaps)


def law_table(kind):
    """The 256 linear values of A-law (kind 6) or mu-law (7) codes, as the
    file format defines them."""
    out = []
    for code in range(256):
        if kind == 6:
            v = code ^ 0x55
            seg, mag = (v >> 4) & 7, (v & 15) << 4
            mag = mag + 8 if seg == 0 else (mag + 0x108) << (seg - 1)
            out.append(mag if v & 0x80 else -mag)
        else:
            v = ~code & 0xFF
            biased = (((v & 15) << 3) + 0x84) << ((v >> 4) & 7)
            out.append(0x84 - biased if v & 0x80 else biased - 0x84)
    return np.array(out)


def law_tone(kind, seconds, rate, freq, amplitude=16000):
    table = law_table(kind)
    n = int(rate * seconds)
    wave_ = amplitude * np.sin(2 * np.pi * freq * np.arange(n) / rate)
    return bytes(int(np.abs(table - x).argmin()) for x in wave_)


def text(count):
    return b"".join(vc.block(5, b"page\0") for _ in range(count))


def table():
    quiet = vc.block(8, struct.pack("<HBB", 0xFFFF, 0, 0)) + vc.block(1, bytes([0, 0]) + b"\x80" * 1000)
    return {
        "8-bit, type 1 and continuations, 11 kHz": Entry(pcm8(0.5, RATE11, 500, TC11, 3000), 0.5, 500, RATE11),
        "8-bit at 22,222 Hz": Entry(pcm8(0.5, RATE22, 440, TC22, 8000), 0.5, 440, RATE22),
        "ADPCM 4-bit": Entry(adpcm(1, 0.5, 700), 0.5, 500, RATE11),
        "ADPCM 2.6-bit": Entry(adpcm(2, 0.5, 500), 0.5, 500, RATE11),
        "ADPCM 2-bit": Entry(adpcm(3, 0.5, 400), 0.5, 500, RATE11),
        "silence, markers, text and a repeat": Entry(
            pcm8(0.3, RATE11, 500, TC11, 4000) + silence(0.25, RATE11, TC11) + marker(0x1234)
            + repeat(1, pcm8(0.2, RATE11, 500, TC11, 4000)) + vc.block(5, b"page\0")
            + pcm8(0.2, RATE11, 500, TC11, 4000),
            1.15, 500, RATE11, gaps=((0.3, 0.25),),
        ),
        "8-bit stereo, type 8, 22 kHz": Entry(stereo8_extended(0.5, 22050, 440, 440, 8000)[0], 0.5, 440, 22050),
        "16-bit stereo 44.1 kHz (korvconv -b 16 -c 2)": Entry(
            new_format(44100, 16, 2, 4, vc.tone_s16_stereo(22050, 44100, 440, 440), 16000), 0.5, 440, 22727
        ),
        "16-bit mono 22,050 Hz": Entry(new_format(22050, 16, 1, 4, tone_s16(0.5, 22050, 600), 16000), 0.5, 600, 22050),
        "8-bit mono 44.1 kHz": Entry(
            new_format(44100, 8, 1, 0, vc.tone_u8(22050, 44100, 440), 16000), 0.5, 440, 22727
        ),
        "A-law 8 kHz": Entry(new_format(8000, 8, 1, 6, law_tone(6, 0.5, 8000, 440), 8000), 0.5, 440, 8000),
        "mu-law 8 kHz": Entry(new_format(8000, 8, 1, 7, law_tone(7, 0.5, 8000, 440), 8000), 0.5, 440, 8000),
        # TC16 FFFFh (a 256 MHz rate) with a silent block, then a 10-frame
        # silence: the silence lasts 10 frames, not 4,000 times that
        "time constant FFFFh, then a short silence": Entry(
            quiet + silence(10 / RATE11, RATE11, TC11) + pcm8(0.4, RATE11, 500, TC11, 4000), 0.4, 500, RATE11
        ),
        # blocks without sound before, between and after sounds
        "text, markers and an empty repeat around sounds": Entry(
            text(251) + marker(7) * 300 + repeat(299, b"") + pcm8(0.3, RATE11, 500, TC11, 4000)
            + text(300) + repeat(0xFFFF, marker(9) + text(3)) + pcm8(0.2, RATE11, 500, TC11, 4000) + text(251),
            0.5, 500, RATE11,
        ),
    }


TABLE = table()


def extremes():
    """Chains whose fields sit at their extremes, each followed by the same
    0.3 s tone: none may fault, stall or hang the driver, and each plays as
    long as the Linux build plays it."""
    tone = pcm8(0.3, RATE11, 500, TC11, 4000)
    wide = lambda rate, bits, channels, codec, data: vc.block(9, struct.pack("<IBBH4x", rate, bits, channels, codec) + data)
    nested = vc.block(6, b"\xff\xff") * 10 + vc.block(7, b"") * 10
    chains = {
        # the divide that once overflowed in the interrupt handler
        "TC16 FFFFh, a block, 65,536 frames of silence at TC 0": (
            vc.block(8, struct.pack("<HBB", 0xFFFF, 0, 0)) + vc.block(1, b"\x00\x00" + b"\x80" * 100)
            + vc.block(3, struct.pack("<HB", 0xFFFF, 0))
        ),
        "time constants 00h and FFh": vc.block(1, b"\x00\x00" + b"\x80" * 100) + vc.block(1, b"\xff\x00" + b"\x80" * 1000),
        "TC16 0000h in stereo, then FFFFh with pack 3": (
            vc.block(8, struct.pack("<HBB", 0, 0, 1)) + vc.block(1, b"\x00\x00" + b"\x80" * 400)
            + vc.block(8, struct.pack("<HBB", 0xFFFF, 3, 0)) + vc.block(1, b"\x00\x00\x80" + b"\x00" * 400)
        ),
        "type 9 rates 0, 1 and FFFFFFFFh": b"".join(wide(r, 8, 1, 0, b"\x80" * 200) for r in (0, 1, 0xFFFFFFFF)),
        "type 9 channels, bits and formats no card has": b"".join(
            wide(22050, b, c, f, b"\x80" * 64) for b, c, f in ((8, 0, 0), (8, 3, 0), (0, 255, 0), (255, 1, 5), (16, 1, 0x200), (8, 1, 0xFFFF))
        ),
        "silences of 1 and 65,536 frames at TC FFh": vc.block(3, b"\x00\x00\xff") + vc.block(3, b"\xff\xff\xff"),
        "payloads too short for their type": b"".join(
            vc.block(t, p) for t, p in ((1, b""), (1, b"\xa6"), (2, b""), (3, b"\x00\x00"), (4, b"\x01"), (6, b""),
                                         (8, b"\x00\x00\x00"), (9, b"\x00" * 11))
        ),
        "endless repeats of nothing, nested 10 deep": nested,
        "a continuation before any sound, unknown types": vc.block(2, b"\x80" * 300) + vc.block(10, b"\x00" * 8) + vc.block(255, b""),
    }
    return {name: Entry(blocks + tone, None, 500, 3906) for name, blocks in chains.items()}


EXTREMES = extremes()
EXTREME_RUNS = (("DOSBox 0.74", "sb1"), ("DOSBox 0.74", "sb16"), ("DOSBox-X", "sb2"))


def play_table(emulator, sbtype, tmp, entries=TABLE):
    """Every entry in one emulator session: VTEST W in a folder of the
    entry's chains, one after another; the last run is the session's
    program."""
    folder = tempfile.mkdtemp(dir=tmp)
    files, pre = [], []
    for i, entry in enumerate(entries.values()):
        sub = os.path.join(folder, "T%02d" % i)
        os.mkdir(sub)
        shutil.copy(driver_image(), os.path.join(sub, "CT-VOICE.DRV"))  # VTEST loads it from its folder
        for n, chain in enumerate(vc.cut_chains(entry.voc)):
            with open(os.path.join(sub, "C%02d.BIN" % n), "wb") as f:
                f.write(chain)
        files.append((sub, "T%02d" % i))
        pre.append("CD \\T%02d" % i)
        if i < len(entries) - 1:
            # no redirection: DOSBox-X now and then traps at the exit of a
            # program whose output went to a file
            pre.append("C:\\VTEST W")
    # DOSBox-X runs as a slower machine (8,000 cycles a millisecond against
    # 0.74's 20,000), at which its WebAssembly keeps real time on one core
    conf = {"cpu": {"cycles": "fixed 8000"}} if emulator is dosbox_x else None
    for attempt in range(3):
        run = emulator.run(VTEST, args=("W",), files=files, pre=pre, sb={"sbtype": sbtype}, conf=conf,
                           audio=os.path.join(folder, "table.wav"), timeout_s=150)
        # DOSBox-X's capture follows the host's clock: a stall of the host
        # while a run sounds spoils the sound, not the run
        stalls = getattr(run, "host_stalls", ())
        spans = runs_apart(sound_measure.load(run.wav)) if stalls else []
        if not [at for at, _ in stalls for a, b in spans if at > 0.5 and a - 0.05 <= at <= b + 0.05]:
            break
        print("host stalled, played again: %s %s" % (sbtype, run.host_stalls), file=sys.stderr)
    return run


def runs_apart(sound):
    """(start, end) seconds of each run's sound: loud stretches that stand
    apart by RUN_APART_S or more. A burst under 50 ms with 0.1 s of quiet
    on both sides is no run's (DOSBox-X now and then replays a moment of
    an ended sound while the next program starts)."""
    loud = list(sound._loud())
    step = sound._window() / sound.rate
    stretches, start = [], None
    for i, is_loud in enumerate(loud + [False]):
        if is_loud and start is None:
            start = i
        elif not is_loud and start is not None:
            stretches.append([start * step, i * step])
            start = None
    kept = []
    for n, (a, b) in enumerate(stretches):
        before = a - stretches[n - 1][1] if n else a
        after = stretches[n + 1][0] - b if n + 1 < len(stretches) else 1.0
        if b - a < 0.05 and before >= 0.1 and after >= 0.1:
            continue
        kept.append([a, b])
    spans = []
    for a, b in kept:
        if spans and a - spans[-1][1] < RUN_APART_S:
            spans[-1][1] = b
        else:
            spans.append([a, b])
    return [tuple(s) for s in spans]


def measure(sound, span, replays=False):
    """Length, pitch, quiet runs (relative to the start) and clicks of the
    sound within span. With replays, a loud stretch of at most 30 ms at the
    start that stands apart from the rest is taken for DOSBox-X's replay of
    the sound before (it brings back a moment of an ended sound while the
    next program starts) and left out; their count comes back too."""
    a, b = span
    if replays:
        loud = list(sound_measure.Sound(sound.samples[int(a * sound.rate) : int(b * sound.rate)], sound.rate,
                                        sound.threshold)._loud())
        first = loud.index(False) if False in loud else len(loud)
        if first <= 3 and True in loud[first:]:
            a += (first + loud[first:].index(True)) * sound_measure.WINDOW_S
    replayed = span[0] != a
    cut = sound_measure.Sound(sound.samples[int(max(0, a - 0.02) * sound.rate) : int((b + 0.02) * sound.rate)],
                              sound.rate, sound.threshold)
    if replayed:  # not the burst's tail either
        cut = sound_measure.Sound(sound.samples[int(a * sound.rate) : int((b + 0.02) * sound.rate)], sound.rate,
                                  sound.threshold)
    start, end = cut.loud_span()
    return dict(
        seconds=end - start,
        hz=cut.dominant_frequency(start, end),
        gaps=[(at - start, length) for at, length in cut.gaps()],
        clicks=cut.clicks(),
        replayed=replayed,
    )


def reference_of(entry, hosted):
    if hosted is None:
        return dict(seconds=entry.seconds, hz=entry.hz, gaps=entry.gaps)
    code, stdout, wav = hosted
    sound = sound_measure.load(wav)
    return measure(sound, sound.loud_span())


def check_session(t, run, entries):
    """The session as a whole: no hang, every run ended with errorlevel 0
    (played, machine state restored), one sound per run. Returns the
    runs' spans."""
    t.assertFalse(run.timed_out, "a hang: %s" % run.log[-800:])
    levels = run.pre_errorlevels[1::2] + [run.errorlevel]
    t.assertEqual(levels, [0] * len(entries), "VTEST errorlevels (2 init, 8+ machine state)")
    spans = runs_apart(sound_measure.load(run.wav))
    t.assertEqual(len(spans), len(entries), spans)
    return spans


def judge_entry(run, span, entry, hosted):
    """(figures, failure or None) of one entry's sound in a session: its
    length, pitch and quiet runs against the Linux render's, and clicks."""
    t = unittest.TestCase()
    got = measure(sound_measure.load(run.wav), span, replays=getattr(run, "emulator", None) == "dosbox-x")
    want = reference_of(entry, hosted)
    pitch = 100 * (got["hz"] - want["hz"]) / want["hz"]
    if want["seconds"] is None:  # an extreme entry without the Linux build to say
        want = dict(want, seconds=got["seconds"], gaps=got["gaps"])
    figures = (got["seconds"] - want["seconds"], pitch, got["gaps"])
    try:
        t.assertAlmostEqual(got["seconds"], want["seconds"], delta=HALF_BYTES / entry.byte_rate + 0.02)
        t.assertLess(abs(pitch), 0.5, "%.2f Hz, want %.2f" % (got["hz"], want["hz"]))
        t.assertEqual(len(got["gaps"]), len(want["gaps"]), (got["gaps"], want["gaps"]))
        for (at, length), (want_at, want_length) in zip(got["gaps"], want["gaps"]):
            t.assertAlmostEqual(at, want_at, delta=0.02)
            t.assertAlmostEqual(length, want_length, delta=0.02)
        t.assertEqual(got["clicks"], [], "clicks")
    except AssertionError as e:
        return figures, str(e)
    return figures, None


def tick_of(seconds):
    """When a key typed at `seconds` arrives: on the timer tick after it."""
    return np.ceil(seconds * dosbox.TICKS_PER_SECOND) / dosbox.TICKS_PER_SECOND

# sb settings, VTEST options and the DOS environment under which the
# initialisation must fail, and its answer: 1 no DSP at the port, 2 a
# setting no card can have, or an IRQ or DMA channel the card does not
# answer on (the card sits at 220h, IRQ 7, DMA 1)
INIT_FAILURES = {
    "no card": ({"sbtype": "none"}, (), None, "0001"),
    "wrong port": ({}, ("P4",), None, "0001"),  # 240h
    "port given by function 1 where no card is": ({"sbbase": "240"}, ("P2",), None, "0001"),
    "BLASTER's IRQ is not the card's": ({}, (), {"BLASTER": "A220 I5 D1 H5 T6"}, "0002"),
    "BLASTER's DMA channel is not the card's": ({}, (), {"BLASTER": "A220 I7 D3 H5 T6"}, "0002"),
    "an IRQ no card can have": ({}, (), {"BLASTER": "A220 I4 D1 H5 T6"}, "0002"),
    "a port no card can have": ({}, (), {"BLASTER": "A22C I7 D1 H5 T6"}, "0002"),
}


def play(case, tmp):
    folder = tempfile.mkdtemp(dir=tmp)
    files = [(driver_image(), "CT-VOICE.DRV")]
    for n, chain in enumerate(vc.cut_chains(case.voc, case.cut)):
        path = os.path.join(folder, "C%02d.BIN" % n)
        with open(path, "wb") as f:
            f.write(chain)
        files.append((path, "C%02d.BIN" % n))
    return dosbox.run(VTEST, args=case.args, files=files, sb=case.sb, keys=case.keys,
                      env=case.env, audio=os.path.join(folder, "dos.wav"), timeout_s=60)


# The page player itself: (arguments after the file, sb settings, keys, the
# outcome line expected, errorlevel)
PAGE_VOC = vc.voc_file(pcm8(2.2, RATE22, 440, TC22, 16000))  # three 32 KB buffers
PLAYER_CASES = {
    "page played to its end": ((), {}, (), "Page Completed", 0),
    "IRQ 5 from the command line": (("5",), {"irq": 5}, (), "Page Completed", 0),
    "key A": ((), {}, ((KEY_AT_S, "A"),), "Abort Page", 1),
    "no card": ((), {"sbtype": "none"}, (), "Init Error.", 4),
    "wrong port from the command line": (("7", "$240"), {}, (), "Init Error.", 4),
    "IRQ from the command line that the card is not on": (("5",), {}, (), "Init Error.", 4),
    "BLASTER's DMA channel is not the card's": ((), {}, (), "Init Error.", 4),
}
INIT_FAILURES_X = ("BLASTER's IRQ is not the card's", "BLASTER's DMA channel is not the card's")
# The DOS environment of a player case over the emulator's own BLASTER
PLAYER_ENV = {"BLASTER's DMA channel is not the card's": {"BLASTER": "A220 I7 D3 H5 T6"}}


def page(args, sb, keys, tmp, env=None):
    voc = os.path.join(tempfile.mkdtemp(dir=tmp), "PAGE.VOC")
    with open(voc, "wb") as f:
        f.write(PAGE_VOC)
    files = [
        (driver_image(), "CT-VOICE.DRV"),
        (voc, "PAGE.VOC"),
        (MSTATE, "MSTATE.COM"),
        (os.path.join(BBS, "CONFIG.KOR"), "BBS\\CONFIG.KOR"),
        (os.path.join(BBS, "CONSTANT.KOR"), "BBS\\CONSTANT.KOR"),
    ]
    return dosbox.run(KORVPLAY_EXE, args=("PAGE.VOC",) + args, files=files, env=dict(env or {}, KOR="C:\\BBS"), sb=sb,
                      keys=keys, pre=("MSTATE S",), post=("MSTATE N",), audio=voc[:-4] + ".wav", timeout_s=60)


def render_hosted(voc, tmp):
    """The Linux korvplay's render of voc, with the image under test as the
    CT-VOICE.DRV it loads: (errorlevel, stdout, wav path)."""
    folder = tempfile.mkdtemp(dir=tmp)
    with open(os.path.join(folder, "PAGE.VOC"), "wb") as f:
        f.write(voc)
    with open(driver_image(), "rb") as src, open(os.path.join(folder, "CT-VOICE.DRV"), "wb") as dst:
        dst.write(src.read())
    raw = os.path.join(folder, "page.raw")
    env = dict(os.environ, KOR=os.path.join(ROOT, "examples", "bbs"), SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=raw, PATH="/usr/bin:/bin")
    env.pop("TASK", None)
    proc = subprocess.run([KORVPLAY, "PAGE.VOC"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    wav = os.path.join(folder, "hosted.wav")
    with open(raw, "rb") as f:
        data = f.read()
    with wave.open(wav, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(data[: len(data) // 4 * 4])
    return proc.returncode, proc.stdout.decode("latin-1"), wav


def channels(path):
    with wave.open(path, "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        return data.reshape(-1, 2).T, w.getframerate()


def frequency(samples, rate):
    seg = samples - samples.mean()
    spec = np.abs(np.fft.rfft(seg * np.hanning(len(seg))))
    return (int(spec[1:].argmax()) + 1) * rate / len(seg)


def windowed_correlation(a, b, rate=44100, window_s=0.1, search_s=0.002, lead_s=0.03):
    """The worst normalised correlation of two sounds, window by window. The
    first 0.1 s window of b, which holds the sound's onset, is matched
    against a anywhere within 2 lead_s of a's start (a is cut lead_s before
    its loudness starts, which is judged to 10 ms); every later window within
    search_s of that first shift, room for the captured sound's clock, which
    drifts against the render's by a few samples a second, and for the
    render's own seams, which may fall a fraction of a millisecond off. A
    seam that lost or doubled sound puts part of its window out of step.
    Windows that are quiet in b are passed over."""
    window, search = int(rate * window_s), int(rate * search_s)
    offset, worst = None, 1.0  # a's index of b's sample 0
    for at in range(0, len(b) - window, window):
        y = b[at : at + window] - b[at : at + window].mean()
        if np.sqrt((y**2).mean()) < 100:
            continue
        if offset is None:
            lo, hi = at, at + 2 * int(rate * lead_s)
        else:
            lo, hi = at + offset - search, at + offset + search
        lo, hi = max(lo, 0), min(hi, len(a) - window)
        if hi < lo:
            return 0.0
        part = a[lo : hi + window]
        dots = np.correlate(part, y, mode="valid")
        energy = np.convolve(part**2, np.ones(window), mode="valid")
        sums = np.convolve(part, np.ones(window), mode="valid")
        norms = np.sqrt(np.maximum(energy - sums**2 / window, 1e-9)) * np.linalg.norm(y)
        best = int(np.argmax(dots / norms))
        if offset is None:
            offset = lo + best - at
        worst = min(worst, float(dots[best] / norms[best]))
    return worst


# --- the checks of one run, each raising AssertionError through t ---------------
def check_sound(t, case, run):
    t.assertEqual(run.errorlevel, case.errorlevel, "%s\n%s" % (run.stdout, run.log[-800:]))
    t.assertIn("init 0000", run.stdout)
    t.assertIn("end", run.stdout)
    sound = sound_measure.load(run.wav)
    span = sound.loud_span()
    t.assertIsNotNone(span, "no sound")
    start, end = span
    t.assertAlmostEqual(end - start, case.seconds, delta=0.03)
    for a, b, hz in case.freqs:
        got = sound.dominant_frequency(start + a, start + b)
        t.assertAlmostEqual(got, hz, delta=hz * 0.01, msg="%.2f-%.2f s" % (a, b))
    if case.channels:
        both, rate = channels(run.wav)
        cut = slice(int((start + 0.05) * rate), int((end - 0.05) * rate))
        for side, hz in zip(both, case.channels):
            t.assertAlmostEqual(frequency(side[cut], rate), hz, delta=hz * 0.02)
    gaps = [(round(at - start, 3), round(length, 3)) for at, length in sound.gaps()]
    t.assertEqual(len(gaps), len(case.gaps), gaps)
    for (at, length), (want_at, want_length) in zip(gaps, case.gaps):
        t.assertAlmostEqual(at, want_at, delta=0.02)
        t.assertAlmostEqual(length, want_length, delta=0.02)
    t.assertEqual(sound.clicks(), [])


def check_same_as_hosted(t, run, hosted):
    code, stdout, wav = hosted
    t.assertEqual(code, 0, stdout)
    t.assertIn("Page Completed", stdout)
    reference = sound_measure.load(wav)
    dos = sound_measure.load(run.wav)
    h0, h1 = reference.loud_span()
    d0, d1 = dos.loud_span()
    t.assertAlmostEqual(d1 - d0, h1 - h0, delta=1024 / 44100 + 0.01)
    a = dos.samples[max(0, int((d0 - 0.03) * 44100)) : int((d1 + 0.03) * 44100)]
    b = reference.samples[int(h0 * 44100) : int(h1 * 44100)]
    t.assertGreater(windowed_correlation(a, b), 0.97)


def check_silenced_by_key(t, run, errorlevel, line, rate):
    t.assertEqual(run.errorlevel, errorlevel, run.stdout + run.screen_text())
    t.assertIn(line, run.stdout + run.screen_text())
    start, end = sound_measure.load(run.wav).loud_span()
    t.assertGreater(end - start, KEY_AT_S - 0.1)
    t.assertLess(end - start, tick_of(KEY_AT_S) + HALF_BYTES / rate + 0.02)


def check_pause(t, run):
    t.assertEqual(run.errorlevel, 0, run.stdout)
    t.assertIn("pause 0000", run.stdout)
    t.assertIn("continue 0000", run.stdout)
    sound = sound_measure.load(run.wav)
    gaps = sound.gaps()
    t.assertEqual(len(gaps), 1, gaps)
    t.assertAlmostEqual(gaps[0][1], tick_of(CONTINUE_AT_S) - tick_of(PAUSE_AT_S), delta=0.03)
    t.assertAlmostEqual(sound.loud_seconds(), 1.5, delta=0.03)


def check_page(t, name, run):
    _, _, keys, line, errorlevel = PLAYER_CASES[name]
    t.assertEqual(run.pre_errorlevels, [0])
    t.assertEqual(run.post_errorlevels, [0], "1 vectors, 2 PIC masks, 4 DMA")
    if keys:
        check_silenced_by_key(t, run, errorlevel, line, RATE22)
        return
    t.assertEqual(run.errorlevel, errorlevel, run.screen_text())
    t.assertIn(line, run.screen_text())
    sound = sound_measure.load(run.wav)
    if errorlevel == 4:
        t.assertIsNone(sound.loud_span())
        return
    start, end = sound.loud_span()
    t.assertAlmostEqual(end - start, 2.2, delta=0.03)
    t.assertAlmostEqual(sound.dominant_frequency(), 440, delta=4)
    t.assertEqual(sound.gaps(), [])
    t.assertEqual(sound.clicks(), [])


KEY_RUNS = (("key A", 1, "aborted"), ("stop", 0, "stopped"))


class VoiceDriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need_build()
        cls.tmp = tempfile.TemporaryDirectory()
        tmp = cls.tmp.name
        jobs = {name: (play, (case, tmp)) for name, case in CASES.items()}
        jobs["key A"] = (play, (KEY_CASE, tmp))
        jobs["pause"] = (play, (PAUSE_CASE, tmp))
        jobs["stop"] = (play, (STOP_CASE, tmp))
        for name, (sb, args, env, _) in INIT_FAILURES.items():
            files = [(driver_image(), "CT-VOICE.DRV")]
            jobs["init: " + name] = (dosbox.run, (VTEST,), dict(args=args, sb=sb, env=env, timeout_s=30, files=files))
        cls.player_available = os.path.exists(KORVPLAY_EXE)
        if cls.player_available:
            for name, (args, sb, keys, _, _) in PLAYER_CASES.items():
                jobs["player: " + name] = (page, (args, sb, keys, tmp, PLAYER_ENV.get(name)))
        cls.hosted_available = os.access(KORVPLAY, os.X_OK)
        if cls.hosted_available:
            for name, case in CASES.items():
                if case.hosted:
                    jobs["hosted: " + name] = (render_hosted, (case.voc, tmp))
        with ThreadPoolExecutor(max_workers=min(8, len(os.sched_getaffinity(0)))) as pool:
            futures = {name: pool.submit(f, *a, **(kw[0] if kw else {})) for name, (f, a, *kw) in jobs.items()}
            cls.runs = {name: future.result() for name, future in futures.items()}
        # The emulator keeps its sound in step with the host's clock; on a
        # busy host it falls behind, and the capture gains a block of
        # silence or stretches. A run whose sound fails a check is played
        # once more, alone, and that second run is the one judged.
        probe = unittest.TestCase()
        for name, check in cls.sound_checks().items():
            try:
                check(probe, cls.runs)
            except AssertionError:
                print("played again, alone: %s" % name, file=sys.stderr)
                f, a, *kw = jobs[name]
                cls.runs[name] = f(*a, **(kw[0] if kw else {}))

    @classmethod
    def sound_checks(cls):
        """Job name -> the check of its sound, check(t, runs)."""
        checks = {}
        for name, case in CASES.items():
            if case.hosted and cls.hosted_available:
                checks[name] = lambda t, runs, n=name, c=case: (
                    check_sound(t, c, runs[n]),
                    check_same_as_hosted(t, runs[n], runs["hosted: " + n]),
                )
            else:
                checks[name] = lambda t, runs, n=name, c=case: check_sound(t, c, runs[n])
        for name, errorlevel, line in KEY_RUNS:
            checks[name] = lambda t, runs, n=name, e=errorlevel, w=line: check_silenced_by_key(t, runs[n], e, w, RATE11)
        checks["pause"] = lambda t, runs: check_pause(t, runs["pause"])
        if cls.player_available:
            for name in PLAYER_CASES:
                checks["player: " + name] = lambda t, runs, n=name: check_page(t, n, runs["player: " + n])
        return checks

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_image_fits_the_driver_block_and_is_identified(self):
        with open(driver_image(), "rb") as f:
            image = f.read()
        self.assertEqual(image[3:11], b"CT-VOICE")
        self.assertEqual(image[0], 0xE9, "a near jump at offset 0")
        # the work area behind the file: the ring starts at the first
        # multiple of 4 behind it, or at the 64 KB boundary (a multiple of
        # 16 of the paragraph-aligned block) that ring would cross
        self.assertLessEqual(((len(image) + 2) & ~15) + 4 * HALF_BYTES, DRIVER_BLOCK_BYTES)

    def test_each_sound_plays_whole_at_its_pitch_without_gaps_or_clicks(self):
        for name, case in CASES.items():
            with self.subTest(name):
                check_sound(self, case, self.runs[name])

    def test_markers_reach_the_status_word_in_order(self):
        for name, case in CASES.items():
            with self.subTest(name):
                seen = [line.split()[1] for line in self.runs[name].stdout.splitlines() if line.startswith("marker")]
                self.assertEqual(seen, case.markers)

    def test_key_a_terminates_and_stop_output_silences_within_one_dma_half(self):
        for name, errorlevel, line in KEY_RUNS:
            with self.subTest(name):
                check_silenced_by_key(self, self.runs[name], errorlevel, line, RATE11)

    def test_pause_holds_the_sound_and_continue_plays_the_rest(self):
        check_pause(self, self.runs["pause"])

    def test_the_straddling_block_is_where_it_was_meant_to_be(self):
        segment = int(self.runs["work area across a 64 KB page"].stdout.split("driver at ")[1][:4], 16)
        middle = segment * 16 + os.path.getsize(driver_image()) + 2 * HALF_BYTES + 2
        self.assertLess(middle % 65536, 16)

    def test_version_and_record_answers(self):
        run = self.runs["pcm8 11 kHz"]
        self.assertIn("version 0100", run.stdout)
        self.assertIn("record 0001", run.stdout)

    def test_initialise_fails_where_no_dsp_answers(self):
        for name, (_, _, _, answer) in INIT_FAILURES.items():
            with self.subTest(name):
                run = self.runs["init: " + name]
                self.assertEqual(run.errorlevel, 2, run.stdout)
                self.assertIn("init " + answer, run.stdout)

    def test_the_dos_player_pages_with_the_driver_and_leaves_the_machine_as_found(self):
        if not self.player_available:
            self.skipTest("no %s (scripts/build-dos makes it)" % KORVPLAY_EXE)
        for name in PLAYER_CASES:
            with self.subTest(name):
                check_page(self, name, self.runs["player: " + name])

    def test_the_linux_player_loads_the_image_and_renders_the_same_sound(self):
        if not self.hosted_available:
            self.skipTest("no Linux build at %s (build it to compare with the hosted driver)" % LINUX_BUILD)
        for name, case in CASES.items():
            if case.hosted:
                with self.subTest(name):
                    check_same_as_hosted(self, self.runs[name], self.runs["hosted: " + name])


class ChainTableTest(unittest.TestCase):
    """The table of chains on every sbtype, one session per sbtype and
    emulator. A session whose sound fails a check is played once more,
    alone (the capture follows the host's clock); DOSBox-X's own crashes
    are repeated by its runner and counted here."""

    @classmethod
    def setUpClass(cls):
        need_build()
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dosx_missing = dosbox_x.available()
        emulators = {n: m for n, m in EMULATORS.items() if m is not dosbox_x or not cls.dosx_missing}
        jobs = {(e, sb): (play_table, (m, sb, cls.tmp.name)) for e, m in emulators.items() for sb in SBTYPES}
        cls.entries = {key: TABLE for key in jobs}
        for e, sb in EXTREME_RUNS:
            if e in emulators:
                jobs[e, sb, "extremes"] = (play_table, (emulators[e], sb, cls.tmp.name, EXTREMES))
                cls.entries[e, sb, "extremes"] = EXTREMES
        if not cls.dosx_missing:  # init's proof of the IRQ and DMA channel there too
            for name in INIT_FAILURES_X:
                sb, args, env, _ = INIT_FAILURES[name]
                jobs["init", name] = (lambda *a, **kw: dosbox_x.run(VTEST, *a, **kw),
                                      (args, [(driver_image(), "CT-VOICE.DRV")], env))
        hosted_jobs = {}
        if os.access(KORVPLAY, os.X_OK):
            every = dict(TABLE, **EXTREMES)
            hosted_jobs = {name: (render_hosted, (entry.voc, cls.tmp.name)) for name, entry in every.items()}
        # The captures follow the host's clock, so the sessions may not
        # crowd the cores: DOSBox-X, whose WebAssembly takes about a core of
        # its own, gets half of them, DOSBox 0.74 and the renders the rest,
        # both at once.
        cores = len(os.sched_getaffinity(0))
        first = dict(hosted_jobs)
        first.update({k: j for k, j in jobs.items() if k[0] == "DOSBox 0.74"})
        second = {k: j for k, j in jobs.items() if k not in first}
        x_workers = max(1, min(4, cores // 2)) if second else 0
        with ThreadPoolExecutor(max_workers=max(1, min(8, cores - x_workers))) as pool_a, \
                ThreadPoolExecutor(max_workers=max(1, x_workers)) as pool_b:
            futures = {k: pool_a.submit(f, *a) for k, (f, a) in first.items()}
            futures.update({k: pool_b.submit(f, *a) for k, (f, a) in second.items()})
            results = {k: fut.result() for k, fut in futures.items()}
        cls.hosted = {name: results.get(name) for name in list(TABLE) + list(EXTREMES)}
        cls.runs = {k: results[k] for k in jobs}
        # A session whose runs went wrong as a whole is played again; an
        # entry whose sound fails is played again on its own, twice at
        # most (the captures follow the host's clock, and a host that falls
        # behind leaves dropouts in them). Every repeat is counted.
        probe = unittest.TestCase()
        cls.replays = 0
        cls.judged = {}
        for key in [k for k in cls.runs if k[0] != "init"]:
            entries = cls.entries[key]
            for attempt in range(3):
                try:
                    spans = check_session(probe, cls.runs[key], entries)
                    break
                except AssertionError as e:
                    if attempt == 2:
                        spans = None
                        cls.judged[key] = str(e)
                        break
                    print("played again, alone: %s" % " ".join(key), file=sys.stderr)
                    cls.replays += 1
                    f, a = jobs[key]
                    cls.runs[key] = f(*a)
            if spans is None:
                continue
            judged = {}
            for (name, entry), span in zip(entries.items(), spans):
                run = cls.runs[key]
                for attempt in range(3):
                    judged[name] = judge_entry(run, span, entry, cls.hosted.get(name))
                    if judged[name][1] is None or attempt == 2:
                        break
                    print("played again, alone: %s %s" % (" ".join(key), name), file=sys.stderr)
                    cls.replays += 1
                    f, a = jobs[key]
                    run = f(*(a[:3] + ({name: entry},)))
                    try:
                        span = check_session(probe, run, {name: entry})[0]
                    except AssertionError as e:
                        judged[name] = (judged[name][0], str(e))
                        break
            cls.judged[key] = judged
        cls.crashes = sum(getattr(run, "crashes", 0) for run in cls.runs.values())

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check_judged(self, keys):
        for key in keys:
            judged = self.judged[key]
            with self.subTest(emulator=key[0], sbtype=key[1]):
                self.assertIsInstance(judged, dict, judged)  # the session itself failed
                for name, (_, failure) in judged.items():
                    with self.subTest(name):
                        self.assertIsNone(failure)

    def test_every_chain_sounds_at_its_pitch_and_length_on_every_card(self):
        keys = [k for k in self.runs if len(k) == 2 and k[0] != "init"]
        self.check_judged(keys)
        if os.environ.get("KOR_VOICE_FIGURES"):
            print("\nemulator     sbtype  entry: length error ms, pitch error %, gaps", file=sys.stderr)
            for key in keys:
                emulator, sbtype = key
                if not isinstance(self.judged[key], dict):
                    continue
                for name, ((length, pitch, gaps), _) in self.judged[key].items():
                    print("%-12s %-7s %-48s %+6.1f %+6.3f %d" % (emulator, sbtype, name, 1000 * length, pitch,
                                                               len(gaps)), file=sys.stderr)
            print("emulator crashes repeated: %d, sessions played again: %d" % (self.crashes, self.replays),
                  file=sys.stderr)

    def test_no_extreme_field_faults_stalls_or_hangs_the_driver(self):
        self.check_judged([k for k in self.runs if len(k) == 3 and k[0] != "init"])

    def test_init_fails_in_dosbox_x_where_blaster_is_not_the_card(self):
        if self.dosx_missing:
            self.skipTest("DOSBox-X: %s" % self.dosx_missing)
        for name in INIT_FAILURES_X:
            with self.subTest(name):
                run = self.runs["init", name]
                self.assertEqual(run.errorlevel, 2, run.stdout)
                self.assertIn("init " + INIT_FAILURES[name][3], run.stdout)

    def test_dosbox_x_is_there(self):
        if self.dosx_missing:
            (self.fail if os.environ.get("KOR_SHARED_REQUIRED") else self.skipTest)("DOSBox-X: %s" % self.dosx_missing)


if __name__ == "__main__":
    dosbox.main()
