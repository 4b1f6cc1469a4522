"""KORFMDRV.COM, the resident FM music driver, in DOSBox: loading, refusing,
unloading, its functions through FMTEST.EXE (an exerciser that calls it the
way a page player does), what it does when a program that handed it a tune
ends in each way DOS knows (FMEXIT.COM), its timing against the BIOS clock,
and KORCPLAY.EXE playing through it, with the sound captured and compared with the hosted
driver's render of the same tune and with the golden register trace of the
bundled tune (tests/fm/golden/page.trace).

Needs build-dos/ (scripts/build-dos; $KOR_DOS_BUILD elsewhere). The render
comparison also needs the hosted korcplay in build/ ($KOR_LINUX_BUILD), the cases
with the shared tune ../shared/cmf/tune-a.cmf; each skips, saying why,
without them.

    python3 tests/dos/test_fm_driver.py [-v] [TestCase.test_name ...]
"""

import itertools
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402
import dosbox_x  # noqa: E402
import sound_measure  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DOS = os.environ.get("KOR_DOS_BUILD", os.path.join(ROOT, "build-dos"))
BUILD = dosbox.LINUX_BUILD
DRIVER = os.path.join(BUILD_DOS, "KORFMDRV.COM")
EXERCISER = os.path.join(BUILD_DOS, "FMTEST.EXE")
PLAYER = os.path.join(BUILD_DOS, "KORCPLAY.EXE")
VOICE_PLAYER = os.path.join(BUILD_DOS, "KORVPLAY.EXE")
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools")
HOOKVEC = dosbox.assemble(os.path.join(TOOLS, "hookvec.asm"))
# A program that hands the driver a status byte and a tune in its own memory
# and ends without a reset, and the later program that watches that memory.
FMEXIT = dosbox.assemble(os.path.join(TOOLS, "fmexit.asm"))
HOSTED_PLAYER = os.path.join(BUILD, "korcplay")
TUNE_A = os.path.join(ROOT, "..", "shared", "cmf", "tune-a.cmf")
# The bundled tune and its golden register trace, which the Linux build's
# fm_driver_tests hold against the sequencer itself.
BUNDLED_TUNE = os.path.join(ROOT, "examples", "sounds", "page.cmf")
BUNDLED_TRACE = os.path.join(ROOT, "tests", "fm", "golden", "page.trace")
# DOSBox sessions at once: two a core, as the other DOS suites run them.
WORKERS = int(os.environ.get("KOR_DOS_JOBS", "0")) or min(8, 2 * (os.cpu_count() or 1))

TICKS_PER_SECOND = 96
# The player's last banner line, printed just before the music starts; a
# key is typed this long after it appears.
BANNER = dosbox.screen("Press A)bort")
KEY_AFTER_S = 1.0
DENSE_KEY_AFTER_S = 0.5
TICK_S = 1.0 / TICKS_PER_SECOND
BIOS_TICKS_PER_SECOND = 1193182 / 65536


# --- CMF files of known content -----------------------------------------------
def var_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def cmf_file(events, instruments, ticks_per_second=TICKS_PER_SECOND):
    """A version 1.1 CMF file: events are (delta ticks, event bytes)."""
    header_bytes = 0x28
    table = b"".join(bytes(record) + bytes(16 - len(record)) for record in instruments)
    music = b"".join(var_length(delta) + bytes(event) for delta, event in events)
    header = struct.pack(
        "<4sHHHHHHHH16sHH",
        b"CTMF",
        0x0101,
        header_bytes,
        header_bytes + len(table),
        TICKS_PER_SECOND // 2,
        ticks_per_second,
        0,
        0,
        0,
        bytes([1] + [0] * 15),
        len(instruments),
        120,
    )
    assert len(header) == header_bytes
    return header + table + music


# A sine (the modulator silent), full attack, sustained, fastest release.
SINE = [0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F, 0x00, 0x00, 0x00]


def note_on(key):
    return [0x90, key, 0x7F]


def note_off(key):
    return [0x80, key, 0x40]


END_OF_TRACK = [0xFF, 0x2F, 0x00]

# Four notes 0.5 s apart, each held 0.4 s but the last, held to the end at
# 2.0 s: 192 ticks of delta times in all.
NOTE_KEYS = (57, 64, 69, 76)
NOTES_EVENTS = [
    (0, note_on(57)),
    (38, note_off(57)),
    (10, note_on(64)),
    (38, note_off(64)),
    (10, note_on(69)),
    (38, note_off(69)),
    (10, note_on(76)),
    (48, note_off(76)),
    (0, END_OF_TRACK),
]
NOTES_TICKS = sum(delta for delta, _ in NOTES_EVENTS)
NOTE_STARTS_S = (0.0, 0.5, 1.0, 1.5)


# The fastest and the slowest music clocks a CMF file can ask for (below 19
# no timer divisor fits 16 bits).
FASTEST_TPS = 65535
SLOWEST_TPS = 19
TEMPOS = (FASTEST_TPS, SLOWEST_TPS)
# Machine speeds: a slow 386 and DOSBox's usual.
CYCLES = (3000, 20000)
# The emulators the tempo runs go through, by the prefix of their names:
# DOSBox 0.74, and DOSBox-X where it is installed (scripts/install-dosbox-x).
EMULATORS = [("", None)] + ([("x ", "dosbox-x")] if dosbox_x.emulators_dir() is not None else [])


def scaled_events(events, ticks_per_second):
    """The events with their delta times for another music clock, rounded
    so the running total keeps the original times."""
    out, total, placed = [], 0, 0
    for delta, event in events:
        total += delta
        at = round(total * ticks_per_second / TICKS_PER_SECOND)
        out.append((at - placed, event))
        placed = at
    return out


