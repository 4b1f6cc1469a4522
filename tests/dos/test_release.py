"""The DOS release as a sysop meets it: scripts/package-dos makes the
archive (twice: the same bytes), its texts are checked as DOS shows them
(KORVAN.DOC in code page 437 with CR LF and at most 79 columns, FILE_ID.DIZ
within 10 lines of 45 characters), then it is unpacked into a fresh DOSBox
C: and used there: INSTALL without a folder refuses, INSTALL C:\\KORVAN
copies the files and prints the AUTOEXEC.BAT lines; a second fresh machine
runs INSTALL and those lines (the FM driver loads), converts a one-block VOC
and a 16-bit stereo WAV with KORVCONV.EXE, and pages through PAGE.BAT with
each player, the converted pages among them. With KORVCFG.EXE in the
archive, the page time it sets is the one the next page keeps."""

import io
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
import zipfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import dosbox  # noqa: E402

BUILD = os.environ.get("KOR_DOS_BUILD", os.path.join(ROOT, "build-dos"))
SHIPPED = ["KORVPLAY.EXE", "KORCPLAY.EXE", "CT-VOICE.DRV", "KORFMDRV.COM", "KORVCONV.EXE", "PAGE.VOC",
           "PAGE.CMF", "FILE_ID.DIZ", "KORVAN.DOC", "INSTALL.BAT", "PAGE.BAT"]
MARKER = "\u25a0 "  # the byte FEh as code page 437 shows it
# A UTF-8 sequence of two to four bytes: text that was never converted.
UTF8_SEQUENCE = re.compile(rb"[\xc2-\xf4][\x80-\xbf]+")


def package(output):
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "package-dos"), "--no-build", "--build", BUILD,
                    "--output", output], check=True, stdout=subprocess.DEVNULL)
    with open(output, "rb") as f:
        return f.read()


