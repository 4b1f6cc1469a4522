#!/usr/bin/env python3
"""What the DOS voice driver's interrupt leaves the foreground on a slow
machine (DOSBox at 3,000 cycles): VTEST.COM's T mode plays each chain of
the hostile table (tests/dos/test_voice_hostile.py) and a few plain pages
for two seconds and prints, for each,

- worst: the longest time the foreground's loop did not run (one
  interrupt of the card's, with the timer's and the keys' around it), in
  microseconds, to 55 ms;
- share: the foreground loop's turns during playback against its turns
  before the driver was loaded, in per cent: the foreground's share of
  the machine.

A chain after which VTEST did not end within its time is shown as a hang.
Runs in DOSBox 0.74 and, where installed, DOSBox-X. Needs the driver
image (build-dos/CT-VOICE.DRV; $KOR_DOS_BUILD elsewhere, or
$KOR_DOS_VOICE_DRIVER for another image). Exits nonzero, saying why, when
it cannot measure.

    python3 bench/dos_voice_interrupt.py [name fragment ...]
"""

import os
import shutil
import struct
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
import dosbox  # noqa: E402
import dosbox_x  # noqa: E402
import test_voice_hostile as hostile  # noqa: E402
import voc_chains as vc  # noqa: E402

VTEST = dosbox.assemble(os.path.join(ROOT, "drivers", "dos", "voice", "test", "vtest.asm"))


def plain_pages():
    """Pages of plain sound, the most work a DMA half of sound asks for
    among them: 8-bit copied, 16-bit stereo converted at 44.1 kHz, 8-bit
    resampled to high speed, 8-bit and 16-bit stereo at 48 kHz resampled
    to the SB16's highest rate, ADPCM decoded."""
    rate11 = vc.rate_of_time_constant(vc.time_constant(11025))
    wide = lambda rate, bits, channels, codec, data: vc.block(
        9, struct.pack("<IBBH4x", rate, bits, channels, codec) + data)
    adpcm_reference, adpcm_data, _ = vc.adpcm_encode(list(vc.tone_u8(rate11 // 2, rate11, 500)), 1)
    return {
        "plain: 8-bit 22 kHz, copied (sb16)": (
            hostile.endless(vc.sound_blocks(vc.tone_u8(11111, 22222, 440), hostile.TC22, block_bytes=8000)), "sb16"),
        "plain: 16-bit stereo 44.1 kHz (sbpro2, mixed, high speed)": (
            hostile.endless(wide(44100, 16, 2, 4, vc.tone_s16_stereo(6000, 44100, 440, 440))), "sbpro2"),
        "plain: 16-bit stereo 44.1 kHz (sb16)": (
            hostile.endless(wide(44100, 16, 2, 4, vc.tone_s16_stereo(6000, 44100, 440, 440))), "sb16"),
        # korvconv's fastest rate, above the SB16's 45,000 Hz: resampled
        "plain: 8-bit 48 kHz (sb16, resampled)": (
            hostile.endless(wide(48000, 8, 1, 0, vc.tone_u8(24000, 48000, 440))), "sb16"),
        "plain: 16-bit stereo 48 kHz (sb16, resampled)": (
            hostile.endless(wide(48000, 16, 2, 4, vc.tone_s16_stereo(6000, 48000, 440, 440))), "sb16"),
        "plain: 8-bit 44.1 kHz on sb1 (resampled)": (
            hostile.endless(wide(44100, 8, 1, 0, vc.tone_u8(22050, 44100, 440))), "sb1"),
        "plain: ADPCM 4-bit 11 kHz (sb2)": (
            hostile.endless(vc.block(1, bytes([vc.time_constant(11025), 1, adpcm_reference]) + adpcm_data)), "sb2"),
    }


def image():
    built = os.path.join(os.environ.get("KOR_DOS_BUILD") or os.path.join(ROOT, "build-dos"), "CT-VOICE.DRV")
    return os.environ.get("KOR_DOS_VOICE_DRIVER") or (built if os.path.exists(built) else None)


def measure(emulator, blocks, sbtype, tmp):
    folder = tempfile.mkdtemp(dir=tmp)
    chains = vc.cut_chains(vc.voc_file(blocks))
    with open(os.path.join(folder, "C00.BIN"), "wb") as f:
        f.write(chains[0])  # every chain here is one endless repeat
    shutil.copy(image(), os.path.join(folder, "CT-VOICE.DRV"))
    try:
        run = emulator.run(VTEST, args=("T",), files=[(os.path.join(folder, n), n) for n in ("C00.BIN", "CT-VOICE.DRV")],
                           sb={"sbtype": sbtype}, conf=hostile.CYCLES, timeout_s=30)
    except RuntimeError as e:  # DOSBox-X's own crashes, repeated and still there
        return "no figures: %s" % str(e)[:120]
    if run.timed_out:
        return "hang (no end within 30 s)"
    words = run.stdout.split()
    try:
        worst = int(words[words.index("worst") + 1])
        share = int(words[words.index("share") + 1])
    except (ValueError, IndexError):
        return "no figures: %r" % run.stdout[-200:]
    return "worst %6d us   foreground %5.1f %%" % (worst, share / 10)


def main():
    if not image():
        print("no driver image: scripts/build-dos first", file=sys.stderr)
        return 1
    pages = dict(plain_pages())
    pages.update({name: (voc[len(vc.HEADER):-1], sb) for name, (voc, sb) in hostile.CHAINS.items()})
    wanted = sys.argv[1:]
    pages = {n: p for n, p in pages.items() if not wanted or any(w in n for w in wanted)}
    emulators = {"DOSBox 0.74": dosbox}
    if not dosbox_x.available():
        emulators["DOSBox-X"] = dosbox_x
    with tempfile.TemporaryDirectory() as tmp, ThreadPoolExecutor(max_workers=4) as pool:
        futures = {(e, n): pool.submit(measure, m, blocks, sb, tmp)
                   for e, m in emulators.items() for n, (blocks, sb) in pages.items()}
        failed = False
        for (e, name), future in futures.items():
            result = future.result()
            failed |= result.startswith("no figures")
            print("%-12s %-7s %-62s %s" % (e, pages[name][1], name, result))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