def long_events(seconds, ticks_per_second):
    """A note every half second (as near as the clock allows) for seconds."""
    step = max(1, round(ticks_per_second / 2))
    events = []
    keys = NOTE_KEYS * (int(seconds * ticks_per_second / step) // len(NOTE_KEYS) + 1)
    played = 0
    for n, key in enumerate(keys):
        if played + step > seconds * ticks_per_second:
            break
        events += [(0 if n == 0 else 1, note_on(key)), (step - 1, note_off(key))]
        played += step
    return events + [(0, END_OF_TRACK)]


def sounding_hz(key):
    """What a key sounds at on a 49,716 Hz chip with the driver's tuning:
    A above middle C (69) is block 4, F-number 577."""
    fnumber = round(342.918 * 2 ** (((key % 12) * 64) / 768))
    block = min(max(key // 12 - 1, 0), 7)
    return fnumber * 49716 / 2 ** (20 - block)


def traced_notes(trace_path):
    """From a golden register trace: every tick at which a voice is keyed on,
    with the pitches (block and F-number) of all the voices keyed on after
    it."""
    writes = {}
    with open(trace_path) as f:
        for line in f:
            if not line.startswith("#"):
                tick, register, value = line.split()
                writes.setdefault(int(tick), []).append((int(register, 16), int(value, 16)))
    registers, notes = {}, []
    for tick in sorted(writes):
        keyed = False
        for register, value in writes[tick]:
            keyed |= 0xB0 <= register <= 0xB8 and value & 0x20 and not registers.get(register, 0) & 0x20
            registers[register] = value
        if keyed:
            sounding = []
            for voice in range(9):
                b0 = registers.get(0xB0 + voice, 0)
                if b0 & 0x20:
                    fnumber = registers.get(0xA0 + voice, 0) | (b0 & 3) << 8
                    sounding.append(fnumber * 49716 / 2 ** (20 - (b0 >> 2 & 7)))
            notes.append((tick, sounding))
    return notes


# --- Runs ----------------------------------------------------------------------
class Files:
    """The files every run may copy to C:."""

    def __init__(self, folder):
        self.notes = os.path.join(folder, "NOTES.CMF")
        with open(self.notes, "wb") as f:
            f.write(cmf_file(NOTES_EVENTS, [SINE]))
        # NOTES.CMF at the fastest and slowest clocks (N<tps>.CMF), and a
        # tune of 30 s at both (L<tps>.CMF), for keys and the page time.
        self.tempo_tunes = []
        for tps in TEMPOS:
            for name, events in (("N%d.CMF" % tps, scaled_events(NOTES_EVENTS, tps)), ("L%d.CMF" % tps, long_events(30, tps))):
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(cmf_file(events, [SINE], ticks_per_second=tps))
                self.tempo_tunes.append((path, name))
        # A note held on channel 0 (so the sound lasts until it is
        # stopped), and on channel 1 a note on or off every 4 ticks at the
        # fastest clock (16,384 events a second), running status, as long
        # as a tune may be.
        dense = [(0, note_on(57)), (0, [0x91, 69, 0x7F])]
        while len(dense) * 3 < 0xF000:
            dense.append((4, [69, 0 if len(dense) % 2 else 0x7F]))
        path = os.path.join(folder, "DENSE.CMF")
        with open(path, "wb") as f:
            f.write(cmf_file(dense + [(0, END_OF_TRACK)], [SINE], ticks_per_second=FASTEST_TPS))
        self.tempo_tunes.append((path, "DENSE.CMF"))
        # A tune whose data simply stops after its last note, no end mark,
        # 64 bytes: its memory block holds 16 more.
        path = os.path.join(folder, "NOEND.CMF")
        with open(path, "wb") as f:
            f.write(cmf_file([(0, note_on(69)), (48, note_off(69))], [SINE]))
        self.tempo_tunes.append((path, "NOEND.CMF"))
        self.bbs = {}
        for seconds in (0, 5):
            bbs = os.path.join(folder, "bbs%d" % seconds)
            os.mkdir(bbs)
            config = bytearray(6144)
            config[2892] = seconds
            with open(os.path.join(bbs, "CONFIG.KOR"), "wb") as f:
                f.write(config)
            with open(os.path.join(bbs, "CONSTANT.KOR"), "wb") as f:
                f.write(bytes(512))
            self.bbs[seconds] = bbs

    def dos(self, page_seconds=0, tune_a=False):
        files = [(DRIVER, "KORFMDRV.COM"), (EXERCISER, "FMTEST.EXE"), (PLAYER, "KORCPLAY.EXE"), (self.notes, "NOTES.CMF")]
        files += [(HOOKVEC, "HOOKVEC.COM"), (FMEXIT, "FMEXIT.COM")]
        files += [(os.path.join(self.bbs[page_seconds], n), "BBS\\" + n) for n in ("CONFIG.KOR", "CONSTANT.KOR")]
        if tune_a:
            files.append((TUNE_A, "TUNEA.CMF"))
        return files + self.tempo_tunes


# The ways a program that left its tune playing ends (FMEXIT's words): the
# errorlevel each ends with, whether it stays resident (else the later
# program loads where it was), and whether its tune may play on: only a
# resident program that keeps the tune's memory keeps its music. The tune
# lasts a second; the program ends after five BIOS ticks of it.
EXIT_CASES = [
    ("4C", 7, False, False),  # INT 21h function 4Ch
    ("00", 0, False, False),  # INT 21h function 00h
    ("20", 0, False, False),  # INT 20h
    # function 4Ch past the driver's INT 21h entry, as DOS ends a program
    # itself after a break or a critical-error abort
    ("BK", 7, False, False),
    # a Ctrl-C read through DOS: DOSBox-X only, 0.74's DOS reads it as a key
    ("CC", 0, False, False),
    ("31", 5, True, True),  # function 31h, the whole program kept
    ("3P", 5, True, False),  # function 31h, its PSP alone kept
    ("27", 0, True, False),  # INT 27h, its PSP alone kept
]
EXITS_ON_A_SLOW_386 = ("4C", "BK")
EXIT_SOUNDING_S = 5 / BIOS_TICKS_PER_SECOND


# A command run after a program whose sound is measured to its end: it
# takes two BIOS ticks, and DOSBox's capture misses the last ~50 ms before
# it ends.
CAPTURE_TAIL = ("FMTEST /SAVE",)


def job(program, **kw):
    kw.setdefault("timeout_s", 40)
    if kw.get("audio"):
        kw.setdefault("post", CAPTURE_TAIL)
    return (program, kw)


def player_job(files, tune="NOTES.CMF", page_seconds=0, keys=(), driver=True, cycles=None, emulator=None):
    extra = {"emulator": emulator, "stall_repeats": 2} if emulator else {}
    return job(
        PLAYER,
        args=(tune,),
        files=files.dos(page_seconds, tune_a=tune == "TUNEA.CMF"),
        env={"KOR": "C:\\BBS"},
        pre=("KORFMDRV",) if driver else (),
        keys=keys,
        audio=True,
        conf={"cpu": {"cycles": "fixed %d" % cycles}} if cycles else None,
        **extra,
    )


def hosted_render(cmf_path, folder):
    """The hosted player's sound of one tune, rendered as fast as it goes."""
    bbs = os.path.join(folder, "hosted-bbs")
    os.makedirs(bbs, exist_ok=True)
    with open(os.path.join(bbs, "CONFIG.KOR"), "wb") as f:
        f.write(bytes(6144))
    with open(os.path.join(bbs, "CONSTANT.KOR"), "wb") as f:
        f.write(bytes(512))
    raw = os.path.join(folder, "hosted.raw")
    env = dict(
        os.environ, KOR=bbs, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw, SDL_DISKAUDIODELAY="0", LC_ALL="C"
    )
    subprocess.run([HOSTED_PLAYER, cmf_path], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    data = np.fromfile(raw, dtype="<i2")
    data = data[: len(data) // 2 * 2].reshape(-1, 2).mean(axis=1)
    return sound_measure.Sound(data, 44100)


def lines(text):
    return [line.strip() for line in text.splitlines() if line.strip()]


def values(text):
    """'name value' lines as a dict."""
    out = {}
    for line in lines(text):
        name, _, value = line.partition(" ")
        out[name] = value
    return out


class FmDriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [p for p in (DRIVER, EXERCISER, PLAYER) if not os.path.exists(p)]
        if missing:
            raise unittest.SkipTest("not built (scripts/build-dos): " + ", ".join(missing))
        cls.tmp = tempfile.TemporaryDirectory()
        files = cls.files = Files(cls.tmp.name)
        cls.have_tune_a = os.path.exists(TUNE_A)
        cls.have_dosbox_x = dosbox_x.emulators_dir() is not None
        jobs = {
            "install": job(DRIVER, files=files.dos()),
            "twice": job(DRIVER, files=files.dos(), pre=("KORFMDRV",)),
            "vector 9A": job(
                EXERCISER, args=("NOTES.CMF",), files=files.dos(), pre=("KORFMDRV /V:9A",), post=("KORFMDRV /U",)
            ),
            "vector 7F": job(DRIVER, args=("/V:7F",), files=files.dos()),
            "vector C0": job(DRIVER, args=("/v=c0",), files=files.dos()),
            "unknown switch": job(DRIVER, args=("/X",), files=files.dos()),
            "unload, not loaded": job(DRIVER, args=("/U",), files=files.dos()),
            "unload": job(
                EXERCISER,
                args=("/SAME",),
                files=files.dos(),
                pre=("FMTEST /SAVE", "KORFMDRV", "FMTEST NOTES.CMF", "KORFMDRV /U"),
                post=("KORFMDRV", "KORFMDRV /U"),
            ),
            # The key stuffer starts after the driver and hooks INT 08h.
            "unload, timer taken": job(
                DRIVER, args=("/U",), files=files.dos(), pre=("KORFMDRV",), keys=((30, "x"),)
            ),
            "no chip": job(DRIVER, files=files.dos(), sb={"oplmode": "none"}),
            # Another resident program takes over INT 80h after the driver.
            "twice, vector taken": job(DRIVER, files=files.dos(), pre=("KORFMDRV", "HOOKVEC 80")),
            # Programs loaded after it take over INT 21h, 20h or 27h: the
            # driver stays and still plays.
            **{
                "unload, INT %sh taken" % number: job(
                    DRIVER,
                    args=("/U",),
                    files=files.dos(),
                    pre=("KORFMDRV", "HOOKVEC " + number),
                    post=("KORFMDRV >AGAIN.TXT", "FMTEST NOTES.CMF >PLAYED.TXT"),
                    collect=("AGAIN.TXT", "PLAYED.TXT"),
                )
                for number in ("21", "20", "27")
            },
            "unload, vector taken": job(
                DRIVER,
                args=("/U",),
                files=files.dos(),
                pre=("KORFMDRV", "HOOKVEC 80"),
                post=("KORFMDRV >AGAIN.TXT",),
                collect=("AGAIN.TXT",),
            ),
            "timer after the end": job(
                EXERCISER, args=("/SAVE",), files=files.dos(), pre=("KORFMDRV", "FMTEST NOTES.CMF")
            ),
            "timer after a reset": job(
                EXERCISER, args=("/SAVE",), files=files.dos(), pre=("KORFMDRV", "FMTEST NOTES.CMF 1")
            ),
            "calls": job(EXERCISER, args=("/CALLS", "NOTES.CMF"), files=files.dos(), pre=("KORFMDRV",)),
            "exerciser": job(EXERCISER, args=("NOTES.CMF",), files=files.dos(), pre=("KORFMDRV",), audio=True),
            # A program that ended with its music playing, then a later one
            # whose memory lies where the first one's status byte was.
            "status of an ended program": job(
                EXERCISER, args=("/GUARD",), files=files.dos(), pre=("KORFMDRV", "FMTEST /LEAVE NOTES.CMF >LEAVE.TXT"),
                collect=("LEAVE.TXT",),
            ),
            "status after a page": job(
                EXERCISER,
                args=("/GUARD",),
                files=files.dos(),
                env={"KOR": "C:\\BBS"},
                pre=("KORFMDRV", "KORCPLAY NOTES.CMF"),
            ),
            # The block behind the tune's data held another program's bytes
            # (FMTEST /GUARD's AAh, which the driver would take for a delta
            # time of days).
            "tune without an end mark": job(
                PLAYER,
                args=("NOEND.CMF",),
                files=files.dos(),
                env={"KOR": "C:\\BBS"},
                pre=("KORFMDRV", "FMTEST /GUARD"),
                timeout_s=25,
            ),
            "player to the end": player_job(files),
            "player without the driver": player_job(files, driver=False),
            # Another resident program that uses INT 80h and passes its
            # calls on: loaded after the driver it hides it from the
            # player, which looks at the vectors alone; loaded before it, or
            # with the driver on a vector of its own, the page plays.
            **{
                "player, " + order: job(
                    PLAYER,
                    args=("NOTES.CMF",),
                    files=files.dos(),
                    env={"KOR": "C:\\BBS"},
                    pre=pre,
                    audio=True,
                )
                for order, pre in (
                    ("INT 80h taken after the driver", ("KORFMDRV", "HOOKVEC 80")),
                    ("INT 80h taken before the driver", ("HOOKVEC 80", "KORFMDRV")),
                    ("INT 80h taken after a driver at 9Ah", ("KORFMDRV /V:9A", "HOOKVEC 80")),
                )
            },
            "bundled tune": job(
                PLAYER,
                args=("PAGE.CMF",),
                files=files.dos() + [(BUNDLED_TUNE, "PAGE.CMF")],
                env={"KOR": "C:\\BBS"},
                pre=("KORFMDRV",),
                audio=True,
            ),
        }
        for tps in TEMPOS:
            for cycles in CYCLES:
                at = "%d/s %d cycles" % (tps, cycles)
                conf = {"cpu": {"cycles": "fixed %d" % cycles}}
                jobs["length " + at] = job(
                    EXERCISER, args=("N%d.CMF" % tps,), files=files.dos(), pre=("KORFMDRV",), audio=True, conf=conf
                )
                tune = "L%d.CMF" % tps
                for prefix, emulator in EMULATORS:
                    jobs[prefix + "page time " + at] = player_job(
                        files, tune, page_seconds=5, cycles=cycles, emulator=emulator
                    )
                    jobs[prefix + "key A " + at] = player_job(
                        files, tune, keys=(BANNER, (KEY_AFTER_S, "a")), cycles=cycles, emulator=emulator
                    )
        for prefix, emulator in EMULATORS:
            extra = {"emulator": emulator, "stall_repeats": 2} if emulator else {}
            for how, _, _, _ in EXIT_CASES:
                if how == "CC" and emulator is None:
                    continue
                # each way, and the ends the driver sees and those it does
                # not on a slow 386 too
                for at, cycles in [("", None)] + ([(" 3000 cycles", 3000)] if how in EXITS_ON_A_SLOW_386 else []):
                    jobs[prefix + "exit " + how + at] = job(
                        FMEXIT,
                        args=("/WATCH",),
                        files=files.dos(),
                        pre=(("FMEXIT /KEEP21",) if how == "BK" else ()) + ("KORFMDRV", "FMEXIT %s >FIRST.TXT" % how),
                        collect=("FIRST.TXT",),
                        audio=True,
                        conf={"cpu": {"cycles": "fixed %d" % cycles}} if cycles else None,
                        **extra,
                    )
            # the status byte in a block the program gives back to DOS
            # while its tune sounds
            jobs[prefix + "status byte given back"] = job(
                FMEXIT, args=("FB",), files=files.dos(), pre=("KORFMDRV",), **extra
            )
            if emulator:
                jobs[prefix + "unload"] = job(EXERCISER, **dict(jobs["unload"][1], **extra))
                # A Ctrl-Break waiting when the driver installs: DOSBox-X's
                # DOS looks for it at the driver's first message, after the
                # vectors are set (0.74's never does).
                jobs[prefix + "break at install"] = job(
                    DRIVER,
                    files=files.dos(),
                    pre=("FMEXIT /BREAK",),
                    post=("FMTEST NOTES.CMF >PLAYED.TXT", "KORFMDRV /U"),
                    collect=("PLAYED.TXT",),
                    **extra,
                )
            jobs[prefix + "key A dense"] = player_job(
                files, "DENSE.CMF", keys=(BANNER, (DENSE_KEY_AFTER_S, "a")), cycles=3000, emulator=emulator
            )
        if cls.have_dosbox_x:
            # The processor check, on processors that cannot run the rest.
            for cpu in ("8086", "286", "386"):
                x = {"emulator": "dosbox-x", "conf": {"cpu": {"cputype": cpu}}}
                jobs["x %s driver" % cpu] = job(DRIVER, files=files.dos(), post=("FMTEST /SAVE",), **x)
                jobs["x %s player" % cpu] = job(
                    PLAYER, args=("NOTES.CMF",), files=files.dos(), env={"KOR": "C:\\BBS"}, pre=("KORFMDRV",), **x
                )
            jobs["x 8086 voice player"] = job(
                VOICE_PLAYER, args=("PAGE.VOC",), files=files.dos(), emulator="dosbox-x", conf={"cpu": {"cputype": "8086"}}
            )
        if cls.have_tune_a:
            jobs["page time"] = player_job(files, "TUNEA.CMF", page_seconds=5)
            for key in "ACS":
                jobs["key " + key] = player_job(files, "TUNEA.CMF", keys=(BANNER, (KEY_AFTER_S, key)))
        cls.hosted = None
        cls.hosted_tune_a = None
        with ThreadPoolExecutor(max_workers=min(WORKERS, len(jobs))) as pool:
            futures = {name: pool.submit(dosbox.run, program, **kw) for name, (program, kw) in jobs.items()}
            if os.path.exists(HOSTED_PLAYER):
                cls.hosted = hosted_render(files.notes, cls.tmp.name)
                if cls.have_tune_a:
                    cls.hosted_tune_a = hosted_render(TUNE_A, cls.tmp.name)
            cls.runs = {name: f.result() for name, f in futures.items()}
        crashed = [(name, r.crashes) for name, r in cls.runs.items() if r.crashes]
        if crashed:
            # the emulator's own faults, each run repeated from its start
            print("DOSBox-X crashed and was repeated: %s" % ", ".join("%s %d" % c for c in crashed), file=sys.stderr)
        cls.sounds = {name: sound_measure.load(r.wav) for name, r in cls.runs.items() if r.wav}

    @classmethod
    def tearDownClass(cls):
        for run in cls.runs.values():
            if run.wav and os.path.exists(run.wav):
                os.remove(run.wav)
        cls.tmp.cleanup()

    def run_of(self, name):
        run = self.runs[name]
        self.assertFalse(run.timed_out, "%s: DOSBox timed out\n%s" % (name, run.log))
        return run

    def need_tune_a(self):
        dosbox.need_shared(self, TUNE_A)

    # --- Loading and unloading -----------------------------------------------------
    def test_install_says_where_and_how_much_stays(self):
        run = self.run_of("install")
        self.assertEqual(run.errorlevel, 0)
        match = re.search(r"installed at vector 80h, (\d+) bytes resident", run.stdout)
        self.assertIsNotNone(match, run.stdout)
        # What stays is what DOS's memory block of the driver holds (as
        # the exerciser finds it), and under 9 KB.
        resident = int(match.group(1))
        self.assertEqual(resident, int(values(self.run_of("exerciser").stdout)["driver-block-bytes"]))
        self.assertLess(resident, 9216)

    def test_refusals_name_the_reason_with_errorlevel_1(self):
        cases = {
            "twice": "already loaded at vector 80h",
            "vector 7F": "the vector must be from 80 to BF",
            "vector C0": "the vector must be from 80 to BF",
            "unknown switch": "KORFMDRV /U",
            "unload, not loaded": "KORFMDRV is not loaded",
            "unload, timer taken": "has taken over INT 08h.",
            "unload, INT 21h taken": "has taken over INT 21h.",
            "unload, INT 20h taken": "has taken over INT 20h.",
            "unload, INT 27h taken": "has taken over INT 27h.",
            "no chip": "no FM chip answers at port 388h",
            "twice, vector taken": "already loaded; another program has taken over vector 80h",
            "unload, vector taken": "has taken over vector 80h",
        }
        for name, text in cases.items():
            with self.subTest(name):
                run = self.run_of(name)
                self.assertEqual(run.errorlevel, 1)
                self.assertIn(text, run.stdout)
        self.assertEqual(self.run_of("twice").pre_errorlevels, [0])
        self.assertEqual(self.run_of("twice, vector taken").pre_errorlevels, [0, 0])

    def test_unload_keeps_the_driver_when_its_vectors_were_taken_over(self):
        for name in ("unload, vector taken", "unload, INT 21h taken", "unload, INT 20h taken", "unload, INT 27h taken"):
            with self.subTest(name):
                run = self.run_of(name)
                self.assertEqual(run.pre_errorlevels, [0, 0])
                self.assertEqual(run.errorlevel, 1)
                # still there: a later load finds it and refuses
                self.assertEqual(run.post_errorlevels[0], 1)
                self.assertIn("already loaded", run.files["AGAIN.TXT"] or "")
                if "PLAYED.TXT" in run.files:
                    # and it plays, behind the program that took over
                    self.assertEqual(run.post_errorlevels[1], 0)
                    self.assertIn("end", lines(run.files["PLAYED.TXT"] or ""))

    def test_a_break_while_installing_leaves_the_driver_whole(self):
        # Once its vectors start to change, the installer is not ended by a
        # break: ended there, it would leave them pointing into memory DOS
        # takes back, and the machine hangs.
        if not self.have_dosbox_x:
            self.skipTest("DOSBox-X is not installed (scripts/install-dosbox-x)")
        run = self.run_of("x break at install")
        self.assertEqual(run.pre_errorlevels, [0])
        self.assertIn("^C", run.stdout)  # DOS saw the break
        self.assertEqual(run.errorlevel, 0)
        self.assertIn("installed at vector 80h", run.stdout)
        self.assertEqual(run.post_errorlevels, [0, 0])  # it plays, and goes again
        self.assertIn("end", lines(run.files["PLAYED.TXT"] or ""))

    def test_every_line_the_driver_prints_fits_80_columns(self):
        checked = 0
        for name, run in self.runs.items():
            texts = [run.stdout] + [t for t in run.files.values() if t]
            for line in "\n".join(texts).splitlines():
                if line.startswith("KORFMDRV"):
                    checked += 1
                    self.assertLess(len(line), 80, "%s: %r" % (name, line))
        self.assertGreater(checked, 10)

    def test_installs_at_the_vector_given_and_players_find_it_there(self):
        run = self.run_of("vector 9A")
        self.assertEqual(run.pre_errorlevels, [0])
        self.assertEqual(values(run.stdout).get("vector"), "9A")
        self.assertIn("end", lines(run.stdout))
        self.assertEqual(run.post_errorlevels, [0])  # found there to be removed

    def test_unloading_leaves_vectors_timer_and_memory_as_before(self):
        for prefix, _ in EMULATORS:
            with self.subTest(prefix + "unload"):
                run = self.run_of(prefix + "unload")
                self.assertEqual(run.pre_errorlevels, [0, 0, 0, 0])
                self.assertEqual(run.errorlevel, 0, run.stdout)
                facts = lines(run.stdout)
                # INT 08h, 20h, 21h, 23h, 27h, vectors 80h-BFh, the timer,
                # the memory
                self.assertEqual(len(facts), 8, run.stdout)
                for fact in facts:
                    self.assertTrue(fact.startswith("same "), fact)
                self.assertIn("same timer-at-bios-rate 1", facts)
                # Loaded again after that, and removed again.
                self.assertEqual(run.post_errorlevels, [0, 0])

    def test_the_timer_is_back_at_the_bios_rate_after_the_music_and_after_a_reset(self):
        for name in ("timer after the end", "timer after a reset"):
            with self.subTest(name):
                run = self.run_of(name)
                self.assertEqual(run.pre_errorlevels, [0, 0])
                self.assertEqual(values(run.stdout).get("timer-at-bios-rate"), "1")

    # --- The functions -------------------------------------------------------------
    def test_every_function_answers_as_the_interface_says(self):
        run = self.run_of("calls")
        self.assertEqual(run.errorlevel, 0, run.stdout)
        expected = {
            "version": "100",
            "unknown-11": "FFFF",
            "unknown-255": "FFFF",
            "stop-idle": "FFFD",
            "pause-idle": "FFFD",
            "resume-idle": "FFFC",
            "transpose": "0",
            "system-clock": "0",
            "play": "0",
            "status-playing": "FF",
            "play-again": "FFFE",
            "pause": "0",
            "status-paused": "FF",
            "pause-again": "FFFD",
            "resume": "0",
            "resume-again": "FFFC",
            "stop": "0",
            "status-stopped": "0",
            "stop-again": "FFFD",
            "old-status-address-returned": "1",
            "new-status-cleared": "0",
            "address-kept-after-stop": "0",
            "reset": "0",
            "address-kept-after-reset": "0",
        }
        got = values(run.stdout)
        for name, value in expected.items():
            self.assertEqual(got.get(name), value, name)

    def test_the_driver_never_writes_into_memory_its_caller_gave_back(self):
        cases = {
            # ended without a reset: its status byte lies in the later
            # program's memory, which the driver's music and resets leave alone
            "status of an ended program": True,
            # a page that ended with its reset: the address is forgotten
            "status after a page": False,
        }
        for name, must_cover in cases.items():
            with self.subTest(name):
                run = self.run_of(name)
                self.assertEqual(run.pre_errorlevels[0], 0)
                got = values(run.stdout)
                if must_cover:
                    left = values(run.files["LEAVE.TXT"] or "")
                    self.assertEqual(left.get("play"), "0", run.files)
                    status = int(left["status-linear"], 16)
                    # the fault would show: the byte lies under the guard
                    self.assertLessEqual(int(got["guard-first-linear"], 16), status)
                    self.assertLessEqual(status, int(got["guard-last-linear"], 16))
                self.assertEqual(got.get("reset"), "0", run.stdout)
                self.assertEqual(got.get("guard-changed"), "0", run.stdout)
                self.assertEqual(run.errorlevel, 0)

    def test_a_program_that_ends_with_its_tune_playing_leaves_nothing_playing_or_written(self):
        # The later program is loaded into the same block (same PSP, so the
        # same owner) and holds the same bytes: the tune, and FFh where the
        # status byte was. The driver must neither play on from it nor write
        # into it; a resident program keeps its memory and its music.
        checked = []
        for prefix, _ in EMULATORS:
            for (how, errorlevel, stays, plays_on), at in itertools.product(EXIT_CASES, ("", " 3000 cycles")):
                name = prefix + "exit " + how + at
                if name not in self.runs:
                    continue
                checked.append(name)
                with self.subTest(name):
                    run = self.run_of(name)
                    first = values(run.files["FIRST.TXT"] or "")
                    watch = values(run.stdout)
                    self.assertEqual(first.get("play"), "0000", run.files)
                    self.assertEqual(first.get("status"), "FF")  # playing when it ended
                    self.assertEqual(run.pre_errorlevels[-1], errorlevel)
                    self.assertEqual(run.errorlevel, 0)
                    if not stays:
                        self.assertEqual(watch.get("psp"), first.get("psp"), "not loaded where the first was")
                    self.assertEqual(watch.get("status-before"), "FF")
                    self.assertEqual(watch.get("status-after"), "FF", "the driver wrote into the later program")
                    # DOS goes on through the driver's INT 21h: an EXEC of a
                    # missing program fails as it should, nothing else changed
                    self.assertEqual((watch.get("exec-ax"), watch.get("exec-cf"), watch.get("exec-kept")), ("0002", "01", "01"))
                    span = self.sound_of(name).loud_span()
                    self.assertIsNotNone(span)
                    if plays_on:
                        self.assertEqual(watch.get("resident-found"), "01", run.stdout)
                        self.assertEqual(watch.get("timer-at-bios-rate"), "00")
                        # the tune's end, in the resident program's own byte
                        self.assertEqual(watch.get("resident-status-after"), "00")
                        self.assertGreater(span[1] - span[0], 1.0)
                    else:
                        self.assertEqual(watch.get("resident-found"), "00", run.stdout)
                        self.assertEqual(watch.get("timer-at-bios-rate"), "01")
                        # silent from the end on, not to the tune's end a second on
                        self.assertAlmostEqual(span[1] - span[0], EXIT_SOUNDING_S, delta=0.1)
        # every way in each emulator (Ctrl-C in DOSBox-X alone), some slow
        per_emulator = len(EXIT_CASES) + len(EXITS_ON_A_SLOW_386)
        self.assertEqual(len(checked), len(EMULATORS) * per_emulator - 1, checked)

    def test_a_status_byte_in_memory_given_back_to_dos_is_never_written(self):
        # FFh, the driver's "playing", put into the freed byte as a later
        # owner's could hold; the tune (in the program's own memory) ends
        # while it is watched, and the driver must not write its 00 there.
        for prefix, _ in EMULATORS:
            with self.subTest(prefix + "status byte given back"):
                run = self.run_of(prefix + "status byte given back")
                got = values(run.stdout)
                self.assertEqual(run.errorlevel, 7, run.stdout)
                self.assertEqual((got.get("play"), got.get("status")), ("0000", "FF"), run.stdout)
                self.assertEqual(got.get("status-after"), "FF", "the driver wrote into freed memory")
                self.assertEqual(got.get("timer-at-bios-rate"), "01", "the tune did not end")

    # --- Timing ----------------------------------------------------------------------
    def test_the_bios_clock_keeps_its_rate_while_the_timer_runs_at_the_music_rate(self):
        run = self.run_of("exerciser")
        got = values(run.stdout)
        self.assertIn("end", lines(run.stdout))
        self.assertEqual(got.get("last-status"), "0")
        self.assertEqual(got.get("status-after-reset"), "0")
        # 2.0 s of music: 36.4 BIOS ticks, counted by the program.
        self.assertAlmostEqual(int(got["ticks"]), NOTES_TICKS / TICKS_PER_SECOND * BIOS_TICKS_PER_SECOND, delta=1.5)
        # One timer interrupt per music tick (and the tick that finds the end).
        self.assertAlmostEqual(int(got["handler-interrupts"]), NOTES_TICKS, delta=2)
        # The handler is done long before the next interrupt is due.
        divisor = 1193180 // TICKS_PER_SECOND
        self.assertLess(int(got["handler-clocks-most"]), divisor // 4)
        # Its stack was painted at install: the deepest call left some
        # untouched.
        self.assertEqual(got.get("stack-bytes"), "512")
        self.assertGreaterEqual(int(got["stack-unused"]), 64, run.stdout)

    def test_exerciser_sound_lasts_the_sum_of_the_delta_times(self):
        span = self.sounds["exerciser"].loud_span()
        self.assertIsNotNone(span)
        # Two ticks either way, and one 10 ms measuring window.
        self.assertAlmostEqual(span[1] - span[0], NOTES_TICKS * TICK_S, delta=2 * TICK_S + 0.01)

    def test_every_tempo_keeps_its_length_and_the_bios_clock_on_a_slow_machine(self):
        # The timer interrupt runs at most 1,000 times a second: at 65,535
        # ticks a second each interrupt plays many ticks, and the tune (2.0 s
        # of delta times) still lasts as long, by the sound and by the BIOS
        # clock, on a slow 386 too.
        for tps in TEMPOS:
            for cycles in CYCLES:
                name = "length %d/s %d cycles" % (tps, cycles)
                with self.subTest(name):
                    run = self.run_of(name)
                    got = values(run.stdout)
                    self.assertIn("end", lines(run.stdout))
                    seconds = NOTES_TICKS / TICKS_PER_SECOND
                    # within a BIOS tick and two music ticks (the first
                    # waits one, the end is found on one more)
                    slack = 1.5 + 2 * BIOS_TICKS_PER_SECOND / tps
                    self.assertAlmostEqual(int(got["ticks"]), seconds * BIOS_TICKS_PER_SECOND, delta=slack)
                    span = self.sounds[name].loud_span()
                    self.assertIsNotNone(span)
                    # two music ticks, and the capture: on a busy host 0.74's
                    # drops a block or two (23 ms each)
                    self.assertAlmostEqual(span[1] - span[0], seconds, delta=2 / tps + 0.06)
                    interrupts = int(got["handler-interrupts"])
                    # no more interrupts than the cap allows, and no fewer
                    # than the music's own ticks below it
                    self.assertLessEqual(interrupts, seconds * 1000 * 1.02 + 2)
                    self.assertGreaterEqual(interrupts, min(tps, 1000) * seconds * 0.98 - 2)

    def sound_of(self, name):
        """The run's sound up to the program's end (DOSBox-X may bring back a
        burst of a sound after it ended)."""
        sound = self.sounds[name]
        end = self.runs[name].program_end_s
        if end is None:
            return sound
        return sound_measure.Sound(sound.samples[: int(end * sound.rate)], sound.rate, sound.threshold)

    def test_keys_and_the_page_time_work_at_every_tempo_on_a_slow_machine(self):
        for prefix, _ in EMULATORS:
            for tps in TEMPOS:
                for cycles in CYCLES:
                    at = "%d/s %d cycles" % (tps, cycles)
                    with self.subTest(prefix + "page time " + at):
                        run = self.run_of(prefix + "page time " + at)
                        self.assertEqual(run.errorlevel, 0)
                        self.assertIn("Tune/Timer Expired : Exiting at Errorlevel 0", run.screen_text())
                        span = self.sound_of(prefix + "page time " + at).loud_span()
                        self.assertIsNotNone(span)
                        self.assertAlmostEqual(span[1] - span[0], 5.0, delta=2 / BIOS_TICKS_PER_SECOND + 0.03)
                    with self.subTest(prefix + "key A " + at):
                        run = self.run_of(prefix + "key A " + at)
                        self.assertEqual(run.errorlevel, 1)
                        self.assertIn("Abort Page : Exiting at Errorlevel 1", run.screen_text())
                        span = self.sound_of(prefix + "key A " + at).loud_span()
                        self.assertIsNotNone(span)
                        self.assertAlmostEqual(span[1] - span[0], KEY_AFTER_S, delta=2 / BIOS_TICKS_PER_SECOND + 0.03)

    def test_a_tune_of_dense_events_leaves_the_slow_machine_its_keys(self):
        # 16,384 note events a second: the driver runs them while half of
        # each interrupt's period is left and lets the music fall behind.
        for prefix, _ in EMULATORS:
            with self.subTest(prefix + "dense"):
                run = self.run_of(prefix + "key A dense")
                self.assertEqual(run.errorlevel, 1, run)
                self.assertIn("Abort Page : Exiting at Errorlevel 1", run.screen_text())
                span = self.sound_of(prefix + "key A dense").loud_span()
                self.assertIsNotNone(span)
                self.assertAlmostEqual(span[1] - span[0], DENSE_KEY_AFTER_S, delta=2 / BIOS_TICKS_PER_SECOND + 0.03)

    def test_an_8086_or_286_is_refused_with_a_line_and_the_machine_goes_on(self):
        if not self.have_dosbox_x:
            self.skipTest("DOSBox-X is not installed (scripts/install-dosbox-x)")
        for cpu in ("8086", "286"):
            with self.subTest(cpu + " driver"):
                run = self.run_of("x %s driver" % cpu)
                self.assertEqual(run.errorlevel, 1)
                self.assertIn("KORFMDRV not installed: it needs a 386 or later.", run.stdout)
                self.assertEqual(run.post_errorlevels, [4])  # the batch went on (FMTEST refuses as well)
            for player in ("player", "voice player"):
                name = "x %s %s" % (cpu, player)
                if name not in self.runs:
                    continue
                with self.subTest(name):
                    run = self.run_of(name)
                    # not 255, which the README's batch reads as a break
                    self.assertEqual(run.errorlevel, 4)
                    self.assertIn("This program needs a 386 or later.", run.stdout)
        with self.subTest("386"):
            run = self.run_of("x 386 driver")
            self.assertEqual(run.errorlevel, 0)
            self.assertIn("installed at vector 80h", run.stdout)
            run = self.run_of("x 386 player")
            self.assertEqual(run.pre_errorlevels, [0])
            self.assertEqual(run.errorlevel, 0)
            self.assertIn("Tune/Timer Expired : Exiting at Errorlevel 0", run.screen_text())

    # --- The player through the driver -------------------------------------------------
    def test_a_tune_plays_to_its_end(self):
        run = self.run_of("player to the end")
        self.assertEqual(run.errorlevel, 0)
        self.assertIn("Tune/Timer Expired : Exiting at Errorlevel 0", run.screen_text())
        span = self.sounds["player to the end"].loud_span()
        self.assertIsNotNone(span)
        self.assertAlmostEqual(span[1] - span[0], NOTES_TICKS * TICK_S, delta=2 * TICK_S + 0.01)

    def test_a_tune_ends_where_its_file_ends_whatever_lies_behind_it(self):
        run = self.run_of("tune without an end mark")
        self.assertEqual(run.errorlevel, 0)
        self.assertIn("Tune/Timer Expired : Exiting at Errorlevel 0", run.screen_text())

    def test_without_the_driver_the_player_says_so(self):
        run = self.run_of("player without the driver")
        self.assertIn("SBFMDRV not loaded", run.screen_text())

    def test_a_program_on_the_drivers_vector_hides_it_unless_loaded_first_or_moved(self):
        run = self.run_of("player, INT 80h taken after the driver")
        self.assertEqual(run.pre_errorlevels, [0, 0])
        self.assertIn("SBFMDRV not loaded", run.screen_text())
        self.assertIsNone(self.sound_of("player, INT 80h taken after the driver").loud_span())
        # what KORVAN.DOC tells the sysop to do instead
        for order in ("INT 80h taken before the driver", "INT 80h taken after a driver at 9Ah"):
            with self.subTest(order):
                run = self.run_of("player, " + order)
                self.assertEqual(run.pre_errorlevels, [0, 0])
                self.assertEqual(run.errorlevel, 0)
                self.assertIn("Tune/Timer Expired : Exiting at Errorlevel 0", run.screen_text())
                span = self.sound_of("player, " + order).loud_span()
                self.assertIsNotNone(span)
                self.assertAlmostEqual(span[1] - span[0], NOTES_TICKS * TICK_S, delta=2 * TICK_S + 0.01)

    def test_notes_sound_when_and_where_the_hosted_driver_puts_them(self):
        if self.hosted is None:
            self.skipTest("the hosted korcplay is not built in %s" % BUILD)
        dos = self.sounds["player to the end"]
        for name, sound in (("DOSBox", dos), ("hosted", self.hosted)):
            onsets = sound.onsets()
            self.assertEqual(len(onsets), len(NOTE_KEYS), "%s: %s" % (name, onsets))
        dos_onsets = np.array(dos.onsets())
        hosted_onsets = np.array(self.hosted.onsets())
        for relative in (dos_onsets - dos_onsets[0], hosted_onsets - hosted_onsets[0]):
            np.testing.assert_allclose(relative, NOTE_STARTS_S, atol=2 * TICK_S + 0.01)
        np.testing.assert_allclose(dos_onsets - dos_onsets[0], hosted_onsets - hosted_onsets[0], atol=2 * TICK_S)
        for n, key in enumerate(NOTE_KEYS):
            with self.subTest(key=key):
                expected = sounding_hz(key)
                for name, sound, onset in (("DOSBox", dos, dos_onsets[n]), ("hosted", self.hosted, hosted_onsets[n])):
                    hz = sound.dominant_frequency(onset + 0.05, onset + 0.35)
                    self.assertAlmostEqual(hz, expected, delta=expected * 0.01, msg=name)

    def test_the_bundled_tune_sounds_the_notes_of_its_golden_trace(self):
        # Between two key-ons of the trace, the strongest line of the sound is
        # the pitch of a voice the trace has keyed on there, or one of its
        # first harmonics (FM voices put their strength where their operators
        # say): the resident driver plays what the golden trace says, on time.
        run = self.run_of("bundled tune")
        self.assertEqual(run.errorlevel, 0)
        with open(BUNDLED_TUNE, "rb") as f:
            ticks_per_second = struct.unpack_from("<H", f.read(), 12)[0]
        notes = traced_notes(BUNDLED_TRACE)
        self.assertGreaterEqual(len(notes), 8)
        sound = self.sounds["bundled tune"]
        span = sound.loud_span()
        self.assertIsNotNone(span)
        start = span[0] - notes[0][0] / ticks_per_second
        for (tick, sounding), (next_tick, _) in zip(notes, notes[1:]):
            with self.subTest(tick=tick):
                hz = sound.dominant_frequency(
                    start + tick / ticks_per_second + 0.03, start + next_tick / ticks_per_second - 0.03
                )
                off = min(abs(hz - n * f) / (n * f) for f in sounding for n in (1, 2, 3, 4))
                self.assertLessEqual(off, 0.01, "%.1f Hz, voices at %s" % (hz, sounding))

    def test_a_real_tune_sounds_as_the_hosted_driver_plays_it(self):
        self.need_tune_a()
        if self.hosted_tune_a is None:
            self.skipTest("the hosted korcplay is not built in %s" % BUILD)
        dos, hosted = self.sounds["page time"], self.hosted_tune_a
        window_s = 4.5  # of the 5 s page

        def onsets(sound):
            times = np.array(sound.onsets())
            return times[0], times[times - times[0] < window_s] - times[0]

        dos_start, dos_onsets = onsets(dos)
        hosted_start, hosted_onsets = onsets(hosted)
        self.assertGreaterEqual(len(hosted_onsets), 10)
        tolerance = 2 * TICK_S + 0.01

        def matched(these, those):
            return [t for t in these if np.abs(those - t).min() <= tolerance]

        # The emulators' envelopes differ, so a quiet gap that makes an onset
        # in one render may be a little too short in the other: most, not all.
        self.assertGreaterEqual(len(matched(dos_onsets, hosted_onsets)), 0.8 * len(dos_onsets))
        self.assertGreaterEqual(len(matched(hosted_onsets, dos_onsets)), 0.8 * len(hosted_onsets))
        # Between common onsets, the same pitch where there is one (drums
        # and noise put their strongest line near 0 Hz).
        common = matched(dos_onsets, hosted_onsets)
        compared = 0
        for here, after in zip(common, common[1:]):
            a, b = here + 0.03, after - 0.03
            dos_hz = dos.dominant_frequency(dos_start + a, dos_start + b)
            hosted_hz = hosted.dominant_frequency(hosted_start + a, hosted_start + b)
            if dos_hz < 20 or hosted_hz < 20:
                continue
            compared += 1
            self.assertAlmostEqual(dos_hz, hosted_hz, delta=hosted_hz * 0.01, msg="at %.2f s" % here)
        self.assertGreaterEqual(compared, 5)

    def test_the_page_time_ends_the_tune_on_time(self):
        self.need_tune_a()
        run = self.run_of("page time")
        self.assertEqual(run.errorlevel, 0)
        self.assertIn("Tune/Timer Expired : Exiting at Errorlevel 0", run.screen_text())
        span = self.sounds["page time"].loud_span()
        self.assertIsNotNone(span)
        # The page time counts from the music's start in BIOS ticks; the
        # day tick kept its rate while the timer ran at 96 Hz.
        self.assertAlmostEqual(span[1] - span[0], 5.0, delta=2 / BIOS_TICKS_PER_SECOND)

    def test_keys_silence_the_music_at_once_with_their_errorlevels(self):
        self.need_tune_a()
        cases = {"A": (1, "Abort Page"), "C": (3, "Chat Request"), "S": (2, "Sysop No More Pages")}
        for key, (errorlevel, text) in cases.items():
            with self.subTest(key=key):
                run = self.run_of("key " + key)
                self.assertEqual(run.errorlevel, errorlevel)
                self.assertIn(text, run.screen_text())
                span = self.sounds["key " + key].loud_span()
                self.assertIsNotNone(span)
                # Typed 1 s after the banner: the key comes within a BIOS tick
                # of that (the stuffer looks at the screen once a tick), and
                # the sound stops with it, no more than the release behind.
                self.assertAlmostEqual(span[1] - span[0], KEY_AFTER_S, delta=2 / BIOS_TICKS_PER_SECOND)
                self.assertTrue(self.sounds["key " + key].quiet_after(span[1]))


if __name__ == "__main__":
    dosbox.main()