def one_block_voc(seconds=3.0, rate_hz=11111):
    """What most tools write: the whole sound in one type 1 block."""
    count = int(seconds * rate_hz)
    samples = bytes(int(128 + 90 * math.sin(2 * math.pi * 500 * i / rate_hz)) for i in range(count))
    version = 0x010A
    header = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, version, (~version + 0x1234) & 0xFFFF)
    block = bytes([1]) + (count + 2).to_bytes(3, "little") + bytes([256 - 1000000 // rate_hz, 0]) + samples
    return header + block + b"\0"


def steady_wav(seconds, rate_hz=44100):
    """A long 16-bit stereo WAV of one steady level, made at once."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate_hz)
        w.writeframes(struct.pack("<hh", 4000, -4000) * int(seconds * rate_hz))
    return out.getvalue()


def stereo_wav(seconds=2.0, rate_hz=44100):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate_hz)
        frames = bytearray()
        for i in range(int(seconds * rate_hz)):
            left = int(12000 * math.sin(2 * math.pi * 440 * i / rate_hz))
            frames += struct.pack("<hh", left, -left)
        w.writeframes(bytes(frames))
    return out.getvalue()


def screen_lines(text):
    lines = (text or "").replace("\r\n", "\n").split("\n")
    while lines and not lines[-1].strip():
        lines.pop()
    return lines


def autoexec_lines(screen):
    """The indented lines INSTALL shows under "Add these lines"."""
    found, taking = [], False
    for line in screen:
        if line.startswith("Add these lines"):
            taking = True
        elif taking and line.startswith("    "):
            found.append(line.strip())
        elif taking and found:
            break
    return found


class DosRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [p for p in SHIPPED[:5] if not os.path.exists(os.path.join(BUILD, p))]
        if missing:
            raise unittest.SkipTest("no DOS build (%s): run scripts/build-dos first" % ", ".join(missing))
        cls.work = tempfile.TemporaryDirectory(prefix="dos-release.")
        cls.addClassCleanup(cls.work.cleanup)  # also when the set-up fails
        work = cls.work.name
        cls.archive = package(os.path.join(work, "first.zip"))
        cls.again = package(os.path.join(work, "second.zip"))
        cls.members = {}
        with zipfile.ZipFile(io.BytesIO(cls.archive)) as z:
            cls.infos = z.infolist()
            for info in cls.infos:
                cls.members[info.filename] = z.read(info)
        unpacked = os.path.join(work, "UNPACK")
        os.mkdir(unpacked)
        for name, data in cls.members.items():
            with open(os.path.join(unpacked, name), "wb") as f:
                f.write(data)
        cls.has_config_tool = "KORVCFG.EXE" in cls.members
        if not cls.has_config_tool:
            print("test_release: KORVCFG.EXE is not in the release; the page time it sets is not tried")
        for name, data in (("BIG.VOC", one_block_voc()), ("TONE.WAV", stereo_wav()), ("LONG.WAV", steady_wav(120))):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        cls.unpacked = unpacked
        with ThreadPoolExecutor(max_workers=2) as pool:
            broken = pool.submit(cls.run_break)
            cls.install = cls.run_install()
            cls.broken = broken.result()
        cls.pages = cls.run_pages(autoexec_lines(cls.install_screen()))

    @classmethod
    def install_screen(cls):
        return screen_lines(cls.install.files.get("INSTALL.TXT"))

    @classmethod
    def run_install(cls):
        """INSTALL without a folder, then with one; both screens kept."""
        post = ["CLS", "C:", "CD \\UNPACK", "CALL INSTALL.BAT", "C:\\SCRDUMP", "COPY C:\\SCREEN.TXT C:\\NOARG.TXT",
                "IF EXIST C:\\KORVAN\\NUL ECHO made>C:\\MADE.TXT", "CLS", "CALL INSTALL.BAT C:\\KORVAN", "C:\\SCRDUMP",
                "COPY C:\\SCREEN.TXT C:\\INSTALL.TXT", "CD \\", "DIR C:\\KORVAN /B >C:\\LIST.TXT"]
        return dosbox.run(os.path.join(cls.unpacked, "KORVCONV.EXE"), args=["-h"], files=[(cls.unpacked, "UNPACK")],
                          post=post, collect=["NOARG.TXT", "MADE.TXT", "INSTALL.TXT", "LIST.TXT"], timeout_s=60)

    @classmethod
    def run_break(cls):
        """Ctrl-Break while KORVCONV converts two minutes of sound."""
        return dosbox.run(os.path.join(cls.unpacked, "KORVCONV.EXE"), args=["LONG.WAV", "LONG.VOC"],
                          files=[(os.path.join(cls.work.name, "LONG.WAV"), "LONG.WAV")], keys=[(0.3, "BREAK")],
                          post=["DIR /B >C:\\LIST.TXT"], collect=["LIST.TXT"], timeout_s=60)

    @classmethod
    def run_pages(cls, autoexec):
        """A fresh machine: INSTALL, the AUTOEXEC.BAT lines, KORVCONV on
        both sounds, then pages through PAGE.BAT, the screen kept after each."""
        work = cls.work.name
        pre = ["C:", "CD \\UNPACK", "CALL INSTALL.BAT C:\\KORVAN", "CD \\"] + autoexec
        post = ["C:\\KORVAN\\KORVCONV C:\\TONE.WAV C:\\TONE.VOC >C:\\CONV2.TXT"]
        pages = [("S1", "C:\\BIG.VOC"), ("S2", "C:\\BIGPAGE.VOC"), ("S3", "C:\\TONE.VOC"),
                 ("S4", "C:\\KORVAN\\PAGE.VOC"), ("S5", "/FM C:\\KORVAN\\PAGE.CMF")]
        if cls.has_config_tool:
            pages.append(("S6", None))
        for screen_name, sound in pages:
            if sound is None:
                post += ["C:\\KORVAN\\KORVCFG TIME 1 >C:\\CFG.TXT"]
                sound = "C:\\TONE.VOC"
            post += ["CLS", "CALL C:\\KORVAN\\PAGE.BAT " + sound, "C:\\SCRDUMP",
                     "COPY C:\\SCREEN.TXT C:\\%s.TXT" % screen_name]
        keys = [dosbox.screen("Playing C:\\KORVAN\\PAGE.VOC"), (0.3, "c"),
                dosbox.screen("Korvan Sound Blaster CMF Player"), (0.5, "s")]
        return dosbox.run(
            os.path.join(cls.unpacked, "KORVCONV.EXE"), args=["C:\\BIG.VOC", "C:\\BIGPAGE.VOC"],
            files=[(cls.unpacked, "UNPACK"), (os.path.join(ROOT, "examples", "bbs"), "BBS"),
                   (os.path.join(work, "BIG.VOC"), "BIG.VOC"), (os.path.join(work, "TONE.WAV"), "TONE.WAV")],
            env={"KOR": "C:\\BBS"}, pre=pre, post=post, keys=keys,
            collect=["CONV2.TXT", "CFG.TXT"] + [name + ".TXT" for name, _ in pages], timeout_s=120)

    # --- the archive and its texts ---------------------------------------------

    def test_packaging_twice_gives_the_same_bytes(self):
        self.assertEqual(self.archive, self.again)

    def test_the_archive_holds_the_release_in_a_fixed_order_and_date(self):
        names = [info.filename for info in self.infos]
        self.assertEqual([n for n in names if n != "KORVCFG.EXE"], SHIPPED)
        self.assertEqual(len({info.date_time for info in self.infos}), 1)
        for info in self.infos:
            self.assertRegex(info.filename, r"^[A-Z0-9_-]{1,8}\.[A-Z]{1,3}$")

    def test_korvan_doc_is_dos_text(self):
        doc = self.members["KORVAN.DOC"]
        self.assertNotIn(b"\r\r", doc)
        self.assertEqual(doc.count(b"\n"), doc.count(b"\r\n"), "every line ends CR LF")
        self.assertEqual(doc.count(b"\r"), doc.count(b"\r\n"), "no CR alone")
        self.assertTrue(doc.endswith(b"\r\n"))
        self.assertIsNone(UTF8_SEQUENCE.search(doc), "UTF-8 bytes in a code page 437 text")
        text = doc.decode("cp437")
        for number, line in enumerate(text.split("\r\n"), 1):
            self.assertLessEqual(len(line), 79, "line %d: %r" % (number, line))
        self.assertIn("\u25a0 Page Timed Out : Exiting at Errorlevel 0", text)  # the marker as FEh
        for topic in ["AUTOEXEC.BAT", "BLASTER", "TASK", "-N", "CONSTANT.KOR", "Init Error.", "Too Big to Play",
                      "KORVCONV", "KORVCFG", "errorlevel"]:
            self.assertIn(topic, text)

    def test_every_player_message_is_in_the_manual(self):
        text = self.members["KORVAN.DOC"].decode("cp437")
        sources = ["vocplay/voice_driver_start.cpp", "vocplay/voc_player.cpp", "vocplay/voice_driver_loader.cpp",
                   "cmfplay/cmf_player.cpp", "cmfplay/cmf_loader.cpp", "core/bbs_config.cpp"]
        for source in sources:
            with open(os.path.join(ROOT, source)) as f:
                code = f.read()
            for message in re.findall(r'(?:Fatal\w*|Print\w*Line|ConfigFailure)\(\s*"([^"]{6,})"', code):
                with self.subTest(message=message):
                    self.assertTrue(message.strip() in text, message)

    def test_file_id_diz_fits_a_file_area(self):
        diz = self.members["FILE_ID.DIZ"].decode("cp437")
        self.assertTrue(diz.endswith("\r\n"))
        lines = diz[:-2].split("\r\n")
        self.assertLessEqual(len(lines), 10)
        for line in lines:
            self.assertLessEqual(len(line), 45, line)
        self.assertIn("KORVAN", lines[0].upper())

    def test_the_page_sound_plays_on_every_card(self):
        voc = self.members["PAGE.VOC"]
        self.assertEqual(voc[:20], b"Creative Voice File\x1a")
        at, kinds = struct.unpack_from("<H", voc, 20)[0], []
        while voc[at] != 0:
            kind, length = voc[at], int.from_bytes(voc[at + 1:at + 4], "little")
            kinds.append(kind)
            self.assertLessEqual(length + 4, 32768)
            if kind == 1:
                self.assertLessEqual(1000000 // (256 - voc[at + 4]), 22050)
                self.assertEqual(voc[at + 5], 0)  # 8-bit PCM
            at += 4 + length
        self.assertEqual(kinds[0], 1)
        self.assertTrue(set(kinds) <= {1, 2}, kinds)
        self.assertEqual(self.members["PAGE.CMF"][:4], b"CTMF")

    # --- INSTALL -------------------------------------------------------------------

    def test_install_without_a_folder_refuses_and_makes_nothing(self):
        noarg = screen_lines(self.install.files["NOARG.TXT"])
        self.assertIn("Usage: INSTALL folder      for example: INSTALL C:\\KORVAN", noarg)
        # the redirection makes the file whatever the test says; only the line counts
        self.assertNotIn("made", self.install.files["MADE.TXT"] or "", "INSTALL made C:\\KORVAN unasked")

    def test_install_copies_the_files_and_prints_the_autoexec_lines(self):
        screen = self.install_screen()
        self.assertIn("The Korvan page players are in C:\\KORVAN.", screen)
        self.assertEqual(autoexec_lines(screen), ["C:\\KORVAN\\KORFMDRV", "SET PATH=%PATH%;C:\\KORVAN"])
        installed = set(self.install.files["LIST.TXT"].split())
        wanted = set(SHIPPED) - {"INSTALL.BAT"} | ({"KORVCFG.EXE"} if self.has_config_tool else set())
        self.assertEqual(installed, wanted)

    # --- converting and paging ----------------------------------------------------

    def page_screen(self, name):
        return screen_lines(self.pages.files.get(name + ".TXT"))

    def test_the_fm_driver_loads_from_the_autoexec_lines(self):
        # C:, CD, INSTALL, CD, then the two lines
        self.assertEqual(self.pages.pre_errorlevels[4], 0, self.pages)
        self.assertEqual(len(self.pages.pre_errorlevels), 6)

    def test_korvconv_makes_pages_of_a_one_block_voc_and_a_stereo_wav(self):
        self.assertEqual(self.pages.errorlevel, 0, self.pages)
        self.assertRegex(self.pages.stdout,
                         r"^KORVCONV: C:\\BIGPAGE\.VOC: 3\.00 s, 8-bit mono at 11111 Hz, 2 blocks\n$")
        self.assertRegex(self.pages.files["CONV2.TXT"],
                         r"^KORVCONV: C:\\TONE\.VOC: 2\.00 s, 8-bit mono at 21739 Hz, 2 blocks\r\n$")
        big = self.page_screen("S1")
        self.assertIn(MARKER + "Critical Error : Too Big to Play", big)
        self.assertEqual(big[-1], "The page could not be played.")
        for name, sound in (("S2", "C:\\BIGPAGE.VOC"), ("S3", "C:\\TONE.VOC")):
            with self.subTest(sound):
                screen = self.page_screen(name)
                self.assertIn(MARKER + "Playing " + sound, screen)
                self.assertEqual(screen[-2:], [MARKER + "Page Completed : Exiting at Errorlevel 0", "No answer."])

    def test_ctrl_break_stops_korvconv_and_leaves_nothing_behind(self):
        self.assertEqual(self.broken.errorlevel, 255, self.broken)
        self.assertEqual(self.broken.stdout, "^C\n")
        left = set(self.broken.files["LIST.TXT"].split())
        self.assertNotIn("LONG.VOC", left)
        self.assertEqual([name for name in left if name.endswith(".$$$")], [])
        self.assertIn("LONG.WAV", left)

    def test_page_bat_branches_on_each_players_answer(self):
        voc = self.page_screen("S4")
        self.assertEqual(voc[-2:], [MARKER + "Chat Request : Exiting at Errorlevel 3", "The sysop wants to chat."])
        cmf = self.page_screen("S5")
        self.assertIn(MARKER + "Korvan Sound Blaster CMF Player V1.02", cmf)
        self.assertEqual(cmf[-2:], [MARKER + "Sysop No More Pages : Exiting at Errorlevel 2", "No more pages today."])

    def test_the_page_time_the_tool_sets_is_the_one_the_next_page_keeps(self):
        if not self.has_config_tool:
            self.skipTest("KORVCFG.EXE is not in the release")
        # the tool's run comes right before the last page's CLS
        self.assertEqual(self.pages.post_errorlevels[-5], 0, self.pages.files["CFG.TXT"])
        screen = self.page_screen("S6")
        self.assertIn(MARKER + "Playing C:\\TONE.VOC", screen)  # a 2-second page, cut at 1
        self.assertEqual(screen[-2:], [MARKER + "Page Timed Out : Exiting at Errorlevel 0", "No answer."])


if __name__ == "__main__":
    unittest.main()
