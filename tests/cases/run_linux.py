"""The shared page cases (page_cases.json) with the Linux programs: the
built korvplay and korcplay in a temporary BBS, SDL's disk driver standing
in for the card, keys typed through a pipe once the text a case waits for
has been written. Cases run in parallel.

    python3 tests/cases/run_linux.py [--build BUILD_DIR] [unittest options]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import caselib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(HERE), "dos"))
try:
    import sound_measure  # noqa: E402  (needs numpy)
except ImportError:
    sound_measure = None

BUILD = os.path.join(os.path.dirname(os.path.dirname(HERE)), "build")
KEYS = {"F7": b"\x1b[18~", "CTRL-C": b"\x03"}
TIMEOUT_S = 60


class Run:
    def __init__(self):
        self.sound = None
        self.output = b""
        self.exit_code = None
        self.timed_out = False

    def lines(self):
        text = self.output.decode("latin-1").replace("\xfe", "\u25a0")
        lines = text.split("\r\n")
        if lines and lines[-1] == "":
            lines.pop()
        return lines

    def __repr__(self):
        return "Run(exit_code=%r, timed_out=%r, output=%r)" % (self.exit_code, self.timed_out, self.output)


def run_case(case):
    result = Run()
    with tempfile.TemporaryDirectory() as root:
        bbs, page = os.path.join(root, "bbs"), os.path.join(root, "page")
        os.mkdir(bbs)
        os.mkdir(page)
        for name, data in caselib.bbs_files(case).items():
            with open(os.path.join(bbs, name), "wb") as f:
                f.write(data)
        for name, data in caselib.page_files(case).items():
            with open(os.path.join(page, name), "wb") as f:
                f.write(data)
        for directory in case.get("dirs", []):
            os.mkdir(os.path.join(page, directory))
        env = caselib.environment(case, bbs, os.path.join(root, "nobbs"))
        env["LC_ALL"] = "C"
        env["PATH"] = BUILD if case.get("driver", True) else os.path.join(root, "nobbs")
        if case.get("card", True):
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(root, "out.raw"))
        else:
            env["SDL_AUDIODRIVER"] = "nonexistent"
        proc = subprocess.Popen(
            [os.path.join(BUILD, case["program"])] + case["args"],
            cwd=page,
            env=env,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
        )
        shown = threading.Condition()

        def reader():
            while True:
                chunk = os.read(proc.stdout.fileno(), 4096)
                with shown:
                    if not chunk:
                        result.exit_code = proc.wait()
                        shown.notify_all()
                        return
                    result.output += chunk
                    shown.notify_all()

        thread = threading.Thread(target=reader, daemon=True)
        thread.start()
        deadline = time.monotonic() + TIMEOUT_S
        try:
            for key in case.get("keys", []):
                wanted = key["after"].encode("latin-1")
                with shown:
                    shown.wait_for(
                        lambda: wanted in result.output or result.exit_code is not None,
                        timeout=max(0, deadline - time.monotonic()),
                    )
                    if result.exit_code is not None:
                        break
                time.sleep(key["delay"])
                proc.stdin.write(KEYS.get(key["key"], key["key"].encode("latin-1")))
                proc.stdin.flush()
        except BrokenPipeError:
            pass
        thread.join(timeout=max(0, deadline - time.monotonic()))
        if thread.is_alive():
            result.timed_out = True
            proc.kill()
            thread.join()
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass  # a program that ended before its last key shows it in its lines
        proc.stdout.close()
        render = os.path.join(root, "out.raw")
        if "sound" in case and sound_measure and os.path.exists(render):
            result.sound = sound_measure.Sound.load_raw(render)
    return result


class PageCasesOnLinux(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in ("korvplay", "korcplay"):
            if not os.path.exists(os.path.join(BUILD, program)):
                raise unittest.SkipTest("no %s in %s" % (program, BUILD))
        cls.cases = caselib.load_cases()
        only = os.environ.get("KOR_CASES")
        if only:
            cls.cases = [c for c in cls.cases if only in c["name"]]
        with ThreadPoolExecutor(max_workers=min(8, 2 * len(os.sched_getaffinity(0)))) as pool:
            cls.runs = list(pool.map(run_case, cls.cases))

    def test_lines_and_exit_status(self):
        for case, run in zip(self.cases, self.runs):
            with self.subTest(case["name"]):
                self.assertFalse(run.timed_out, run)
                self.assertEqual(run.lines(), caselib.expected_lines(case), run)
                self.assertEqual(run.exit_code, case["errorlevel"], run)

    @unittest.skipIf(sound_measure is None, "no numpy: the renders are not measured")
    def test_sound(self):
        for case, run in zip(self.cases, self.runs):
            if "sound" in case:
                with self.subTest(case["name"]):
                    self.assertIsNotNone(run.sound, "no render")
                    self.assertEqual(caselib.sound_problems(case, run.sound), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build", default=BUILD)
    options, rest = parser.parse_known_args()
    BUILD = os.path.abspath(options.build)
    unittest.main(argv=[sys.argv[0]] + rest)
