"""The Debian package as a sysop gets it: scripts/package-deb builds it from
a release build of its own, it is unpacked into a temporary root (never
installed on the machine), every file is checked for its place and form,
and the unpacked programs set the page time and page from there.

    python3 tests/e2e/package_test.py [--build BUILD_DIR] [unittest options]

The release build lives in BUILD_DIR/package-test/ and is kept, so a
second run builds only what changed.
"""

import argparse
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build")

PROGRAMS = ["korcplay", "korvcfg", "korvconv", "korvplay"]
MANUALS = ["korcplay.1.gz", "korvcfg.1.gz", "korvconv.1.gz", "korvplay.1.gz"]


def elf_sections(path):
    """The section names of an ELF file."""
    out = subprocess.run(["readelf", "-SW", path], capture_output=True, text=True, check=True)
    return {line.split("]", 1)[1].split()[0] for line in out.stdout.splitlines() if "] ." in line}


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = os.path.join(BUILD, "package-test")
        cls.out = tempfile.mkdtemp(prefix="korvan-deb-")
        env = dict(os.environ, PACKAGE_BUILD_DIR=os.path.join(work, "release"),
                   KOR_DOS_BUILD=os.path.join(work, "dos"), JOBS=os.environ.get("JOBS", "2"))
        run = subprocess.run([os.path.join(ROOT, "scripts", "package-deb"), "--output-dir", cls.out],
                             cwd=ROOT, env=env, capture_output=True, text=True, timeout=900)
        cls.log = run.stdout + run.stderr
        cls.returncode = run.returncode
        debs = [name for name in os.listdir(cls.out) if name.endswith(".deb")]
        cls.deb = os.path.join(cls.out, debs[0]) if len(debs) == 1 else None
        cls.root = os.path.join(cls.out, "root")
        if cls.deb:
            subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.with_dos = os.access(os.path.join(ROOT, "scripts", "package-dos"), os.X_OK)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.returncode, 0, self.log)
        self.assertIsNotNone(self.deb, self.log)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def test_the_name_and_the_control_fields(self):
        version = subprocess.run(["dpkg-parsechangelog", "-l", os.path.join(ROOT, "packaging", "changelog"),
                                  "-S", "Version"], capture_output=True, text=True, check=True).stdout.strip()
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "korvan-pager_%s_%s.deb" % (version, arch))
        fields = subprocess.run(["dpkg-deb", "-f", self.deb], capture_output=True, text=True,
                                check=True).stdout
        self.assertIn("Package: korvan-pager\n", fields)
        depends = [line for line in fields.splitlines() if line.startswith("Depends: ")]
        self.assertEqual(len(depends), 1, fields)
        for library in ("libc6", "libsdl2-2.0-0", "libadplug"):
            self.assertIn(library, depends[0])
        self.assertIn("lintian reports no error", self.log)

    def test_every_file_in_its_place_and_nothing_else(self):
        expected = {"usr/bin/" + name for name in PROGRAMS}
        expected |= {"usr/share/man/man1/" + name for name in MANUALS}
        expected |= {
            "usr/lib/korvan-pager/CT-VOICE.DRV",
            "usr/share/doc/korvan-pager/copyright",
            "usr/share/doc/korvan-pager/changelog.Debian.gz",
            "usr/share/korvan-pager/bbs/CONFIG.KOR",
            "usr/share/korvan-pager/bbs/CONSTANT.KOR",
            "usr/share/korvan-pager/sounds/chime.voc",
            "usr/share/korvan-pager/sounds/page.cmf",
        }
        found = set()
        for folder, _, files in os.walk(self.root):
            for name in files:
                found.add(os.path.relpath(os.path.join(folder, name), self.root))
        dos = {name for name in found if name.startswith("usr/share/korvan-pager/dos/")}
        if self.with_dos:
            self.assertEqual(len(dos), 1, found)
            self.assertRegex(dos.pop(), r"/KORVAN\d+\.ZIP$")
        else:
            self.assertEqual(dos, set())
            self.assertIn("holds no DOS release", self.log)
        self.assertEqual(found - {n for n in found if n.startswith("usr/share/korvan-pager/dos/")},
                         expected)

    def test_programs_stripped_texts_compressed_the_debian_way(self):
        for name in PROGRAMS:
            program = self.path("usr", "bin", name)
            self.assertTrue(os.access(program, os.X_OK), name)
            sections = elf_sections(program)
            self.assertNotIn(".symtab", sections, name)
            self.assertNotIn(".debug_info", sections, name)
            self.assertNotIn(".comment", sections, name)
        for name in ["usr/share/man/man1/" + m for m in MANUALS] + [
                "usr/share/doc/korvan-pager/changelog.Debian.gz"]:
            with open(self.path(name), "rb") as f:
                header = f.read(10)
            # gzip -9n: no name, no time stamp, best compression.
            self.assertEqual(header[:2], b"\x1f\x8b", name)
            self.assertEqual(header[3] & 0x08, 0, name)
            self.assertEqual(struct.unpack("<I", header[4:8])[0], 0, name)
            self.assertEqual(header[8], 2, name)
            gzip.decompress(open(self.path(name), "rb").read())
        if shutil.which("man"):
            for name in MANUALS:
                shown = subprocess.run(["man", "--warnings", "-l", self.path("usr/share/man/man1", name)],
                                       env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"),
                                       capture_output=True, text=True)
                self.assertEqual((shown.returncode, shown.stderr), (0, ""), name)
                self.assertIn("NAME", shown.stdout, name)
        with open(self.path("usr/share/doc/korvan-pager/copyright")) as f:
            self.assertTrue(f.readline().startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"))
        self.assertEqual(os.path.getsize(self.path("usr/share/korvan-pager/bbs/CONFIG.KOR")), 6144)

    def run_unpacked(self, program, args, kor, cwd, extra_env=None):
        env = {"KOR": kor, "LC_ALL": "C", "SDL_AUDIODRIVER": "dummy",
               # Only the programs' own directory is on PATH: korvplay
               # finds CT-VOICE.DRV in ../lib/korvan-pager beside it.
               "PATH": self.path("usr", "bin")}
        env.update(extra_env or {})
        return subprocess.run([self.path("usr", "bin", program)] + args, env=env, cwd=cwd,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def test_the_unpacked_programs_set_the_time_and_page(self):
        work = tempfile.mkdtemp(prefix="korvan-page-")
        try:
            bbs = os.path.join(work, "bbs")
            shutil.copytree(self.path("usr/share/korvan-pager/bbs"), bbs)
            sounds = self.path("usr/share/korvan-pager/sounds")
            shown = self.run_unpacked("korvcfg", [], bbs, work)
            self.assertEqual(shown.returncode, 0, shown.stdout)
            self.assertIn(b"Page time    : 30 seconds\r\n", shown.stdout)

            # The chime lasts longer than a second: with a page time of 1
            # the page times out, as the tool set it.
            set_time = self.run_unpacked("korvcfg", ["time", "1"], bbs, work)
            self.assertEqual(set_time.returncode, 0, set_time.stdout)
            timed = self.run_unpacked("korvplay", [os.path.join(sounds, "chime.voc")], bbs, work)
            self.assertEqual(timed.returncode, 0, timed.stdout)
            self.assertTrue(timed.stdout.endswith(b"\xfe Page Timed Out : Exiting at Errorlevel 0\r\n"),
                            timed.stdout)

            self.run_unpacked("korvcfg", ["time", "30"], bbs, work)
            raw = os.path.join(work, "voc.raw")
            voc = self.run_unpacked("korvplay", [os.path.join(sounds, "chime.voc")], bbs, work,
                                    {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw,
                                     "SDL_DISKAUDIODELAY": "0"})
            self.assertTrue(voc.stdout.endswith(b"\xfe Page Completed : Exiting at Errorlevel 0\r\n"),
                            voc.stdout)
            raw_cmf = os.path.join(work, "cmf.raw")
            cmf = self.run_unpacked("korcplay", [os.path.join(sounds, "page.cmf")], bbs, work,
                                    {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": raw_cmf,
                                     "SDL_DISKAUDIODELAY": "0"})
            self.assertEqual(cmf.returncode, 0, cmf.stdout)
            self.assertTrue(cmf.stdout.endswith(b"\xfe Tune/Timer Expired : Exiting at Errorlevel 0\r\n"),
                            cmf.stdout)
            for name in (raw, raw_cmf):
                with open(name, "rb") as f:
                    samples = f.read()
                self.assertGreater(len(samples), 44100 * 4, name)
                self.assertTrue(any(samples), name + " is silent")
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build", default=BUILD)
    known, rest = parser.parse_known_args()
    BUILD = os.path.abspath(known.build)
    unittest.main(argv=[sys.argv[0]] + rest)
