"""The DOS release as a sysop meets it: scripts/package-dos makes the
archive (twice: the same bytes), its texts are checked as DOS shows them
(KORVAN.DOC in code page 437 with CR LF and at most 79 columns, FILE_ID.DIZ
within 10 lines of 45 characters, the licence the same in LICENSE,
LICENSE.TXT, KORVAN.DOC and the Debian copyright), then it is unpacked
into a fresh DOSBox C: and used there.

INSTALL.EXE: without a folder it shows how to call it; outside the
unpacked archive, into the current folder (by any spelling) and into a
drive's root it refuses and makes nothing; into the BBS's own folder it
keeps the sysop's PAGE.VOC and PAGE.BAT, leaves FILE_ID.DIZ alone and
replaces an old player; a second install keeps the sysop's own page sound;
a trailing backslash, two new levels and forward slashes are taken;
started by its path from an installation (no INSTALL.EXE there) it
refuses rather than copy that installation; KORVCFG there reads a KOR
written with forward slashes as the players do. On a floppy image that
fills part way, a fresh install and an upgrade over an old one each name
every file that did not go in and end with errorlevel 1, and no file in
the folder is short: each is the archive's or the old one, whole. Folder
names that are no DOS names (a device, a wildcard, too long) are refused,
a Ctrl-Break while it copies leaves no INSTALL.$$$ behind, and its own
folder by a second drive letter is refused with every file kept.

A second fresh machine runs INSTALL and the AUTOEXEC.BAT lines it printed
(the FM driver loads), converts a one-block VOC and a 16-bit stereo WAV
with KORVCONV.EXE, and pages through PAGE.BAT with each player, the
converted pages among them, and with the IRQ, port and node after the
sound. With KORVCFG.EXE in the archive, the page time it sets is the one
the next page keeps."""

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
SHIPPED = ["KORVPLAY.EXE", "KORCPLAY.EXE", "CT-VOICE.DRV", "KORFMDRV.COM", "KORVCONV.EXE", "INSTALL.EXE",
           "PAGE.VOC", "PAGE.CMF", "FILE_ID.DIZ", "KORVAN.DOC", "LICENSE.TXT", "PAGE.BAT"]
# What INSTALL puts in the folder; it leaves these in the archive's.
NOT_INSTALLED = {"INSTALL.EXE", "FILE_ID.DIZ", "LICENSE.TXT"}
# The sysop's files INSTALL keeps where they are.
SYSOP_FILES = ["PAGE.VOC", "PAGE.CMF", "PAGE.BAT"]
KEPT_LINE = "Kept the %s that was there; the archive's own stays in this folder."
# A 1.44 MB floppy: 2,847 clusters of 512 bytes, a root of 224 entries.
FLOPPY_SECTORS = 2880
FLOPPY_FREE_BYTES = 2847 * 512
CLUSTER_BYTES = 512
# 61 characters: two more than a PATH line of 79 columns takes.
LONG_FOLDER = "C:\\" + "AAAAAAAA\\" * 6 + "BBBB"
MARKER = "\u25a0 "  # the byte FEh as code page 437 shows it
# A UTF-8 sequence of two to four bytes: text that was never converted.
UTF8_SEQUENCE = re.compile(rb"[\xc2-\xf4][\x80-\xbf]+")
PAGE_LENGTH_OFFSET = 2892  # the page time's byte in CONFIG.KOR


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


def as_bytes(text):
    """A collected file's bytes (the runner hands them back as code page 437)."""
    return None if text is None else text.encode("cp437")


