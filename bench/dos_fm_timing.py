#!/usr/bin/env python3
"""KORFMDRV's timing on a slow and a usual machine (DOSBox at 3,000 and
20,000 cycles), at the fastest and the slowest music clock a CMF file can
ask for: a 60 s tune played by FMTEST.EXE to its end. For each it prints

- the BIOS clock's error: the day-counter ticks that passed while the tune
  played against the tune's length at its timer divisor (its delta times
  at 1193180 / (1193180 div ticks per second) ticks a second: the divisor
  truncates, so 65,535 ticks a second play at 66,288), and the length of
  the captured sound, which follows the emulator's clock;
- the timer handler's share of a timer interrupt's period: the timer input
  clocks the driver measured inside its timer entry, on average and at
  most, against the clocks between two interrupts.

Runs in DOSBox 0.74 and, where installed (scripts/install-dosbox-x), in
DOSBox-X. Needs build-dos/ (scripts/build-dos; $KOR_DOS_BUILD elsewhere).
Exits nonzero, saying why, when it cannot measure.

    python3 bench/dos_fm_timing.py
"""

import os
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
import dosbox  # noqa: E402
import dosbox_x  # noqa: E402
import sound_measure  # noqa: E402
import test_fm_driver as fm  # noqa: E402

SECONDS = 60
PIT_HZ = 1193182
FASTEST_TIMER_HZ = 1000  # the driver's cap


def main():
    missing = [p for p in (fm.DRIVER, fm.EXERCISER) if not os.path.exists(p)]
    if missing:
        print("cannot measure: not built (scripts/build-dos): " + ", ".join(missing))
        return 1
    emulators = [("DOSBox 0.74", None)]
    if dosbox_x.emulators_dir() is not None:
        emulators.append(("DOSBox-X", "dosbox-x"))
    with tempfile.TemporaryDirectory() as tmp:
        files = [(fm.DRIVER, "KORFMDRV.COM"), (fm.EXERCISER, "FMTEST.EXE")]
        length_s = {}
        for tps in fm.TEMPOS:
            path = os.path.join(tmp, "T%d.CMF" % tps)
            events = fm.long_events(SECONDS, tps)
            with open(path, "wb") as f:
                f.write(fm.cmf_file(events, [fm.SINE], ticks_per_second=tps))
            files.append((path, "T%d.CMF" % tps))
            length_s[tps] = sum(d for d, _ in events) * (1193180 // tps) / 1193180

        def measure(setting):
            label, emulator, tps, cycles = setting
            extra = {"emulator": emulator, "stall_repeats": 2} if emulator else {}
            run = dosbox.run(
                fm.EXERCISER,
                args=("T%d.CMF" % tps,),
                files=files,
                pre=("KORFMDRV",),
                post=fm.CAPTURE_TAIL,
                audio=True,
                conf={"cpu": {"cycles": "fixed %d" % cycles}},
                timeout_s=SECONDS + 40,
                **extra,
            )
            return setting, run

        settings = [(l, e, t, c) for l, e in emulators for t in fm.TEMPOS for c in fm.CYCLES]
        with ThreadPoolExecutor(max_workers=min(len(settings), int(os.environ.get("KOR_DOS_JOBS", "0")) or 8)) as pool:
            results = list(pool.map(measure, settings))
    failed = False
    print("A tune of about 60 s, FMTEST.EXE through KORFMDRV.COM")
    print(
        "%-12s %6s %6s %8s %9s %9s %8s %7s %7s"
        % ("emulator", "tps", "cycles", "tune s", "BIOS err", "sound s", "ints/s", "share", "most")
    )
    for (label, _, tps, cycles), run in results:
        got = fm.values(run.stdout)
        if run.timed_out or "end" not in fm.lines(run.stdout) or "ticks" not in got:
            print("%-12s %6d %6d  cannot measure: %r" % (label, tps, cycles, run))
            failed = True
            continue
        expected_ticks = length_s[tps] * PIT_HZ / 65536
        bios_error = int(got["ticks"]) / expected_ticks - 1
        sound = sound_measure.load(run.wav)
        if run.program_end_s is not None:
            sound = sound_measure.Sound(sound.samples[: int(run.program_end_s * sound.rate)], sound.rate)
        span = sound.loud_span()
        os.remove(run.wav)
        interrupts = int(got["handler-interrupts"])
        period = PIT_HZ // max(1, min(tps, FASTEST_TIMER_HZ)) if tps < FASTEST_TIMER_HZ else PIT_HZ // FASTEST_TIMER_HZ
        share = int(got["handler-clocks-total"]) / max(1, interrupts) / period
        most = int(got["handler-clocks-most"]) / period
        print(
            "%-12s %6d %6d %8.3f %+8.3f%% %9.3f %8.1f %6.1f%% %6.1f%%"
            % (
                label,
                tps,
                cycles,
                length_s[tps],
                100 * bios_error,
                (span[1] - span[0]) if span else float("nan"),
                interrupts / length_s[tps],
                100 * share,
                100 * most,
            )
        )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
