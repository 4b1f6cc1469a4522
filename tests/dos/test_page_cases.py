"""The shared page cases (tests/cases/page_cases.json) with the DOS programs
in DOSBox: KORVPLAY.EXE and KORCPLAY.EXE from build-dos/ (scripts/build-dos),
with our DOS drivers from there when they have been built, else with the
stand-ins of tests/dos/standins/, which also log the order of the driver
calls. Cases run in parallel, each in a DOSBox of its own: DOSBox 0.74, or
DOSBox-X with KOR_DOS_EMULATOR=dosbox-x (scripts/run-dos-tests runs both)."""

import os
import shutil
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "cases"))
import caselib  # noqa: E402
import dosbox  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("KOR_DOS_BUILD", os.path.join(ROOT, "build-dos"))
STANDINS = os.path.join(HERE, "standins")
PROGRAMS = {"korvplay": "KORVPLAY.EXE", "korcplay": "KORCPLAY.EXE"}
KEYS = {"F7": 0x4100, "CTRL-C": "\x03"}
WORKERS = int(os.environ.get("KOR_DOS_JOBS", "0")) or min(8, 2 * len(os.sched_getaffinity(0)))


def built(name):
    path = os.path.join(BUILD, name)
    return path if os.path.exists(path) and not os.environ.get("KOR_DOS_STANDINS") else None


def voice_driver():
    return built("CT-VOICE.DRV") or dosbox.assemble(os.path.join(STANDINS, "voicestb.asm"), "CT-VOICE.DRV")


def fm_driver_command(case):
    """The file and the command line that make the FM driver resident."""
    real = built("KORFMDRV.COM")
    if real:
        return real, "C:\\KORFMDRV"
    seconds = max(1, round(caselib.music_seconds(case)))
    return dosbox.assemble(os.path.join(STANDINS, "fmstub.asm")), "C:\\FMSTUB %d" % seconds


def uses_standin(case):
    if case["program"] == "korvplay":
        return built("CT-VOICE.DRV") is None
    return built("KORFMDRV.COM") is None


def write_tree(root, files):
    for name, data in files.items():
        path = os.path.join(root, *name.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def run_case(case):
    with tempfile.TemporaryDirectory() as tmp:
        tree = {"BBS\\" + name: data for name, data in caselib.bbs_files(case).items()}
        tree.update({"PAGE\\" + name: data for name, data in caselib.page_files(case).items()})
        for directory in ["BBS", "PAGE", "DRIVERS"]:
            os.makedirs(os.path.join(tmp, directory), exist_ok=True)
        write_tree(tmp, tree)
        for directory in case.get("dirs", []):
            os.makedirs(os.path.join(tmp, "PAGE", directory), exist_ok=True)
        files = [(os.path.join(tmp, d), d) for d in ("BBS", "PAGE", "DRIVERS")]
        env = caselib.environment(case, "C:\\BBS", "C:\\NOBBS")
        env["PATH"] = "Z:\\"
        pre, post, collect, sb = [], [], [], {}
        if case["program"] == "korvplay" and case.get("driver", True):
            shutil.copy(voice_driver(), os.path.join(tmp, "DRIVERS", "CT-VOICE.DRV"))
            env["PATH"] = "C:\\DRIVERS;Z:\\"
        if not case.get("card", True):
            sb["sbtype"] = "none"
            sb["oplmode"] = "none"
        elif case["program"] == "korcplay":
            driver, command = fm_driver_command(case)
            files.append(driver)
            pre.append(command)
        if "calls" in case and uses_standin(case):
            files.append(dosbox.assemble(os.path.join(STANDINS, "calllog.asm")))
            post.append("C:\\CALLLOG >C:\\CALLS.TXT")
            collect.append("CALLS.TXT")
        pre.append("CD \\PAGE")
        # Only our own drivers make sound; the stand-ins play nothing.
        audio = "sound" in case and not uses_standin(case)
        # DOSBox-X: a run whose capture the host stalled is run again
        extra = {"stall_repeats": 2} if audio and dosbox.chosen_emulator() == "dosbox-x" else {}
        keys = []
        for key in case.get("keys", []):
            keys += [dosbox.screen(key["after"]), (key["delay"], KEYS.get(key["key"], key["key"]))]
        return dosbox.run(
            os.path.join(BUILD, PROGRAMS[case["program"]]),
            args=case["args"],
            files=files,
            env=env,
            pre=pre,
            post=post,
            keys=keys,
            sb=sb,
            collect=collect,
            audio=audio,
            timeout_s=60,
            **extra,
        )


def shown_lines(run):
    lines = list(run.screen)
    while lines and not lines[-1]:
        lines.pop()
    return lines


class PageCasesOnDos(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [p for p in PROGRAMS.values() if not os.path.exists(os.path.join(BUILD, p))]
        if missing:
            raise unittest.SkipTest("no DOS build (%s): run scripts/build-dos first" % ", ".join(missing))
        cls.cases = caselib.load_cases()
        only = os.environ.get("KOR_CASES")
        if only:
            cls.cases = [c for c in cls.cases if only in c["name"]]
        with ThreadPoolExecutor(max_workers=WORKERS) as pool:
            cls.runs = list(pool.map(run_case, cls.cases))

    def test_lines_and_errorlevels(self):
        for case, run in zip(self.cases, self.runs):
            with self.subTest(case["name"]):
                self.assertFalse(run.timed_out, run)
                self.assertEqual(shown_lines(run), caselib.expected_lines(case), run)
                self.assertEqual(run.errorlevel, case["errorlevel"], run)

    def test_driver_calls(self):
        for case, run in zip(self.cases, self.runs):
            if "calls" in case and uses_standin(case):
                with self.subTest(case["name"]):
                    self.assertEqual((run.files.get("CALLS.TXT") or "").strip(), case["calls"])


    def test_sound(self):
        import sound_measure

        for case, run in zip(self.cases, self.runs):
            if "sound" not in case:
                continue
            with self.subTest(case["name"]):
                if run.wav is None:
                    self.skipTest("the stand-in drivers play nothing")
                try:
                    self.assertEqual(caselib.sound_problems(case, sound_measure.load(run.wav)), [])
                finally:
                    os.unlink(run.wav)


if __name__ == "__main__":
    unittest.main()