def on_clusters(size):
    return -(-size // CLUSTER_BYTES) * CLUSTER_BYTES


def blank_floppy(path):
    """A freshly formatted 1.44 MB FAT12 floppy image, for imgmount."""
    boot = bytearray(512)
    boot[0:11] = b"\xeb\x3c\x90KORVTEST"
    # bytes a sector, sectors a cluster, reserved, FATs, root entries,
    # sectors, media, sectors a FAT, a track, heads, hidden, large sectors
    struct.pack_into("<HBHBHHBHHHII", boot, 11, 512, 1, 1, 2, 224, FLOPPY_SECTORS, 0xF0, 9, 18, 2, 0, 0)
    boot[38] = 0x29
    boot[43:62] = b"NO NAME    FAT12   "
    boot[510:512] = b"\x55\xaa"
    image = bytearray(FLOPPY_SECTORS * 512)
    image[0:512] = boot
    for fat in range(2):
        at = 512 * (1 + 9 * fat)
        image[at:at + 3] = b"\xf0\xff\xff"
    with open(path, "wb") as f:
        f.write(image)


def dir_names(text):
    return set((text or "").split())


class Steps:
    """DOS command lines for a run's post list, each with a tag for its
    errorlevel."""

    def __init__(self):
        self.commands, self.tags = [], {}

    def add(self, command, tag=None):
        if tag:
            self.tags[tag] = len(self.commands)
        self.commands.append(command)

    def errorlevel(self, run, tag):
        return run.post_errorlevels[self.tags[tag]]


class Licence(unittest.TestCase):
    """The one licence, word for word wherever it is given."""

    def test_the_debian_copyright_holds_the_licence_of_the_repository(self):
        with open(os.path.join(ROOT, "LICENSE")) as f:
            licence = f.read().split("\n")
        with open(os.path.join(ROOT, "packaging", "copyright")) as f:
            copyright_text = f.read()
        self.assertEqual(licence[0], "MIT License")
        holder = re.fullmatch(r"Copyright \(c\) (2026-\d{4}) (The Korvan BBS page player developers)", licence[2])
        self.assertIsNotNone(holder, licence[2])
        self.assertIn("\nCopyright: %s %s\n" % holder.groups(), copyright_text)
        body = copyright_text.split("\nLicense: MIT\n")[-1].rstrip("\n").split("\n")
        self.assertEqual([line[1:] if line != " ." else "" for line in body], licence[4:-1])
        for text in (copyright_text, open(os.path.join(ROOT, "packaging", "changelog")).read()):
            self.assertNotRegex(text.lower(), r"placeholder|\.example\b|@example\.")


class DosRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [p for p in SHIPPED[:6] if not os.path.exists(os.path.join(BUILD, p))]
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
        cls.installed = [name for name in cls.members if name not in NOT_INSTALLED]
        with ThreadPoolExecutor(max_workers=4) as pool:
            broken = pool.submit(cls.run_break)
            disks = pool.submit(cls.run_full_disks)
            install_broken = pool.submit(cls.run_install_break)
            alias = pool.submit(cls.run_alias)
            cls.install = cls.run_install()
            cls.broken = broken.result()
            cls.disks = disks.result()
            cls.install_broken = install_broken.result()
            cls.alias = alias.result()
        cls.pages = cls.run_pages(autoexec_lines(cls.install_output("FIRST")))

    @classmethod
    def install_output(cls, tag, run=None):
        return screen_lines((run or cls.install).files.get(tag + ".TXT"))

    @classmethod
    def run_install(cls):
        """INSTALL outside the archive's folder, then in it: no folder, the
        folders it refuses, the BBS's own folder, C:\\KORVAN twice (the
        sysop's page sound put there between), a trailing backslash, two new
        levels. Each one's lines and errorlevel kept."""
        work = cls.work.name
        bbs = os.path.join(work, "SYSOPBBS")
        os.mkdir(bbs)
        for name, data in cls.sysop_bbs_files().items():
            with open(os.path.join(bbs, name), "wb") as f:
                f.write(data)
        with open(os.path.join(work, "MINE.VOC"), "wb") as f:
            f.write(cls.sysop_page_sound())
        steps = Steps()
        steps.add("IF EXIST C:\\KORVAN\\NUL ECHO made>C:\\MADE.TXT")
        steps.add("CD \\UNPACK")
        for tag, folder in (("NOARG", ""), ("DOT", "."), ("SELF", "C:\\UNPACK\\"), ("TDOT", "c:\\unpack."),
                            ("ROOT", "C:\\"), ("INWAY", "C:\\MINE.VOC\\SUB"), ("DEVICE", "CON"),
                            ("WILD", "C:\\K*"), ("LONG", LONG_FOLDER), ("BBS", "C:\\BBS"), ("FIRST", "C:\\KORVAN")):
            steps.add("INSTALL %s >C:\\%s.TXT" % (folder, tag), tag)
        steps.add("COPY C:\\MINE.VOC C:\\KORVAN\\PAGE.VOC >NUL")
        for tag, folder in (("AGAIN", "C:\\KORVAN"), ("TRAIL", "C:\\TRAIL\\"), ("LEVELS", "C:\\NEW\\SUB"),
                            ("SLASH", "c:/slash//sub/")):
            steps.add("INSTALL %s >C:\\%s.TXT" % (folder, tag), tag)
        # started by its path from the installation, which has no INSTALL.EXE
        steps.add("CD \\KORVAN")
        steps.add("C:\\UNPACK\\INSTALL C:\\FROMOLD >C:\\FROMOLD.TXT", "FROMOLD")
        steps.add("IF EXIST C:\\FROMOLD\\NUL ECHO made>C:\\MADEOLD.TXT")
        # the players' KOR by forward slashes, from a folder other than the root
        steps.add("SET KOR=C:/BBS/")
        steps.add("C:\\KORVAN\\KORVCFG >C:\\KORSLASH.TXT", "KORSLASH")
        steps.add("SET KOR=")
        listings = {"LSROOT": "C:\\", "LSUNPACK": "C:\\UNPACK", "LSBBS": "C:\\BBS", "LSKORVAN": "C:\\KORVAN",
                    "LSTRAIL": "C:\\TRAIL", "LSLEVELS": "C:\\NEW\\SUB", "LSSLASH": "C:\\SLASH\\SUB"}
        for tag, folder in listings.items():
            steps.add("DIR %s /B >C:\\%s.TXT" % (folder, tag))
        collect = ["MADE.TXT", "MADEOLD.TXT"] + [tag + ".TXT" for tag in list(steps.tags) + list(listings)]
        collect += ["BBS\\" + name for name in list(cls.sysop_bbs_files()) + ["PAGE.CMF"]]
        collect += ["KORVAN\\PAGE.VOC"] + ["NEW\\SUB\\" + name for name in cls.installed]
        run = dosbox.run(os.path.join(cls.unpacked, "INSTALL.EXE"), args=["C:\\KORVAN"],
                         files=[(cls.unpacked, "UNPACK"), (bbs, "BBS"), (os.path.join(work, "MINE.VOC"), "MINE.VOC")],
                         post=steps.commands, collect=collect, timeout_s=60)
        run.steps = steps
        return run

    @staticmethod
    def sysop_bbs_files():
        """The BBS's own folder before INSTALL: its page batch file, page
        sound and file description, and a player of an older release."""
        return {"PAGE.BAT": b"@ECHO OFF\r\nREM the BBS's own page batch file\r\nKORVPLAY C:\\BBS\\PAGE.VOC\r\n",
                "PAGE.VOC": DosRelease.sysop_page_sound(), "FILE_ID.DIZ": b"The BBS's own archive description\r\n",
                "KORVPLAY.EXE": b"MZ an older player " * 40}

    @staticmethod
    def sysop_page_sound():
        """A page sound of the sysop's own: 797 bytes, as KORVCONV writes one."""
        return one_block_voc(seconds=0.068)[:797]

    @classmethod
    def run_full_disks(cls):
        """Two floppies that fill part way: E: fresh with room for about half
        of the release; F: holding an installation of an older release (each
        file other bytes, half as long) with 8 KB left."""
        work = cls.work.name
        old = os.path.join(work, "OLD")
        os.mkdir(old)
        old_bytes = {}
        for name, data in cls.members.items():
            old_bytes[name] = (b"old %s " % name.encode()) * (len(data) // (2 * (len(name) + 5)) + 1)
            with open(os.path.join(old, name), "wb") as f:
                f.write(old_bytes[name])
        directory = CLUSTER_BYTES  # the KORVAN folder's own cluster
        release_bytes = sum(on_clusters(len(cls.members[name])) for name in cls.installed) + directory
        old_install_bytes = sum(on_clusters(len(old_bytes[name])) for name in cls.installed) + directory
        # the room each disk has before anything is installed
        # E: fills in the middle of the file that crosses half the release
        # in INSTALL's order, never near the end of one: DOSBox 0.74's FAT images take a write on
        # a disk with no cluster left and cross-link it, which real DOS
        # refuses, and the image's own bookkeeping may differ by a cluster.
        with open(os.path.join(ROOT, "install", "installer.cpp")) as f:
            order = re.findall(r'\{"([A-Z0-9.$-]+)", InstallRule::', f.read())
        filled = directory
        for name in [name for name in order if name in cls.installed]:
            size = on_clusters(len(cls.members[name]))
            if filled + size > release_bytes // 2:
                break
            filled += size
        room = {"E": filled + on_clusters(size // 2), "F": old_install_bytes + 8192}
        files = [(cls.unpacked, "UNPACK"), (old, "OLD")]
        steps = Steps()
        for drive in "EF":
            image = os.path.join(work, "DISK%s.IMG" % drive)
            blank_floppy(image)
            filler = os.path.join(work, "FILL%s.BIN" % drive)
            with open(filler, "wb") as f:
                f.write(b"\xf6" * (FLOPPY_FREE_BYTES - room[drive]))
            files.append(filler)
            steps.add('imgmount %s "%s" -t floppy' % (drive.lower(), image), "MOUNT" + drive)
            steps.add("COPY C:\\FILL%s.BIN %s:\\ >NUL" % (drive, drive), "FILL" + drive)
        steps.add("CD \\OLD")
        steps.add("C:\\UNPACK\\INSTALL F:\\KORVAN >C:\\OLDINST.TXT", "OLDINST")
        steps.add("DIR F:\\ >C:\\FREEF.TXT")
        steps.add("CD \\UNPACK")
        steps.add("INSTALL E:\\KORVAN >C:\\FRESH.TXT", "FRESH")
        steps.add("INSTALL F:\\KORVAN >C:\\UPGRADE.TXT", "UPGRADE")
        collect = ["OLDINST.TXT", "FREEF.TXT", "FRESH.TXT", "UPGRADE.TXT"]
        for drive in "EF":
            steps.add("MD C:\\OUT%s" % drive)
            steps.add("COPY %s:\\KORVAN\\*.* C:\\OUT%s >NUL" % (drive, drive))
            steps.add("DIR %s:\\KORVAN /B >C:\\LS%s.TXT" % (drive, drive))
            collect += ["LS%s.TXT" % drive] + ["OUT%s\\%s" % (drive, name) for name in cls.installed]
        run = dosbox.run(os.path.join(cls.unpacked, "INSTALL.EXE"), files=files, post=steps.commands,
                         collect=collect, timeout_s=90)
        run.steps, run.old_bytes = steps, old_bytes
        return run

    @classmethod
    def run_break(cls):
        """Ctrl-Break while KORVCONV converts two minutes of sound."""
        return dosbox.run(os.path.join(cls.unpacked, "KORVCONV.EXE"), args=["LONG.WAV", "LONG.VOC"],
                          files=[(os.path.join(cls.work.name, "LONG.WAV"), "LONG.WAV")], keys=[(0.3, "BREAK")],
                          post=["DIR /B >C:\\LIST.TXT"], collect=["LIST.TXT"], timeout_s=60)

    @classmethod
    def run_install_break(cls):
        """Ctrl-Break while INSTALL copies, on a machine slow enough (300
        cycles) for the first files to take longer than the key's 0.3 s."""
        collect = ["LIST.TXT"] + ["KORVAN\\" + name for name in cls.installed]
        return dosbox.run(os.path.join(cls.unpacked, "INSTALL.EXE"), args=["C:\\KORVAN"],
                          files=[(cls.unpacked, "UNPACK")], pre=["CD \\UNPACK"], keys=[(0.3, "BREAK")],
                          conf={"cpu": {"cycles": "fixed 300"}}, post=["DIR C:\\KORVAN /B >C:\\LIST.TXT"],
                          collect=collect, timeout_s=60)

    @classmethod
    def run_alias(cls):
        """INSTALL into its own folder by a second drive letter: D: is C:'s
        host folder mounted again (DOSBox runs in the folder that holds c/),
        so D:\\UNPACK is C:\\UNPACK by another name."""
        collect = ["LIST.TXT"] + ["UNPACK\\" + name for name in cls.members]
        return dosbox.run(os.path.join(cls.unpacked, "INSTALL.EXE"), args=["D:\\UNPACK"],
                          files=[(cls.unpacked, "UNPACK")], pre=["mount d c", "CD \\UNPACK"],
                          post=["DIR C:\\UNPACK /B >C:\\LIST.TXT"], collect=collect, timeout_s=60,
                          emulator="dosbox")

    @classmethod
    def run_pages(cls, autoexec):
        """A fresh machine: INSTALL, the AUTOEXEC.BAT lines, KORVCONV on
        both sounds, then pages through PAGE.BAT, the screen kept after each.
        S7 and S8 page node 2 of a BBS that has only node 2's CONFIG.2 (page
        time 1 s): a player that never got -N2 would stop at the missing
        CONFIG.KOR."""
        work = cls.work.name
        node2 = os.path.join(work, "NODE2BBS")
        os.mkdir(node2)
        with open(os.path.join(ROOT, "examples", "bbs", "CONFIG.KOR"), "rb") as f:
            config = bytearray(f.read())
        config[PAGE_LENGTH_OFFSET] = 1
        with open(os.path.join(node2, "CONFIG.2"), "wb") as f:
            f.write(config)
        with open(os.path.join(ROOT, "examples", "bbs", "CONSTANT.KOR"), "rb") as f, \
                open(os.path.join(node2, "CONSTANT.KOR"), "wb") as out:
            out.write(f.read())
        pre = ["C:", "CD \\UNPACK", "INSTALL C:\\KORVAN", "CD \\"] + autoexec
        post = ["C:\\KORVAN\\KORVCONV C:\\TONE.WAV C:\\TONE.VOC >C:\\CONV2.TXT"]
        pages = [("S1", "C:\\BIG.VOC"), ("S2", "C:\\BIGPAGE.VOC"), ("S3", "C:\\TONE.VOC"),
                 ("S4", "C:\\KORVAN\\PAGE.VOC"), ("S5", "/FM C:\\KORVAN\\PAGE.CMF"),
                 ("S7", "C:\\KORVAN\\PAGE.VOC 7 $220 -N2"), ("S8", "/fm C:\\KORVAN\\PAGE.CMF -N2")]
        if cls.has_config_tool:
            pages.append(("S6", None))  # last: it changes CONFIG.KOR
        for screen_name, sound in pages:
            post.append("SET KOR=" + ("C:\\NODE2" if sound and "-N2" in sound else "C:\\BBS"))
            if sound is None:
                post += ["C:\\KORVAN\\KORVCFG TIME 1 >C:\\CFG.TXT"]
                sound = "C:\\TONE.VOC"
            post += ["CLS", "CALL C:\\KORVAN\\PAGE.BAT " + sound, "C:\\SCRDUMP",
                     "COPY C:\\SCREEN.TXT C:\\%s.TXT" % screen_name]
        keys = [dosbox.screen("Playing C:\\KORVAN\\PAGE.VOC"), (0.3, "c"),
                dosbox.screen("Korvan Sound Blaster CMF Player"), (0.5, "s")]
        return dosbox.run(
            os.path.join(cls.unpacked, "KORVCONV.EXE"), args=["C:\\BIG.VOC", "C:\\BIGPAGE.VOC"],
            files=[(cls.unpacked, "UNPACK"), (os.path.join(ROOT, "examples", "bbs"), "BBS"), (node2, "NODE2"),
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

    def test_the_licence_goes_with_the_archive_and_its_manual(self):
        with open(os.path.join(ROOT, "LICENSE")) as f:
            licence = f.read()
        self.assertEqual(self.members["LICENSE.TXT"], licence.replace("\n", "\r\n").encode("cp437"))
        doc = self.members["KORVAN.DOC"].decode("cp437")
        self.assertIn(licence.rstrip("\n").replace("\n", "\r\n"), doc)
        self.assertIn("14. VERSION HISTORY", doc)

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
        # what a file area lists is all a caller sees before the download
        self.assertIn("MIT licence", diz)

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

    def install_lines(self, tag, run=None):
        return self.install_output(tag, run)

    def install_errorlevel(self, tag, run=None):
        run = run or self.install
        return run.steps.errorlevel(run, tag)

    def test_install_refuses_what_it_cannot_do_and_makes_nothing(self):
        bad_name = ["Each level takes up to 8 characters, a dot and up to 3 more, none of",
                    '" * + , / : ; < = > ? [ ] | or a blank, and is no device such as CON.']
        usage = ["Usage: INSTALL folder      for example: INSTALL C:\\KORVAN",
                 "Copies the page players into the folder (made if it is not there)."]
        self.assertEqual(screen_lines(self.install.stdout),
                         ["INSTALL: KORVPLAY.EXE is not in this folder.",
                          "Run INSTALL in the folder the archive was unpacked into."])
        self.assertEqual(self.install.errorlevel, 1)
        # the redirection makes the file whatever the test says; only the line counts
        self.assertNotIn("made", self.install.files["MADE.TXT"] or "", "INSTALL made C:\\KORVAN outside the archive")
        cases = [
            ("NOARG", 2, usage),
            ("DOT", 1, ["INSTALL: C:\\UNPACK is the current folder, where the archive was unpacked.",
                        "Name the folder the players are to live in, for example: INSTALL C:\\KORVAN"]),
            ("SELF", 1, ["INSTALL: C:\\UNPACK is the current folder, where the archive was unpacked.",
                         "Name the folder the players are to live in, for example: INSTALL C:\\KORVAN"]),
            ("TDOT", 1, ["INSTALL: C:\\UNPACK is the current folder, where the archive was unpacked.",
                         "Name the folder the players are to live in, for example: INSTALL C:\\KORVAN"]),
            ("ROOT", 1, ["INSTALL: C:\\ is the root of a drive; the players want a folder of",
                         "their own, for example: INSTALL C:\\KORVAN"]),
            ("INWAY", 1, ["INSTALL: C:\\MINE.VOC is a file, not a folder."]),
            ("DEVICE", 1, ["INSTALL: C:\\UNPACK\\CON is not a DOS folder name."] + bad_name),
            ("WILD", 1, ["INSTALL: C:\\K* is not a DOS folder name."] + bad_name),
            ("LONG", 1, ["INSTALL:", "    " + LONG_FOLDER, "is too long a folder:",
                         "at most 59 characters, for its PATH line to fit the screen."]),
        ]
        for tag, errorlevel, lines in cases:
            with self.subTest(tag):
                self.assertEqual(self.install_lines(tag), lines)
                self.assertEqual(self.install_errorlevel(tag), errorlevel)
        self.assertEqual(dir_names(self.install.files["LSUNPACK.TXT"]), set(self.members))
        self.assertFalse(dir_names(self.install.files["LSROOT.TXT"]) & (set(self.installed) | {"K*", "AAAAAAAA"}))

    def assert_installed(self, tag, folder, kept=()):
        lines = self.install_lines(tag)
        self.assertEqual(self.install_errorlevel(tag), 0, lines)
        self.assertEqual(lines[:len(kept)], [KEPT_LINE % name for name in kept])
        self.assertEqual(lines[len(kept)], "The Korvan page players are in %s." % folder)
        self.assertEqual(autoexec_lines(lines), [folder + "\\KORFMDRV", "SET PATH=%PATH%;" + folder])

    def test_install_into_the_bbs_folder_keeps_the_sysops_files_and_upgrades_the_player(self):
        self.assert_installed("BBS", "C:\\BBS", kept=["PAGE.VOC", "PAGE.BAT"])
        for name, data in self.sysop_bbs_files().items():
            if name != "KORVPLAY.EXE":
                self.assertEqual(as_bytes(self.install.files["BBS\\" + name]), data, name)
        self.assertEqual(as_bytes(self.install.files["BBS\\KORVPLAY.EXE"]), self.members["KORVPLAY.EXE"])
        self.assertEqual(as_bytes(self.install.files["BBS\\PAGE.CMF"]), self.members["PAGE.CMF"])
        self.assertEqual(dir_names(self.install.files["LSBBS.TXT"]), set(self.installed) | {"FILE_ID.DIZ"})

    def test_a_second_install_keeps_the_sysops_own_page_sound(self):
        self.assert_installed("FIRST", "C:\\KORVAN")
        self.assert_installed("AGAIN", "C:\\KORVAN", kept=SYSOP_FILES)
        self.assertEqual(as_bytes(self.install.files["KORVAN\\PAGE.VOC"]), self.sysop_page_sound())
        self.assertEqual(dir_names(self.install.files["LSKORVAN.TXT"]), set(self.installed))

    def test_a_trailing_backslash_and_two_new_levels_are_taken(self):
        self.assert_installed("TRAIL", "C:\\TRAIL")
        self.assertEqual(dir_names(self.install.files["LSTRAIL.TXT"]), set(self.installed))
        self.assert_installed("LEVELS", "C:\\NEW\\SUB")
        for name in self.installed:
            self.assertEqual(as_bytes(self.install.files["NEW\\SUB\\" + name]), self.members[name], name)

    def test_forward_slashes_are_taken_as_dos_takes_them(self):
        self.assert_installed("SLASH", "C:\\SLASH\\SUB")
        self.assertEqual(dir_names(self.install.files["LSSLASH.TXT"]), set(self.installed))

    def test_the_players_take_a_kor_written_with_forward_slashes(self):
        self.assertEqual(self.install_lines("KORSLASH")[0], "System path  : C:\\BBS\\  (KOR=C:/BBS/)")

    def test_started_from_an_installation_it_refuses_to_install_that_one(self):
        self.assertEqual(self.install_lines("FROMOLD"), ["INSTALL: INSTALL.EXE is not in this folder.",
                                                         "Run INSTALL in the folder the archive was unpacked into."])
        self.assertEqual(self.install_errorlevel("FROMOLD"), 1)
        self.assertNotIn("made", self.install.files["MADEOLD.TXT"] or "", "INSTALL made C:\\FROMOLD")

    def full_disk_outcome(self, tag, drive):
        """{file: "new" or "old"} as the folder holds it, checked whole, and
        the files INSTALL named as not installed."""
        run = self.disks
        lines = self.install_lines(tag, run)
        self.assertEqual(self.install_errorlevel(tag, run), 1, lines)
        named = {}
        for line in lines:
            found = re.fullmatch(r"INSTALL: (\S+) not installed: the disk is full \((\d+) of (\d+) bytes\)\.", line)
            if found:
                name, copied, size = found.group(1), int(found.group(2)), int(found.group(3))
                self.assertEqual(size, len(self.members[name]), line)
                self.assertLess(copied, size, line)
                named[name] = line
        self.assertEqual(lines[-2:], ["INSTALL failed: %d %s not installed (see above)." % (
            len(named), "file is" if len(named) == 1 else "files are"),
            "Free some room on the disk and run INSTALL again."])
        present = dir_names(run.files["LS%s.TXT" % drive])
        self.assertNotIn("INSTALL.$$$", present)
        held = {}
        for name in self.installed:
            data = as_bytes(run.files["OUT%s\\%s" % (drive, name)])
            if data == self.members[name]:
                held[name] = "new"
            elif data == run.old_bytes[name]:
                held[name] = "old"
            else:
                held[name] = None if data is None else "short"
        return held, named, lines

    def test_a_fresh_install_on_a_disk_that_fills_names_each_file_left_out(self):
        held, named, lines = self.full_disk_outcome("FRESH", "E")
        self.assertNotIn("short", held.values(), held)
        self.assertEqual({name for name, kind in held.items() if kind is None}, set(named), lines)
        self.assertTrue(named and len(named) < len(self.installed), held)

    def test_an_upgrade_on_a_full_disk_keeps_each_old_file_that_finds_no_room(self):
        self.assertEqual(self.disks.steps.errorlevel(self.disks, "OLDINST"), 0, self.disks.files["OLDINST.TXT"])
        held, named, lines = self.full_disk_outcome("UPGRADE", "F")
        for name in SYSOP_FILES:
            self.assertEqual(held[name], "old", name)
            self.assertIn(KEPT_LINE % name, lines)
        upgraded = {name: kind for name, kind in held.items() if name not in SYSOP_FILES}
        self.assertEqual({name for name, kind in upgraded.items() if kind == "old"}, set(named), lines)
        self.assertEqual({kind for kind in upgraded.values()}, {"new", "old"}, upgraded)

    # --- converting and paging ----------------------------------------------------

    def page_screen(self, name):
        return screen_lines(self.pages.files.get(name + ".TXT"))

    def test_the_fm_driver_loads_from_the_autoexec_lines(self):
        # C:, CD, INSTALL, CD, then the two lines
        self.assertEqual(self.pages.pre_errorlevels[2], 0, self.pages)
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

    def test_its_own_folder_by_another_drive_letter_is_refused_and_loses_nothing(self):
        run = self.alias
        self.assertEqual(run.pre_errorlevels[0], 0, run.log)
        self.assertEqual(screen_lines(run.stdout),
                         ["INSTALL: D:\\UNPACK is the current folder, where the archive was unpacked.",
                          "Name the folder the players are to live in, for example: INSTALL C:\\KORVAN"])
        self.assertEqual(run.errorlevel, 1)
        self.assertEqual(dir_names(run.files["LIST.TXT"]), set(self.members))
        for name, data in self.members.items():
            self.assertEqual(as_bytes(run.files["UNPACK\\" + name]), data, name)

    def test_ctrl_break_stops_install_and_leaves_no_temporary_file(self):
        run = self.install_broken
        self.assertEqual(run.errorlevel, 255, run)
        self.assertEqual(run.stdout, "^C\n")
        present = dir_names(run.files["LIST.TXT"])
        self.assertNotIn("INSTALL.$$$", present)
        self.assertLess(len(present), len(self.installed), "the break came after the install")
        for name in present:
            self.assertEqual(as_bytes(run.files["KORVAN\\" + name]), self.members[name], name)

    def test_page_bat_hands_on_the_irq_port_and_node(self):
        voc = self.page_screen("S7")
        for line in ["Playing C:\\KORVAN\\PAGE.VOC", "Sound Blaster IRQ=7", "Sound Blaster HEX=544"]:
            self.assertIn(MARKER + line, voc)
        self.assertEqual(voc[-2:], [MARKER + "Page Timed Out : Exiting at Errorlevel 0", "No answer."])
        cmf = self.page_screen("S8")
        self.assertEqual(cmf[-2:], [MARKER + "Tune/Timer Expired : Exiting at Errorlevel 0", "No answer."])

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
