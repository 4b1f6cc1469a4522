"""KORVCFG.EXE in DOSBox: on an empty BBS directory it makes CONFIG.KOR and
CONSTANT.KOR (page time 30), sets the page time to 2 seconds through DOS
(create, write, close, delete, rename), and the KORVPLAY page that follows
times out after those 2 seconds instead of playing its 20-second tone to
the end; a CONFIG.KOR short of its record is refused and left as it was."""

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
import inputs  # noqa: E402
import test_page_cases as shared  # noqa: E402

TOOL = os.path.join(shared.BUILD, "KORVCFG.EXE")
M = caselib.MARKER


def page_after_setting_the_time():
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "PAGE"))
        os.makedirs(os.path.join(tmp, "DRIVERS"))
        with open(os.path.join(tmp, "PAGE", "PAGE.VOC"), "wb") as f:
            f.write(inputs.make("tone-20s.voc"))
        shutil.copy(shared.voice_driver(), os.path.join(tmp, "DRIVERS", "CT-VOICE.DRV"))
        files = [TOOL, (os.path.join(tmp, "PAGE"), "PAGE"), (os.path.join(tmp, "DRIVERS"), "DRIVERS")]
        return dosbox.run(
            os.path.join(shared.BUILD, "KORVPLAY.EXE"), args=["PAGE.VOC"], files=files,
            env={"KOR": "C:\\BBS", "PATH": "C:\\DRIVERS;Z:\\"},
            pre=["MD C:\\BBS", "C:\\KORVCFG CREATE >C:\\MADE.TXT", "C:\\KORVCFG TIME 2 >C:\\SET.TXT",
                 "C:\\KORVCFG >C:\\SHOW.TXT", "DIR C:\\BBS >C:\\DIR.TXT", "CD \\PAGE"],
            collect=["MADE.TXT", "SET.TXT", "SHOW.TXT", "DIR.TXT"], timeout_s=60)


def refuse_a_short_record():
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "BBS"))
        with open(os.path.join(tmp, "BBS", "CONFIG.KOR"), "wb") as f:
            f.write(b"\x1e" * 100)
        with open(os.path.join(tmp, "BBS", "CONSTANT.KOR"), "wb") as f:
            f.write(b"\0" * 512)
        return dosbox.run(
            TOOL, args=["TIME", "5"], files=[(os.path.join(tmp, "BBS"), "BBS")], env={"KOR": "C:\\BBS"},
            post=["C:\\KORVCFG >C:\\SHOW.TXT", "DIR C:\\BBS >C:\\DIR.TXT"],
            collect=["SHOW.TXT", "DIR.TXT"], timeout_s=60)


def lines(text):
    return [line.rstrip() for line in (text or "").replace("\r", "").split("\n") if line.strip()]


class KorvcfgOnDos(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in (TOOL, os.path.join(shared.BUILD, "KORVPLAY.EXE")):
            if not os.path.exists(program):
                raise unittest.SkipTest("no DOS build: run scripts/build-dos first")
        with ThreadPoolExecutor(max_workers=2) as pool:
            page = pool.submit(page_after_setting_the_time)
            refused = pool.submit(refuse_a_short_record)
            cls.page, cls.refused = page.result(), refused.result()

    def test_the_page_after_time_obeys_it(self):
        run = self.page
        self.assertEqual(run.pre_errorlevels[1:4], [0, 0, 0], run)
        self.assertEqual(lines(run.files["MADE.TXT"]),
                         ["Made C:\\BBS\\CONFIG.KOR, page time 30 seconds", "Made C:\\BBS\\CONSTANT.KOR"])
        self.assertEqual(lines(run.files["SET.TXT"]),
                         ["Page time in C:\\BBS\\CONFIG.KOR set to 2 seconds (was 30)"])
        self.assertIn("Page time    : 2 seconds", lines(run.files["SHOW.TXT"]))
        self.assertIn("Players      : start with these settings", lines(run.files["SHOW.TXT"]))
        listing = " ".join(lines(run.files["DIR.TXT"]))
        self.assertRegex(listing, r"CONFIG +KOR +6,?144")
        self.assertRegex(listing, r"CONSTANT +KOR +512")
        self.assertNotIn("$$$", listing)
        self.assertEqual(shared.shown_lines(run)[-2:],
                         [M + "Playing PAGE.VOC", M + "Page Timed Out : Exiting at Errorlevel 0"], run)
        self.assertEqual(run.errorlevel, 0, run)

    def test_a_short_record_is_refused_and_left_as_it_was(self):
        run = self.refused
        self.assertEqual(run.errorlevel, 1, run)
        self.assertEqual(lines(run.stdout),
                         ["C:\\BBS\\CONFIG.KOR is 100 bytes, not a whole 6144-byte record: left unchanged"])
        self.assertEqual(run.post_errorlevels[0], 1, run)
        self.assertIn("Players      : stop with \"Runtime error 100\" (a file short of its record)",
                      lines(run.files["SHOW.TXT"]))
        listing = " ".join(lines(run.files["DIR.TXT"]))
        self.assertRegex(listing, r"CONFIG +KOR +100 ")
        self.assertNotIn("$$$", listing)


if __name__ == "__main__":
    unittest.main()
