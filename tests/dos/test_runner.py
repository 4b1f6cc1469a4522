"""The DOSBox runner itself, on two small programs of its own: keys typed at
set times and on screen texts, the screen dump, stdout, the errorlevels of
the program and of the commands around it, files and environment, and the
captured sound."""

import os
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402
import sound_measure  # noqa: E402

PROBES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probes")
ECHOKEY = dosbox.assemble(os.path.join(PROBES, "echokey.asm"))
OPLTONE = dosbox.assemble(os.path.join(PROBES, "opltone.asm"))


def echokey(keys, **kw):
    return dosbox.run(ECHOKEY, keys=keys, timeout_s=20, **kw)


# keys, expected errorlevel, the key word the program shows
KEY_CASES = {
    "letter after its screen text": (((dosbox.screen("Press a key"), "A"),), 0x41, "1E41"),
    "lower case at a set time": (((0.3, "c"),), 0x63, "2E63"),
    "extended key F7": (((0.3, 0x4100),), 0x41, "4100"),
    "Ctrl-Break": (((0.3, "BREAK"),), 254, "0000"),
    "text, then a delay": ((dosbox.screen("Press"), (0.5, "s")), 0x73, "1F73"),
}


class RunnerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        data = os.path.join(cls.tmp.name, "data.txt")
        with open(data, "w") as f:
            f.write("hello\r\n")
        jobs = {name: (echokey, (case[0],), {}) for name, case in KEY_CASES.items()}
        jobs["around"] = (
            dosbox.run,
            (ECHOKEY,),
            dict(
                args=("42",),
                files=((ECHOKEY, "SUB\\ECHO2.COM"), (data, "SUB\\DATA.TXT")),
                env={"KORTEST": "yes"},
                pre=("SUB\\ECHO2 3",),
                post=("SUB\\ECHO2 9", "IF %KORTEST%==yes SUB\\ECHO2 11", "IF EXIST SUB\\DATA.TXT SUB\\ECHO2 12"),
                timeout_s=20,
            ),
        )
        jobs["tone"] = (dosbox.run, (OPLTONE,), dict(audio=True, timeout_s=20))
        jobs["no tone without OPL"] = (dosbox.run, (OPLTONE,), dict(sb={"oplmode": "none"}, timeout_s=20))
        jobs["hang"] = (dosbox.run, (ECHOKEY,), dict(timeout_s=3))
        with ThreadPoolExecutor(max_workers=min(8, 2 * len(os.sched_getaffinity(0)))) as pool:
            futures = {name: pool.submit(f, *a, **kw) for name, (f, a, kw) in jobs.items()}
            cls.runs = {name: fut.result() for name, fut in futures.items()}

    @classmethod
    def tearDownClass(cls):
        wav = cls.runs["tone"].wav
        if wav and os.path.exists(wav):
            os.unlink(wav)
        cls.tmp.cleanup()

    def test_keys(self):
        for name, (_, errorlevel, word) in KEY_CASES.items():
            with self.subTest(name):
                run = self.runs[name]
                self.assertEqual(run.errorlevel, errorlevel, run)
                self.assertEqual(run.screen[:2], ["Press a key", "Key " + word], run)
                self.assertEqual(run.stdout, "stdout line\n")
                self.assertEqual(len(run.screen), 25)

    def test_commands_around_the_program(self):
        run = self.runs["around"]
        self.assertEqual(run.errorlevel, 42, run)
        self.assertEqual(run.pre_errorlevels, [3])
        self.assertEqual(run.post_errorlevels, [9, 11, 12])

    def test_sound(self):
        run = self.runs["tone"]
        self.assertEqual(run.errorlevel, 0, run)
        sound = sound_measure.load(run.wav)
        self.assertAlmostEqual(sound.dominant_frequency(), 440.0, delta=1.0)
        # 18 ticks of tone, less the tail the capture loses
        self.assertGreater(sound.loud_seconds(), 0.85)
        self.assertLess(sound.loud_seconds(), 1.1)
        self.assertEqual(sound.gaps(), [])
        self.assertEqual(len(sound.onsets()), 1)

    def test_card_settings_reach_dosbox(self):
        run = self.runs["no tone without OPL"]
        self.assertEqual(run.errorlevel, 1, run)
        self.assertIsNone(run.wav)

    def test_timeout(self):
        run = self.runs["hang"]
        self.assertTrue(run.timed_out)
        self.assertIsNone(run.errorlevel)

    def test_key_words(self):
        cases = [("a", 0x1E61), ("A", 0x1E41), ("1", 0x0231), ("!", 0x0221), (" ", 0x3920), ("\r", 0x1C0D),
                 ("\x03", 0x2E03), (0x4800, 0x4800), ("BREAK", 0)]
        for key, word in cases:
            with self.subTest(key=key):
                self.assertEqual(dosbox.key_word(key), word)
        for bad in ("AB", "", -1, 0x10000):
            with self.subTest(bad=bad):
                self.assertRaises(ValueError, dosbox.key_word, bad)


class SoundMeasureTest(unittest.TestCase):
    """The measurements on sounds made here, where the answer is known."""

    def sound(self, *pieces, rate=22050):
        import numpy as np

        parts = []
        for kind, seconds, value in pieces:
            t = np.arange(int(seconds * rate)) / rate
            parts.append(8000 * np.sin(2 * np.pi * value * t) if kind == "tone" else np.zeros(len(t)))
        return sound_measure.Sound(np.concatenate(parts), rate)

    def test_tone_between_silences(self):
        s = self.sound(("quiet", 0.2, 0), ("tone", 0.5, 1000), ("quiet", 0.3, 0))
        self.assertAlmostEqual(s.seconds, 1.0, places=3)
        start, end = s.loud_span()
        self.assertAlmostEqual(start, 0.2, delta=0.011)
        self.assertAlmostEqual(end, 0.7, delta=0.011)
        self.assertAlmostEqual(s.dominant_frequency(), 1000.0, delta=0.5)
        self.assertEqual(len(s.onsets()), 1)
        self.assertAlmostEqual(s.onsets()[0], 0.2, delta=0.011)
        self.assertTrue(s.quiet_after(0.71))
        self.assertFalse(s.quiet_after(0.5))

    def test_gap_and_second_onset(self):
        s = self.sound(("tone", 0.3, 500), ("quiet", 0.1, 0), ("tone", 0.3, 750))
        gaps = s.gaps(min_ms=5)
        self.assertEqual(len(gaps), 1)
        self.assertAlmostEqual(gaps[0][0], 0.3, delta=0.002)
        self.assertAlmostEqual(gaps[0][1], 0.1, delta=0.002)
        self.assertEqual(len(s.onsets()), 2)
        self.assertAlmostEqual(s.dominant_frequency(0.45, 0.65), 750.0, delta=1.0)

    def test_click(self):
        import numpy as np

        s = self.sound(("tone", 0.5, 300))
        samples = s.samples.copy()
        samples[5000] += 20000
        clicked = sound_measure.Sound(samples, s.rate)
        self.assertEqual(s.clicks(), [])
        self.assertEqual(len(clicked.clicks()), 2)  # up and back down
        self.assertAlmostEqual(clicked.clicks()[0], 5000 / s.rate, delta=1e-4)
        self.assertIsNone(sound_measure.Sound(np.zeros(1000), s.rate).loud_span())


if __name__ == "__main__":
    dosbox.main()
