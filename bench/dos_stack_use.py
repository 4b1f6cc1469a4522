#!/usr/bin/env python3
"""How much of its stack each DOS program uses: the high-water mark over
every run of the shared page cases and the DOS-only cases, interrupts that
ran on the program's stack included. Needs a measuring build, whose
programs paint their stack at start and print "Stack used: N bytes" at
every end (those lines make the suites' own checks fail; this script
judges nothing and only collects them):

    BUILD_DOS_DIR=build-dos-stack scripts/build-dos -DKOR_DOS_STACK_PROBE=ON
    KOR_DOS_BUILD=build-dos-stack python3 bench/dos_stack_use.py

For each program: the most and the least stack any run used, the number
of runs, and the stack the program has (from its map file).
"""

import contextlib
import io
import os
import re
import sys
import threading
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
import dosbox  # noqa: E402

BUILD_DOS = os.environ.get("KOR_DOS_BUILD", os.path.join(ROOT, "build-dos"))
SUITES = ("test_page_cases", "test_dos_only")
USED = re.compile(r"Stack used: (\d+) bytes")


def stack_size(program):
    """The stack the linker gave the program, from its map file."""
    try:
        with open(os.path.join(BUILD_DOS, program + ".map")) as f:
            found = re.search(r"(0x[0-9a-f]+)\s+__stack_size = 0x", f.read())
    except OSError:
        return None
    return int(found.group(1), 16) if found else None


def main():
    if not os.path.exists(os.path.join(BUILD_DOS, "KORCPLAY.EXE")):
        print("cannot measure: no measuring build in %s (see this script's help)" % BUILD_DOS)
        return 1
    os.environ["KOR_DOS_BUILD"] = BUILD_DOS
    seen = {}
    lock = threading.Lock()
    plain_run = dosbox.run

    def run(program, args=(), *rest, **options):
        result = plain_run(program, args, *rest, **options)
        texts = [result.stdout or "", result.screen_text()] + [text or "" for text in result.files.values()]
        name = os.path.basename(str(program)).upper()
        with lock:
            for used in USED.findall("\n".join(texts)):
                seen.setdefault(name, []).append(int(used))
        return result

    dosbox.run = run
    sys.path.insert(0, os.path.join(ROOT, "tests", "cases"))
    for suite in SUITES:
        module = __import__(suite)
        tests = unittest.defaultTestLoader.loadTestsFromModule(module)
        with contextlib.redirect_stderr(io.StringIO()), contextlib.redirect_stdout(io.StringIO()):
            unittest.TextTestRunner(stream=io.StringIO(), verbosity=0).run(tests)
    if not seen:
        print("no run reported its stack: is %s a measuring build?" % BUILD_DOS)
        return 1
    for name in sorted(seen):
        size = stack_size(name)
        have = "" if size is None else ", stack %d bytes: %d to spare" % (size, size - max(seen[name]))
        print("%-14s used at most %5d bytes, at least %5d, over %3d runs%s"
              % (name, max(seen[name]), min(seen[name]), len(seen[name]), have))
    return 0


if __name__ == "__main__":
    sys.exit(main())
