"""The manuals held to the DOS build: every line KORVAN.DOC, README.md and
the manual pages quote is checked against the texts of KORVPLAY.EXE,
KORCPLAY.EXE, KORFMDRV.COM and the others as built (tests/docs/quoted_lines.py
says how), and every figure against the build: the programs' memory blocks
from their .EXE headers, and what KORFMDRV keeps resident from what it
prints when it installs in DOSBox. Those runs' lines (an install, a second
load) count as lines KORFMDRV prints, with their errorlevels, and so do the
lines of the DOS-only cases (test_dos_only.py) as the players'."""

import os
import re
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "docs"))
import dosbox  # noqa: E402
import quoted_lines  # noqa: E402
import test_dos_only  # noqa: E402

BUILD = os.environ.get("KOR_DOS_BUILD", os.path.join(ROOT, "build-dos"))
DRIVER = os.path.join(BUILD, "KORFMDRV.COM")


class ManualsQuoteTheDosBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(DRIVER):
            raise unittest.SkipTest("no DOS build (KORFMDRV.COM): run scripts/build-dos first")
        with ThreadPoolExecutor(max_workers=2) as pool:
            installed = pool.submit(dosbox.run, DRIVER, timeout_s=30)
            again = pool.submit(dosbox.run, DRIVER, files=[(DRIVER, "FIRST.COM")], pre=["C:\\FIRST"],
                                timeout_s=30)
            cls.installed, cls.again = installed.result(), again.result()

    def test_every_quote_is_printed_and_every_figure_is_the_builds(self):
        self.assertEqual(self.installed.errorlevel, 0, self.installed)
        self.assertEqual(self.again.errorlevel, 1, self.again)
        stays = re.search(r"installed at vector [0-9A-F]{2}h, (\d+) bytes resident", self.installed.stdout)
        self.assertIsNotNone(stays, self.installed.stdout)
        lines = {"KORFMDRV": [(line, run.errorlevel) for run in (self.installed, self.again)
                              for line in run.stdout.splitlines()]}
        # the DOS-only cases' lines, which that suite holds to the players'
        for case in test_dos_only.CASES.values():
            program, shown, errorlevel = case[0], case[7], case[8]
            lines.setdefault(program.upper(), []).extend((line, errorlevel) for line in shown if line)
        problems, summary = quoted_lines.check_manuals(dosbox.LINUX_BUILD, BUILD,
                                                       measured={"KORFMDRV resident": int(stays.group(1))},
                                                       lines=lines)
        self.assertEqual(problems, [], "\n" + "\n".join(problems))
        print("test_manuals: checked %s" % summary, file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
