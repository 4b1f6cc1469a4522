"""KORVCONV.EXE in DOSBox where DOS itself decides: an output that is the
input by another name (a second drive on the same folder, a path through
another folder, also in a folder that holds files of the rename probe's
names) is refused and the input stays whole; a device (NUL, CON, LPT1,
PRN, NUL with an extension, and AUX, COM1 or LPT1.VOC where the emulator
has no such device) is refused as a device, as output and as input,
without waiting on it; a name with a wildcard is no file; a WAV whose
rate field says 1 Hz is refused as the Linux korvconv refuses it; and
every line it prints fits 79 columns, a long path's too."""

import io
import os
import sys
import tempfile
import unittest
import wave
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import dosbox  # noqa: E402

BUILD = os.environ.get("KOR_DOS_BUILD", os.path.join(ROOT, "build-dos"))
PROGRAM = os.path.join(BUILD, "KORVCONV.EXE")
COLUMNS = 79


def wav_bytes(rate_hz, frames=11025, bits=8):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(bits // 8)
        w.setframerate(rate_hz)
        w.writeframes(bytes(128 + (i % 40) for i in range(frames * bits // 8)))
    return out.getvalue()


def slow_wav():
    """A WAV whose rate field says 1 Hz (and bytes a second to match)."""
    data = bytearray(wav_bytes(11025, frames=400))
    data[24:28] = (1).to_bytes(4, "little")
    data[28:32] = (1).to_bytes(4, "little")
    return bytes(data)


def lines_of(text):
    return (text or "").replace("\r\n", "\n").split("\n")[:-1]


def messages_of(lines):
    """The lines with each message's continuation lines (indented past
    "KORVCONV: ") joined to it again."""
    messages = []
    for line in lines:
        if messages and line.startswith(" " * len("KORVCONV: ")):
            messages[-1] += " " + line.strip()
        else:
            messages.append(line)
    return messages


class KorvconvOnDos(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(PROGRAM):
            raise unittest.SkipTest("no %s (scripts/build-dos makes it)" % PROGRAM)
        cls.work = tempfile.TemporaryDirectory(prefix="korvconv-dos.")
        cls.wav = wav_bytes(11025)
        for name, data in (("IN.WAV", cls.wav), ("SLOW.WAV", slow_wav())):
            with open(os.path.join(cls.work.name, name), "wb") as f:
                f.write(data)
        with ThreadPoolExecutor(max_workers=3) as pool:
            aliases = pool.submit(cls.run_aliases)
            devices = pool.submit(cls.run_devices)
            lines = pool.submit(cls.run_lines)
            cls.aliases, cls.devices, cls.lines = aliases.result(), devices.result(), lines.result()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def session(cls, commands, collect=(), pre=()):
        """Runs KORVCONV -h first, then each of commands with its output
        in C<n>.TXT; the errorlevels come back in order."""
        post = ["%s >C:\\C%d.TXT" % (command, n) for n, command in enumerate(commands)]
        post += ["DIR /B C:\\ >C:\\LIST.TXT", "DIR /B C:\\SUB >C:\\SUBLIST.TXT"]
        names = ["C%d.TXT" % n for n in range(len(commands))] + ["LIST.TXT", "SUBLIST.TXT"] + list(collect)
        files = [(os.path.join(cls.work.name, "IN.WAV"), "IN.WAV"),
                 (os.path.join(cls.work.name, "SLOW.WAV"), "SLOW.WAV"),
                 (os.path.join(cls.work.name, "IN.WAV"), "SUB\\KEEP.WAV"),
                 (os.path.join(cls.work.name, "IN.WAV"), "FULL\\KEEP.WAV")]
        # A folder already holding files of the rename probe's first names.
        files += [(os.path.join(cls.work.name, "SLOW.WAV"), "FULL\\KORVSAM%d.$$$" % n) for n in range(10)]
        files += [(os.path.join(cls.work.name, "SLOW.WAV"), "FULL\\KORVS00%d.$$$" % n) for n in range(10)]
        return dosbox.run(PROGRAM, args=["-h"], files=files, pre=pre, post=post, collect=names, timeout_s=90)

    # The second drive: DOSBox runs in the folder above C:'s, c.
    ALIASES = [
        ("-f C:\\IN.WAV D:\\IN.WAV", 1, ["cannot convert C:\\IN.WAV: the output would write over the input"]),
        ("-f C:\\IN.WAV D:\\SUB\\..\\in.wav", 1,
         ["cannot convert C:\\IN.WAV: the output would write over the input"]),
        ("-f D:\\IN.WAV C:\\SUB\\..\\IN.WAV", 1,
         ["cannot convert D:\\IN.WAV: the output would write over the input"]),
        ("-f C:\\SUB\\KEEP.WAV D:\\SUB\\KEEP.WAV", 1,
         ["cannot convert C:\\SUB\\KEEP.WAV: the output would write over the input"]),
        ("-f C:\\FULL\\KEEP.WAV D:\\FULL\\KEEP.WAV", 1,
         ["cannot convert C:\\FULL\\KEEP.WAV: the output would write over the input"]),
        # A folder is no file: never renamed to see, refused as a folder.
        ("-f C:\\IN.WAV D:\\SUB", 1, ["cannot write D:\\SUB: it is a folder"]),
        # Two files of the same name in two folders are two files.
        ("C:\\IN.WAV D:\\SUB\\IN.WAV", 0, ["D:\\SUB\\IN.WAV: 1.00 s, 8-bit mono at 10989 Hz, 1 block"]),
        ("-f C:\\SUB\\IN.WAV C:\\OUT.VOC", 0, ["C:\\OUT.VOC: 1.00 s, 8-bit mono at 10989 Hz, 1 block"]),
        ("-f D:\\IN.WAV D:\\OUT.VOC", 0, ["D:\\OUT.VOC: 1.00 s, 8-bit mono at 10989 Hz, 1 block"]),
    ]

    @classmethod
    def run_aliases(cls):
        return cls.session(["C:\\KORVCONV " + words for words, _, _ in cls.ALIASES],
                           collect=["IN.WAV", "FULL\\KEEP.WAV"],
                           pre=["MOUNT D c"])

    DEVICES = [
        ("C:\\IN.WAV NUL", 1, ["cannot write NUL: it is a device, not a file"]),
        ("-f C:\\IN.WAV NUL", 1, ["cannot write NUL: it is a device, not a file"]),
        ("C:\\IN.WAV CON", 1, ["cannot write CON: it is a device, not a file"]),
        ("C:\\IN.WAV LPT1", 1, ["cannot write LPT1: it is a device, not a file"]),
        ("C:\\IN.WAV PRN", 1, ["cannot write PRN: it is a device, not a file"]),
        ("C:\\IN.WAV C:\\SUB\\NUL.VOC", 1, ["cannot write C:\\SUB\\NUL.VOC: it is a device, not a file"]),
        # DOS's own device names, also where the emulator has no such
        # device (it would make a file of that name).
        ("C:\\IN.WAV AUX", 1, ["cannot write AUX: it is a device, not a file"]),
        ("C:\\IN.WAV COM1", 1, ["cannot write COM1: it is a device, not a file"]),
        ("C:\\IN.WAV LPT1.VOC", 1, ["cannot write LPT1.VOC: it is a device, not a file"]),
        # A wildcard names no one file; the emulator would make one of it.
        ("-f C:\\IN.WAV C:\\IN?.WAV", 1, ["cannot write C:\\IN?.WAV: * and ? stand for many files, not one"]),
        # An input that is a device would be read from the keyboard or
        # the printer port: refused before a byte is read.
        ("CON C:\\OUT.VOC", 1, ["cannot read CON: it is a device, not a file"]),
        ("NUL C:\\OUT.VOC", 1, ["cannot read NUL: it is a device, not a file"]),
        ("C:\\SUB C:\\OUT.VOC", 1, ["cannot read C:\\SUB: it is a folder"]),
        ("C:\\SLOW.WAV C:\\SLOW.VOC", 1,
         ["cannot convert C:\\SLOW.WAV: a rate of 1 Hz is too far from the page's 4000 Hz"]),
    ]

    @classmethod
    def run_devices(cls):
        return cls.session(["C:\\KORVCONV " + words for words, _, _ in cls.DEVICES])

    LONG_FOLDER = "C:\\SOUNDS\\DOORBELL\\EVENING\\QUIET\\SYSOPS\\OWN"

    @classmethod
    def run_lines(cls):
        folder = cls.LONG_FOLDER
        made = ["MD " + folder[: i] for i in range(len(folder)) if folder[i] == "\\" and i > 2] + ["MD " + folder]
        commands = ["C:\\KORVCONV -c 2 -r 44100 C:\\IN.WAV %s\\PAGESND.VOC" % folder,
                    "C:\\KORVCONV C:\\IN.WAV %s\\PAGESND.VOC" % folder,
                    "C:\\KORVCONV -r 30000 C:\\IN.WAV C:\\FAST.VOC",
                    "C:\\KORVCONV -x C:\\IN.WAV C:\\FAST.VOC"]
        return cls.session(made + commands)

    def outcome(self, run, index):
        return run.post_errorlevels[index], messages_of(lines_of(run.files["C%d.TXT" % index]))

    def check_table(self, run, table):
        for index, (words, errorlevel, lines) in enumerate(table):
            with self.subTest(words):
                self.assertEqual(self.outcome(run, index), (errorlevel, ["KORVCONV: " + line for line in lines]))

    def test_an_output_that_is_the_input_by_another_name_is_refused(self):
        self.check_table(self.aliases, self.ALIASES)
        self.assertEqual(self.aliases.files["IN.WAV"], self.wav.decode("cp437"), "the input is whole")
        self.assertEqual(self.aliases.files["FULL\\KEEP.WAV"], self.wav.decode("cp437"), "the input is whole")

    def test_nothing_is_left_of_the_checks(self):
        for run in (self.aliases, self.devices):
            with self.subTest(run=run.files["C0.TXT"]):
                left = run.files["LIST.TXT"].split() + run.files["SUBLIST.TXT"].split()
                self.assertEqual([name for name in left if name.endswith(".$$$")], [])
                self.assertNotIn("SLOW.VOC", left)
        self.assertIn("IN.WAV", self.aliases.files["SUBLIST.TXT"].split())

    def test_a_device_is_refused_as_a_device(self):
        self.check_table(self.devices, self.DEVICES)
        for name in ("OUT.VOC", "AUX", "COM1", "LPT1.VOC", "IN?.WAV"):
            self.assertNotIn(name, self.devices.files["LIST.TXT"].split())

    def test_every_line_fits_79_columns(self):
        printed = []
        for run in (self.aliases, self.devices, self.lines):
            printed += lines_of(run.stdout)
            printed += [line for name, text in run.files.items() if name.startswith("C") for line in lines_of(text)]
        self.assertTrue(any(line.startswith("Usage: KORVCONV") for line in printed))
        for line in printed:
            self.assertLessEqual(len(line), COLUMNS, line)

    def test_a_long_line_goes_on_indented_between_words(self):
        made = len([c for c in self.LONG_FOLDER[3:] if c == "\\"]) + 1
        lines = lines_of(self.lines.files["C%d.TXT" % made])
        self.assertEqual(self.lines.post_errorlevels[made], 0, lines)
        self.assertEqual(lines[0], "KORVCONV: note: stereo above 22,050 Hz plays natively on an SB16 only")
        self.assertGreater(len(lines), 2, "the summary of a long path takes two lines")
        for line in lines[2:]:
            self.assertRegex(line, r"^ {10}\S", "indented as far as the message")
        self.assertEqual(messages_of(lines)[1], "KORVCONV: %s\\PAGESND.VOC: 1.00 s, 8-bit stereo at 44100 Hz, "
                         "3 blocks" % self.LONG_FOLDER)
        self.assertEqual(self.outcome(self.lines, made + 1),
                         (1, ["KORVCONV: cannot write %s\\PAGESND.VOC: it exists (-f replaces it)"
                              % self.LONG_FOLDER]))
        self.assertEqual(self.outcome(self.lines, made + 2),
                         (0, ["KORVCONV: note: 8-bit mono above 22,050 Hz needs an SB 2.0 (DSP 2.01) or later",
                              "KORVCONV: C:\\FAST.VOC: 1.00 s, 8-bit mono at 30303 Hz, 1 block"]))
        self.assertEqual(self.outcome(self.lines, made + 3),
                         (2, ["KORVCONV: unknown option -x", "Try 'KORVCONV -h'."]))


if __name__ == "__main__":
    unittest.main()
