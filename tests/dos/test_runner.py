"""The DOSBox runners themselves (DOSBox 0.74 and DOSBox-X), on small
programs of their own: keys typed at set times and on screen texts, the
screen dump, stdout, the errorlevels of the program and of the commands
around it, files and environment, the captured sound, the card and
processor settings, and how DOSBox-X's own crashes are told from hangs."""

import base64
import os
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402
import dosbox_x  # noqa: E402
import sound_measure  # noqa: E402

PROBES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probes")
ECHOKEY = dosbox.assemble(os.path.join(PROBES, "echokey.asm"))
OPLTONE = dosbox.assemble(os.path.join(PROBES, "opltone.asm"))
DSPVER = dosbox.assemble(os.path.join(PROBES, "dspver.asm"))
CPUKIND = dosbox.assemble(os.path.join(PROBES, "cpukind.asm"))

# sbtype: the DSP version that card answers (major * 16 + minor)
DSP_CASES = {"sb1": 0x15, "sb2": 0x21, "sbpro1": 0x30, "sbpro2": 0x32, "sb16": 0x45}
# errorlevels read back, around each step of the decimal chains
LEVELS = (0, 9, 10, 99, 100, 199, 200, 249, 250, 255)
# cputype: what CPUKIND finds (DOSBox-X only: 0.74 is a 386 or later whatever it is told)
CPU_CASES = {"8086": 86, "286": 2, "386": 3}


# keys, expected errorlevel, the key word the program shows
KEY_CASES = {
    "letter after its screen text": (((dosbox.screen("Press a key"), "A"),), 0x41, "1E41"),
    "lower case at a set time": (((0.3, "c"),), 0x63, "2E63"),
    "extended key F7": (((0.3, 0x4100),), 0x41, "4100"),
    "Ctrl-Break": (((0.3, "BREAK"),), 254, "0000"),
    "text, then a delay": ((dosbox.screen("Press"), (0.5, "s")), 0x73, "1F73"),
}


