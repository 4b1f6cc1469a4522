"""Hostile chains on a slow machine: KORVPLAY.EXE with the DOS voice driver
at 3,000 cycles, in DOSBox 0.74 and DOSBox-X, and the Linux korvplay with
the hosted driver on the same files.

Each chain is a page sound that a sysop could be handed: endless repeats
of tiny blocks, one-frame silences, markers and text, built so that the
driver's interrupt would do unbounded work if its work per DMA half were
not bounded across sounds. Whatever the chain holds, the foreground must
keep enough of the machine that

- key A, typed 2 s into the page, is answered within about 100 ms
  ("Abort Page", errorlevel 1), and
- the page time (4 s) ends the page within about 0.2 s of when a page of
  plain sound ends ("Page Timed Out", errorlevel 0),

and the interrupt vectors and PIC masks are as they were found
(MSTATE.COM around the player). The moments are read from the BIOS day
counter (DAYTICK.COM sets it to 0 before the player and reads it after),
so they hold to one tick (55 ms).

A seeded batch of random chains of the same kinds of blocks joins the
fixed ones; KOR_HOSTILE_SEED picks another seed.

    python3 tests/dos/test_voice_hostile.py [-v]

KOR_DOS_BUILD names the DOS build (default build-dos/), KOR_LINUX_BUILD
the Linux one (default build/); where either is missing its half of the
table is skipped. bench/dos_voice_interrupt.py measures, on the same
chains, how long the driver's worst interrupt is and what share of the
machine the foreground keeps.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "cases"))
import caselib  # noqa: E402
import dosbox  # noqa: E402
import dosbox_x  # noqa: E402
import voc_chains as vc  # noqa: E402

DOS_BUILD = os.environ.get("KOR_DOS_BUILD") or os.path.join(ROOT, "build-dos")
KORVPLAY_EXE = os.path.join(DOS_BUILD, "KORVPLAY.EXE")
DRIVER = os.path.join(DOS_BUILD, "CT-VOICE.DRV")
KORVPLAY = os.path.join(dosbox.LINUX_BUILD, "korvplay")
MSTATE = dosbox.assemble(os.path.join(ROOT, "drivers", "dos", "voice", "test", "mstate.asm"))
DAYTICK = dosbox.assemble(os.path.join(HERE, "tools", "daytick.asm"))

PAGE_S = 4
KEY_AT_S = 2.0
KEY_TICK = round(KEY_AT_S * dosbox.TICKS_PER_SECOND)
# The key is typed at the tick KEY_TICK begins; the player has ended (and
# DAYTICK read the counter) before the count reaches KEY_TICK + 2: within
# two ticks, 110 ms.
KEY_ANSWER_TICKS = 1
# The timed-out page ends no more than this many ticks after the plain
# page in the same emulator (0.165 s; with the count's rounding, 0.22 s).
PAGE_TIME_TICKS = 3
CYCLES = {"cpu": {"cycles": "fixed 3000"}}
EMULATORS = {"DOSBox 0.74": dosbox, "DOSBox-X": dosbox_x}

TC22 = vc.time_constant(22050)  # 22,222 Hz
TC44 = vc.time_constant(44100)  # 43,478 Hz
TC10 = vc.time_constant(10000)


def endless(body):
    return vc.block(6, b"\xff\xff") + body + vc.block(7, b"")


def sound(tc, data, pack=0):
    return vc.block(1, bytes([tc, pack]) + data)


def silence(frames, tc):
    return vc.block(3, struct.pack("<HB", frames - 1, tc))


def text(count):
    return vc.block(5, b"") * count


def plain():
    """Half a second of a 440 Hz tone at 11 kHz, over and over: the page
    the others are timed against."""
    rate = vc.rate_of_time_constant(vc.time_constant(11025))
    return endless(vc.sound_blocks(vc.tone_u8(rate // 2, rate, 440), vc.time_constant(11025), block_bytes=8000))


def nested(depth, body):
    """body inside `depth` endless repeats."""
    for _ in range(depth):
        body = vc.block(6, b"\xff\xff") + body + vc.block(7, b"")
    return body


def cut_headers():
    """A one-byte sound, then a block of each type with fields whose
    length holds only the first n bytes of them, for every n short of
    whole."""
    fields = {1: bytes([TC22, 0]), 3: struct.pack("<HB", 0, TC22), 4: b"\x01\x00", 6: b"\xff\xff",
              8: struct.pack("<HBB", 0xFF00, 0, 1), 9: struct.pack("<IBBH4x", 22050, 8, 1, 0)}
    return b"".join(sound(TC22, b"\x80") + vc.block(t, f[:n]) for t, f in fields.items() for n in range(len(f)))


def random_chain(rng):
    """An endless repeat of random tiny blocks: sounds of 0-3 bytes at any
    time constant and codec, continuations, type 8 and type 9 headers,
    one-frame to four-frame silences, markers, text, and repeats nested
    inside it (counts up to 3, or endless)."""
    body = b""
    depth = 0
    while len(body) < 12000:
        kind = rng.choice("sscxnqmtre")
        tc = rng.choice((0, TC10, TC22, 0xD4, TC44, 0xFF, rng.randrange(256)))
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(4)))
        if kind == "s":
            body += sound(tc, data, rng.choice((0, 0, 1, 2, 3, 4, 6, 7)))
        elif kind == "c":
            body += vc.block(2, data)
        elif kind == "x":
            body += vc.block(8, struct.pack("<HBB", rng.randrange(65536), rng.randrange(4), rng.randrange(2)))
        elif kind == "n":
            rate = rng.choice((4000, 11025, 22050, 44100, 48000, 96000, 1))
            bits, channels, codec = rng.choice(((8, 1, 0), (16, 1, 4), (16, 2, 4), (8, 2, 0), (8, 1, 6)))
            body += vc.block(9, struct.pack("<IBBH4x", rate, bits, channels, codec) + data)
        elif kind == "q":
            body += silence(rng.randrange(1, 5), tc)
        elif kind == "m":
            body += vc.block(4, struct.pack("<H", rng.randrange(1, 0xFFFF)))
        elif kind == "t":
            body += text(rng.randrange(1, 40))
        elif kind == "r" and depth < 10:
            body += vc.block(6, struct.pack("<H", rng.choice((0, 1, 3, 0xFFFF))))
            depth += 1
        elif kind == "e" and depth:
            body += vc.block(7, b"")
            depth -= 1
    return endless(body + vc.block(7, b"") * depth)


SEED = int(os.environ.get("KOR_HOSTILE_SEED", "2025"))
RANDOM_CHAINS = 6


def chains():
    """name: (VOC file, Sound Blaster type)."""
    one_byte = lambda tc: sound(tc, b"\x80")
    table = {
        "4,000 text blocks and a one-byte sound, for ever": (endless(text(4000) + one_byte(TC22)), "sb16"),
        "2,000 one-frame silences at 22,222 Hz, for ever": (endless(silence(1, TC22) * 2000), "sb16"),
        "2,000 one-frame silences at 43,478 Hz, for ever": (endless(silence(1, TC44) * 2000), "sbpro2"),
        "2,000 one-byte sounds at 43 kHz on sb2, for ever": (endless(one_byte(TC44) * 2000), "sb2"),
        "2,000 one-byte sounds at 43 kHz on sbpro2, for ever": (endless(one_byte(TC44) * 2000), "sbpro2"),
        "a sound and 2,000 one-byte continuations at 43 kHz, for ever": (
            endless(one_byte(TC44) + vc.block(2, b"\x80") * 2000), "sb16"),
        # the shortest halves there are: 80 frames of 16-bit stereo
        "16-bit stereo at 44.1 kHz in one-frame continuations, for ever": (
            endless(vc.block(9, struct.pack("<IBBH4x", 44100, 16, 2, 4) + b"\x00\x10" * 2)
                    + vc.block(2, b"\x00\x10" * 2) * 2000), "sb16"),
        # a new format every byte: the DSP restarted, by hand (sb1) or from
        # auto-initialised DMA (sb16)
        "one-byte sounds at two rates by turns on sb1, for ever": (
            endless((sound(TC22, b"\x80") + sound(TC10, b"\x80")) * 500), "sb1"),
        "one-byte sounds at two rates by turns on sb16, for ever": (
            endless((sound(TC22, b"\x80") + sound(TC10, b"\x80")) * 500), "sb16"),
        # the longest halves there are: 320 frames at 3,906 Hz
        "a one-byte sound at 3,906 Hz and 3,000 text blocks, for ever": (
            endless(sound(0, b"\x80") + text(3000)), "sb2"),
        "2,000 ADPCM sounds of no data and a one-byte sound, for ever": (
            endless(sound(TC22, b"", 1) * 2000 + one_byte(TC22)), "sb2"),
        # the deepest nesting there is, each level endless, around one byte
        "a one-byte sound in endless repeats 8 deep": (endless(nested(7, one_byte(TC44))), "sb1"),
        # every block type whose length stops short of its own fields,
        # each after a one-byte sound
        "every header cut short of its fields, for ever": (endless(cut_headers() * 20), "sbpro2"),
        "one-byte type 9 sounds at 1 MHz and 1 Hz, for ever": (
            endless(b"".join(vc.block(9, struct.pack("<IBBH4x", r, 8, 1, 0) + b"\x80") for r in (0xFFFFFFFF, 1) * 500)),
            "sb1"),
    }
    rng = random.Random(SEED)
    kinds = ("sb1", "sb2", "sbpro1", "sbpro2", "sb16")
    for n in range(RANDOM_CHAINS):
        table["random chain %d of seed %d" % (n, SEED)] = (random_chain(rng), kinds[n % len(kinds)])
    return {name: (vc.voc_file(blocks), sb) for name, (blocks, sb) in table.items()}


CHAINS = chains()
PLAIN = "plain sound"


def page(emulator, voc, sbtype, keyed, tmp):
    """KORVPLAY.EXE pages with voc at 3,000 cycles: with key A at
    KEY_AT_S, or left to its page time."""
    folder = tempfile.mkdtemp(dir=tmp)
    bbs = os.path.join(folder, "BBS")
    os.mkdir(bbs)
    for name, data in caselib.bbs_files({"bbs": {"CONFIG.KOR": PAGE_S, "CONSTANT.KOR": "record"}}).items():
        with open(os.path.join(bbs, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "PAGE.VOC"), "wb") as f:
        f.write(voc)
    files = [(DRIVER, "CT-VOICE.DRV"), (os.path.join(folder, "PAGE.VOC"), "PAGE.VOC"), (MSTATE, "MSTATE.COM"),
             (DAYTICK, "DAYTICK.COM"), (bbs, "BBS")]
    keys = ((KEY_AT_S, "A"),) if keyed else ()
    return emulator.run(KORVPLAY_EXE, args=("PAGE.VOC",), files=files, env={"KOR": "C:\\BBS"}, sb={"sbtype": sbtype},
                        keys=keys, pre=("MSTATE S", "C:\\DAYTICK 0"), post=("C:\\DAYTICK >C:\\TICKS.TXT", "MSTATE N"),
                        collect=("TICKS.TXT",), conf=CYCLES, timeout_s=40)


def render_hosted(voc, tmp):
    """The Linux korvplay on voc, page time PAGE_S: (errorlevel, output, s)."""
    folder = tempfile.mkdtemp(dir=tmp)
    for name, data in caselib.bbs_files({"bbs": {"CONFIG.KOR": PAGE_S, "CONSTANT.KOR": "record"}}).items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "PAGE.VOC"), "wb") as f:
        f.write(voc)
    shutil.copy(os.path.join(dosbox.LINUX_BUILD, "CT-VOICE.DRV"), folder)
    env = dict(os.environ, KOR=folder, SDL_AUDIODRIVER="dummy", KORVAN_AUDIO_OUTPUT="sdl", PATH="/usr/bin:/bin")
    env.pop("TASK", None)
    started = time.monotonic()
    proc = subprocess.run([KORVPLAY, "PAGE.VOC"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30)
    return proc.returncode, proc.stdout.decode("latin-1"), time.monotonic() - started


def ticks(run):
    text = run.files.get("TICKS.TXT") or ""
    return int(text.split()[1]) if text.startswith("ticks") else None


class HostileChains(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dos = os.path.exists(KORVPLAY_EXE) and os.path.exists(DRIVER)
        cls.dosx_missing = dosbox_x.available()
        jobs = {}
        if cls.dos:
            for e, module in EMULATORS.items():
                if module is dosbox_x and cls.dosx_missing:
                    continue
                jobs[e, PLAIN, False] = (page, (module, vc.voc_file(plain()), "sb16", False))
                jobs[e, PLAIN, True] = (page, (module, vc.voc_file(plain()), "sb16", True))
                for name, (voc, sb) in CHAINS.items():
                    for keyed in (False, True):
                        jobs[e, name, keyed] = (page, (module, voc, sb, keyed))
        cls.hosted = os.access(KORVPLAY, os.X_OK)
        if cls.hosted:
            for name, (voc, _) in CHAINS.items():
                jobs["Linux", name] = (render_hosted, (voc,))
        cores = len(os.sched_getaffinity(0))
        # DOSBox-X takes about a core a session; 0.74 at 3,000 cycles little
        x_jobs = {k: j for k, j in jobs.items() if k[0] == "DOSBox-X"}
        other = {k: j for k, j in jobs.items() if k[0] != "DOSBox-X"}
        with ThreadPoolExecutor(max_workers=max(1, min(8, cores))) as pool_a, \
                ThreadPoolExecutor(max_workers=max(1, min(4, cores // 2))) as pool_b:
            futures = {k: pool_a.submit(f, *a, cls.tmp.name) for k, (f, a) in other.items()}
            futures.update({k: pool_b.submit(f, *a, cls.tmp.name) for k, (f, a) in x_jobs.items()})
            cls.runs = {k: fut.result() for k, fut in futures.items()}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def need_dos(self):
        if not self.dos:
            self.skipTest("no DOS build at %s (scripts/build-dos)" % DOS_BUILD)

    def emulators(self):
        return [e for e in EMULATORS if (e, PLAIN, False) in self.runs]

    def check_machine(self, run):
        self.assertFalse(run.timed_out, "a hang: %s" % run.log[-600:])
        self.assertEqual(run.pre_errorlevels, [0, 0], run)
        self.assertEqual(run.post_errorlevels[1], 0, "MSTATE: 1 vectors, 2 PIC masks, 4 DMA")

    def test_key_a_is_answered_within_100_ms(self):
        self.need_dos()
        for e in self.emulators():
            for name in [PLAIN] + list(CHAINS):
                with self.subTest(emulator=e, chain=name):
                    run = self.runs[e, name, True]
                    self.check_machine(run)
                    self.assertEqual(run.errorlevel, 1, run)
                    self.assertIn("Abort Page", run.screen_text())
                    self.assertLessEqual(ticks(run), KEY_TICK + KEY_ANSWER_TICKS, "ticks at the end")

    def test_the_page_time_ends_the_page(self):
        self.need_dos()
        for e in self.emulators():
            plain_end = ticks(self.runs[e, PLAIN, False])
            self.assertIsNotNone(plain_end, self.runs[e, PLAIN, False])
            for name in CHAINS:
                with self.subTest(emulator=e, chain=name):
                    run = self.runs[e, name, False]
                    self.check_machine(run)
                    self.assertEqual(run.errorlevel, 0, run)
                    self.assertIn("Page Timed Out", run.screen_text())
                    self.assertLessEqual(ticks(run), plain_end + PAGE_TIME_TICKS, "ticks at the end")

    def test_the_linux_player_times_out_on_the_same_chains(self):
        if not self.hosted:
            self.skipTest("no Linux build at %s" % dosbox.LINUX_BUILD)
        for name in CHAINS:
            with self.subTest(name):
                code, output, seconds = self.runs["Linux", name]
                self.assertEqual(code, 0, output)
                self.assertIn("Page Timed Out", output)
                self.assertLess(seconds, PAGE_S + 0.5)

    def test_dosbox_x_is_there(self):
        if self.dosx_missing:
            if os.environ.get("KOR_SHARED_REQUIRED"):
                self.fail("DOSBox-X: %s" % self.dosx_missing)
            self.skipTest("DOSBox-X: %s" % self.dosx_missing)


if __name__ == "__main__":
    dosbox.main()
