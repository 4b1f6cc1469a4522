"""The DOS platform layer in DOSBox, through DOSPLAT.EXE (built by
scripts/build-dos): each case runs one service and compares what it
answered with what DOS holds."""

import os
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("KOR_DOS_BUILD", os.path.join(ROOT, "build-dos"))
PROBE = os.path.join(BUILD, "DOSPLAT.EXE")

DATA = b"0123456789abcdefGHIJ"
READY = dosbox.screen("Ready")

# name: (arguments, run() options, lines expected in stdout or on the
# screen (in this order, among others), errorlevel)
CASES = {
    "words at blanks and tabs, as typed": (
        ["args", "one", " Two\t-n7", "  c:\\bbs\\"],
        {},
        ["count=5", "arg=[args]", "arg=[one]", "arg=[Two]", "arg=[-n7]", "arg=[c:\\bbs\\]"],
        0,
    ),
    "no arguments": ([], {}, [], 0),
    "environment by upper-cased name": (["env", "kor"], {"env": {"KOR": "c:\\bbs"}}, ["value=[c:\\bbs]"], 0),
    "environment: a longer name is no match": (["env", "KO"], {"env": {"KOR": "x"}}, ["value=[]"], 0),
    "environment: unset is empty": (["env", "TASK"], {}, ["value=[]"], 0),
    "current directory at the root": (["cwd"], {}, ["cwd=[C:\\]"], 0),
    "current directory below it": (["cwd"], {"pre": ["MD WORK", "CD WORK"]}, ["cwd=[C:\\WORK]"], 0),
    "INT 21h by vector and by DosCall": (
        ["drive"],
        {},
        ["interrupt_ax=1902", "interrupt_carry=0", "dos_call=0", "dos_call_ax=1902"],
        0,
    ),
    "find first: a file": (["find", "DATA.BIN"], {"data": True}, ["find=0", "attributes_error=0"], 0),
    "find first: a directory counts": (["find", "SUB"], {"pre": ["MD SUB"]}, ["find=0", "attributes_error=0"], 0),
    "find first: no such file": (["find", "NONE.TXT"], {}, ["attributes_error=2"], 0),
    "find first: no such directory": (["find", "NODIR\\X.TXT"], {}, ["find=3"], 0),
    "open, read, length, close": (
        ["read", "DATA.BIN"],
        {"data": True},
        ["open=0", "read=0", "got=16", "bytes=[0123456789abcdef]", "seek=0", "length=20", "close=0", "close_again=6"],
        0,
    ),
    "open: no such file": (["read", "NONE.BIN"], {}, ["open=2"], 0),
    "memory: a block and the largest free one": (
        ["alloc", "4096"],
        {},
        ["alloc=0", "segment_nonzero=1", "max=8"],
        0,
    ),
    "memory: more than there is": (["alloc", "65000"], {}, ["alloc=8", "segment_nonzero=0", "max=8"], 0),
    "far heap: two stream buffers and no third": (
        ["farheap"],
        {},
        ["first=1", "second=1", "third=0", "third_null=1", "offsets_below_16=1", "apart=32776",
         "last_byte_of_first=5A", "first_byte_of_second=A5", "again=1", "again_is_first=1"],
        0,
    ),
    "wait of 500 ms": (["wait", "500"], {}, [], 0),
    "vector of INT 21h": (["vector", "21"], {}, [], 0),
    "errorlevel": (["exit", "77"], {}, [], 77),
    "BIOS output": (["bios"], {}, ["bios line"], 0),
    "keys: letter and extended key": (
        ["keys", "3"],
        {"keys": [READY, (0, "a"), (0.1, 0x4100)]},
        ["Ready", "key=61", "key=0", "key=41"],
        0,
    ),
    "keys: Ctrl-C ends with the check on": (
        ["keys", "3"],
        {"keys": [READY, (0, "a"), (0.1, "\x03"), (0.2, "b")]},
        ["Ready", "key=61", "^C"],
        255,
    ),
    "keys: Ctrl-Break ends with the check on": (
        ["keys", "3"],
        {"keys": [READY, (0.1, "BREAK")]},
        ["Ready", "^C"],
        255,
    ),
    "keys: Ctrl-C and Ctrl-Break are keys with the check off": (
        ["keys", "4", "off"],
        {"keys": [READY, (0, "\x03"), (0.1, "BREAK"), (0.2, "z")]},
        ["Ready", "key=3", "key=0", "key=0", "key=7A"],
        0,
    ),
}


def run_case(name, tmp):
    args, options, _, _ = CASES[name]
    options = dict(options)
    files = [PROBE]
    if options.pop("data", False):
        data = os.path.join(tmp, "data.bin")
        with open(data, "wb") as f:
            f.write(DATA)
        files.append((data, "DATA.BIN"))
    return dosbox.run(PROBE, args=args, files=files[1:], timeout_s=30, **options)


class PlatformTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(PROBE):
            raise unittest.SkipTest("no DOS build: run scripts/build-dos first")
        cls.tmp = tempfile.TemporaryDirectory()
        with ThreadPoolExecutor(max_workers=min(8, 2 * len(os.sched_getaffinity(0)))) as pool:
            futures = {name: pool.submit(run_case, name, cls.tmp.name) for name in CASES}
            cls.runs = {name: f.result() for name, f in futures.items()}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_cases(self):
        for name, (_, _, lines, errorlevel) in CASES.items():
            with self.subTest(name):
                run = self.runs[name]
                self.assertEqual(run.errorlevel, errorlevel, run)
                shown = [line for line in run.stdout.split("\n") + run.screen if line]
                at = 0
                for line in lines:
                    self.assertIn(line, shown[at:], run)
                    at = shown.index(line, at) + 1

    def test_wait_takes_half_a_second(self):
        ticks = int(self.runs["wait of 500 ms"].stdout.split("ticks=")[1].split()[0])
        self.assertIn(ticks, range(8, 11))

    def test_largest_block_shrinks_by_the_block_taken(self):
        out = self.runs["memory: a block and the largest free one"].stdout
        largest = int(out.split("largest=")[1].split()[0])
        none_taken = int(self.runs["memory: more than there is"].stdout.split("largest=")[1].split()[0])
        self.assertEqual(none_taken - largest, 4097)  # the block and its header

    def test_vector_is_a_real_handler(self):
        out = self.runs["vector of INT 21h"].stdout
        self.assertNotIn("segment=0\n", out)


if __name__ == "__main__":
    dosbox.main()