class RunnerTest(unittest.TestCase):
    emulator = "dosbox"
    # the OPL tone's 18 ticks: 0.74 loses the capture's last ~50 ms, DOSBox-X
    # keeps the note's release after its key-off
    tone_seconds = (0.85, 1.1)
    tone_hz_delta = 1.0
    sound_options = {}

    @classmethod
    def run_in(cls, *args, **kw):
        return dosbox.run(*args, emulator=cls.emulator, **kw)

    @classmethod
    def jobs(cls, data):
        echokey = lambda keys: cls.run_in(ECHOKEY, keys=keys, timeout_s=20)  # noqa: E731
        jobs = {name: (echokey, (case[0],), {}) for name, case in KEY_CASES.items()}
        jobs["around"] = (
            cls.run_in,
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
        jobs["tone"] = (cls.run_in, (OPLTONE,), dict(audio=True, timeout_s=20, **cls.sound_options))
        jobs["no tone without OPL"] = (cls.run_in, (OPLTONE,), dict(sb={"oplmode": "none"}, timeout_s=20))
        jobs["hang"] = (cls.run_in, (ECHOKEY,), dict(timeout_s=3 if cls.emulator == "dosbox" else 4))
        levels = dict(args=(LEVELS[-1],), pre=["C:\\ECHOKEY %d" % n for n in LEVELS], timeout_s=20)
        jobs["errorlevels"] = (cls.run_in, (ECHOKEY,), levels)
        card = dict(sb={"irq": 5, "dma": 3, "hdma": 7}, post=("SET >C:\\ENV.TXT",), collect=("ENV.TXT",), timeout_s=20)
        jobs["card resources"] = (cls.run_in, (ECHOKEY,), dict(card, args=(0,)))
        for sbtype in DSP_CASES:
            jobs["dsp " + sbtype] = (cls.run_in, (DSPVER,), dict(sb={"sbtype": sbtype}, timeout_s=20))
        return jobs

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        data = os.path.join(cls.tmp.name, "data.txt")
        with open(data, "w") as f:
            f.write("hello\r\n")
        jobs = cls.jobs(data)
        quiet = {name: job for name, job in jobs.items() if not job[2].get("audio")}
        with ThreadPoolExecutor(max_workers=min(8, 2 * len(os.sched_getaffinity(0)))) as pool:
            futures = {name: pool.submit(f, *a, **kw) for name, (f, a, kw) in quiet.items()}
            cls.runs = {name: fut.result() for name, fut in futures.items()}
        # the captures follow the host clock: they run alone
        for name, (f, a, kw) in jobs.items():
            if name not in quiet:
                cls.runs[name] = f(*a, **kw)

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
        self.assertAlmostEqual(sound.dominant_frequency(), 440.0, delta=self.tone_hz_delta)
        # 18 ticks of tone, less the tail the capture loses
        low, high = self.tone_seconds
        self.assertGreater(sound.loud_seconds(), low)
        self.assertLess(sound.loud_seconds(), high)
        # no dropout while the note is held (after its key-off DOSBox-X may
        # drop or bring back a few ms of it while the next program runs)
        held = sound.loud_span()[0] + 0.95
        self.assertEqual([gap for gap in sound.gaps() if gap[0] < held], [])
        self.assertEqual(len(sound.onsets()), 1)

    def test_card_settings_reach_dosbox(self):
        run = self.runs["no tone without OPL"]
        self.assertEqual(run.errorlevel, 1, run)
        self.assertIsNone(run.wav)

    def test_timeout(self):
        run = self.runs["hang"]
        self.assertTrue(run.timed_out)
        self.assertIsNone(run.errorlevel)
        self.assertEqual(run.emulator, self.emulator)

    def test_errorlevels(self):
        run = self.runs["errorlevels"]
        self.assertEqual(run.pre_errorlevels, list(LEVELS), run)
        self.assertEqual(run.errorlevel, LEVELS[-1], run)

    def test_card_resources(self):
        # the emulator's BLASTER names the IRQ and DMA channels it was given
        env = (self.runs["card resources"].files["ENV.TXT"] or "").split("\r\n")
        blaster = [line for line in env if line.startswith("BLASTER=")]
        self.assertEqual(len(blaster), 1, env)
        self.assertTrue({"A220", "I5", "D3", "H7"} <= set(blaster[0][8:].split()), blaster)

    def test_sbtype(self):
        for sbtype, version in DSP_CASES.items():
            with self.subTest(sbtype):
                self.assertEqual(self.runs["dsp " + sbtype].errorlevel, version, self.runs["dsp " + sbtype])

    def test_key_words(self):
        cases = [("a", 0x1E61), ("A", 0x1E41), ("1", 0x0231), ("!", 0x0221), (" ", 0x3920), ("\r", 0x1C0D),
                 ("\x03", 0x2E03), (0x4800, 0x4800), ("BREAK", 0)]
        for key, word in cases:
            with self.subTest(key=key):
                self.assertEqual(dosbox.key_word(key), word)
        for bad in ("AB", "", -1, 0x10000):
            with self.subTest(bad=bad):
                self.assertRaises(ValueError, dosbox.key_word, bad)


class DosboxXRunnerTest(RunnerTest):
    """The same runs in DOSBox-X, and what only it has."""

    emulator = "dosbox-x"
    tone_seconds = (0.95, 1.25)
    # 0.5 %: a capture that follows the host clock is no finer
    tone_hz_delta = 2.2
    sound_options = {"stall_repeats": 2}

    @classmethod
    def setUpClass(cls):
        missing = dosbox_x.available()
        if missing:
            raise unittest.SkipTest("DOSBox-X: " + missing)
        super().setUpClass()

    @classmethod
    def jobs(cls, data):
        jobs = super().jobs(data)
        for cputype in CPU_CASES:
            jobs["cpu " + cputype] = (cls.run_in, (CPUKIND,), dict(conf={"cpu": {"cputype": cputype}}, timeout_s=20))
        jobs["keys on an 8086"] = (
            cls.run_in,
            (ECHOKEY,),
            dict(keys=((dosbox.screen("Press a key"), "A"),), conf={"cpu": {"cputype": "8086"}}, timeout_s=20),
        )
        return jobs

    def test_cputype(self):
        for cputype, kind in CPU_CASES.items():
            with self.subTest(cputype):
                self.assertEqual(self.runs["cpu " + cputype].errorlevel, kind, self.runs["cpu " + cputype])

    def test_helpers_run_on_an_8086(self):
        # the key stuffer, the screen dump and the screen clearer (and ECHOKEY)
        run = self.runs["keys on an 8086"]
        self.assertEqual(run.errorlevel, 0x41, run)
        self.assertEqual(run.screen[:2], ["Press a key", "Key 1E41"], run)

    def test_sound_marks(self):
        run = self.runs["tone"]
        self.assertIsNotNone(run.program_end_s)
        # the program holds its note 18 ticks (0.99 s); the marks come with
        # the console's deliveries, tens of ms apart from the sound's
        self.assertGreater(run.program_end_s - run.program_start_s, 0.8, run)
        self.assertLess(run.program_end_s - run.program_start_s, 1.3, run)
        self.assertFalse(run.stalled, (run.host_stalls, run.pace_error_s))
        self.assertLess(abs(run.pace_error_s), dosbox_x.PACE_SLACK_S)


class RepeatRule(unittest.TestCase):
    """How a DOSBox-X session's answer is judged, and what run() does with it."""

    ran = {"timed_out": False, "seconds": 1, "marks": {}, "rate": 44100, "samples": 0, "stalls": [],
           "files": {}, "messages": []}
    OUTCOMES = [
        ("the run's result", ran, "ran"),
        ("a hang of the program", dict(ran, timed_out=True), "ran"),
        ("a trap in the emulator", {"crash": "RuntimeError: unreachable\n    at wasm://wasm/..."}, "crash"),
        ("node died without answering", {"crash": "node ended with 134 and no answer"}, "crash"),
        ("a trap while it starts", {"error": "RuntimeError: null function or function signature mismatch"}, "crash"),
        ("a job it cannot start", {"error": "Error: ENOENT: no such file or directory"}, "error"),
    ]

    def test_outcomes(self):
        for name, answer, kind in self.OUTCOMES:
            with self.subTest(name):
                self.assertEqual(dosbox_x.outcome(answer), kind)

    def fake(self, answers):
        """A session that gives these answers in turn and counts its calls."""
        calls = []

        def session(job, timeout_s):
            calls.append(job)
            return answers[min(len(calls), len(answers)) - 1]

        return session, calls

    def test_crashes_are_repeated_and_counted(self):
        crash = {"crash": "RuntimeError: unreachable"}
        session, calls = self.fake([crash, crash, dict(self.ran, files={"MAIN.EL": "Nw0K"})])
        run = dosbox_x.run(ECHOKEY, session=session)
        self.assertEqual((run.errorlevel, run.crashes, len(calls)), (7, 2, 3))
        self.assertEqual(len(run.crash_messages), 2)

    def test_a_crash_every_time_fails(self):
        session, calls = self.fake([{"crash": "RuntimeError: unreachable"}])
        with self.assertRaises(RuntimeError):
            dosbox_x.run(ECHOKEY, session=session, crash_repeats=3)
        self.assertEqual(len(calls), 4)

    def test_a_hang_is_not_repeated(self):
        session, calls = self.fake([dict(self.ran, timed_out=True, files={"MAIN.EL": "Nw0K"})])
        run = dosbox_x.run(ECHOKEY, session=session)
        self.assertEqual((run.timed_out, run.errorlevel, run.crashes, len(calls)), (True, None, 0, 1))

    def test_stalled_captures(self):
        def answer(stalls=(), ticks=None, captured_s=1.0):
            files = {}
            if ticks:
                stamps = zip(("KORXTA.TXT", "KORXTB.TXT"), ticks)
                files = {name: base64.b64encode(b"%08X\r\n" % t).decode() for name, t in stamps}
            marks = {"batch": 0, "program": 1000, "ended": 1000 + int(captured_s * 44100)}
            return dict(self.ran, marks=marks, stalls=[list(s) for s in stalls], files=files)

        second = round(dosbox_x.TICKS_PER_SECOND)  # 18 ticks, 0.989 s
        cases = [
            ("no gap, no stamps", answer(), False),
            ("a push gap before the program", answer(stalls=[(500, 90)]), False),
            ("a push gap while it ran", answer(stalls=[(20000, 90)]), True),
            ("a push gap after it ended", answer(stalls=[(60000, 90)]), False),
            ("sound as long as the emulated time", answer(ticks=(0x1000, 0x1000 + second), captured_s=0.97), False),
            ("ticks across the day counter's high word", answer(ticks=(0xFFF8, 0x10008), captured_s=0.9), False),
            ("sound stretched by half", answer(ticks=(0x1000, 0x1000 + second), captured_s=1.5), True),
            ("sound squeezed", answer(ticks=(0x1000, 0x1000 + 3 * second), captured_s=2.5), True),
        ]
        for name, case, stalled in cases:
            with self.subTest(name):
                self.assertEqual(dosbox_x.stalled_capture(case), stalled)

    def test_stalled_runs_are_repeated_when_asked(self):
        stalled = dict(self.ran, marks={"program": 100}, stalls=[[5000, 60]], files={"MAIN.EL": "MQ0K"})
        before_program = dict(self.ran, marks={"program": 100}, stalls=[[100, 60]], files={"MAIN.EL": "Mg0K"})
        cases = [
            ("not asked", [stalled], 0, (1, True, 0, 1)),
            ("repeated once, then clean", [stalled, before_program], 2, (2, False, 1, 2)),
            ("still stalled after two", [stalled], 2, (1, True, 2, 3)),
        ]
        for name, answers, repeats, expected in cases:
            with self.subTest(name):
                session, calls = self.fake(answers)
                run = dosbox_x.run(ECHOKEY, session=session, stall_repeats=repeats)
                self.assertEqual((run.errorlevel, run.stalled, run.stall_repeats_done, len(calls)), expected)

    def test_host_stalls_are_reported(self):
        answer = dict(self.ran, marks={"batch": 44100}, stalls=[[22050, 300], [88200, 45]])
        session, _ = self.fake([answer])
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "x.wav")
            import wave

            with wave.open(wav, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(44100)
                w.writeframes(bytes(4 * 44100))
            run = dosbox_x.run(ECHOKEY, session=session, audio=wav)
            self.assertTrue(run.stalled)
            # seconds into the WAV, which starts where the batch did
            self.assertEqual(run.host_stalls, [(1.0, 45)])
            self.assertAlmostEqual(sound_measure.load(wav).seconds, 1.0, places=3)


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
    unittest.main()
