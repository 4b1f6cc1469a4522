#!/usr/bin/env python3
"""The least free conventional memory with which a page plays on DOS, as a
sysop would find it with a memory eater before the BBS starts the player:
KORCPLAY with a 1 KB and a 20 KB tune (through KORFMDRV), KORVPLAY with a
short VOC (through our CT-VOICE.DRV). For each, HOLDMEM.COM (tests/dos/
tools) leaves exactly P paragraphs free behind the loaded program, and P is
bisected to the least with which the page still ends as it should. The
figure is the largest free block DOS must have before the player starts:
the program's own block (PSP, image and the memory its .EXE header asks
for) and its memory control block, plus P; the copy of the environment DOS
makes for the program comes on top (its size is the environment's).

Needs build-dos/ (scripts/build-dos; $KOR_DOS_BUILD elsewhere) and DOSBox.
Exits nonzero, saying why, when it cannot measure.

    python3 bench/dos_least_memory.py
"""

import os
import struct
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
import dosbox  # noqa: E402
import test_fm_driver as fm  # noqa: E402

BUILD_DOS = os.environ.get("KOR_DOS_BUILD", os.path.join(ROOT, "build-dos"))
HOLDMEM = os.path.join(ROOT, "tests", "dos", "tools", "holdmem.asm")


def exe_paragraphs(path):
    """What DOS gives the program at load: PSP, image, minalloc."""
    with open(path, "rb") as f:
        header = f.read(32)
    last, pages, _, header_paras, minalloc = struct.unpack("<HHHHH", header[2:12])
    image = pages * 512 - (512 - last if last else 0) - header_paras * 16
    return 16 + (image + 15) // 16 + minalloc


def cmf_of_size(size_bytes):
    """A short tune, with a text meta event that brings it to size_bytes."""
    events = [(0, fm.note_on(69)), (10, fm.note_off(69))]
    for pad in range(size_bytes, -1, -1):
        meta = [0xFF, 0x01] + list(fm.var_length(pad)) + [0x20] * pad
        data = fm.cmf_file(events + [(0, meta), (0, fm.END_OF_TRACK)], [fm.SINE])
        if len(data) == size_bytes:
            return data
    raise ValueError("no tune of %d bytes" % size_bytes)


def voc_file(seconds=0.2, rate_hz=8000):
    samples = bytes(128 + int(60 * ((n // 9) % 2 * 2 - 1)) for n in range(int(seconds * rate_hz)))
    block = bytes([1]) + struct.pack("<I", len(samples) + 2)[:3] + bytes([256 - 1000000 // rate_hz, 0]) + samples
    return b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, 0x1129) + block + b"\x00"


def main():
    needed = [os.path.join(BUILD_DOS, n) for n in ("KORCPLAY.EXE", "KORVPLAY.EXE", "KORFMDRV.COM", "CT-VOICE.DRV")]
    missing = [p for p in needed if not os.path.exists(p)]
    if missing:
        print("cannot measure: not built (scripts/build-dos): " + ", ".join(missing))
        return 1
    holdmem = dosbox.assemble(HOLDMEM)
    with tempfile.TemporaryDirectory() as tmp:
        files = [(p, os.path.basename(p)) for p in needed]
        for name, data in (("CONFIG.KOR", bytes(6144)), ("CONSTANT.KOR", bytes(512))):
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
            files.append((os.path.join(tmp, name), "BBS\\" + name))
        pages = []
        for label, name, data in (("1 KB", "T1K.CMF", cmf_of_size(1024)), ("20 KB", "T20K.CMF", cmf_of_size(20 * 1024))):
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
            files.append((os.path.join(tmp, name), name))
            pages.append(("KORCPLAY, %s tune (%d bytes)" % (label, len(data)), "KORCPLAY.EXE", name, ("KORFMDRV",), "Tune/Timer Expired"))
        with open(os.path.join(tmp, "PAGE.VOC"), "wb") as f:
            f.write(voc_file())
        files.append((os.path.join(tmp, "PAGE.VOC"), "PAGE.VOC"))
        pages.append(("KORVPLAY, 0.2 s VOC", "KORVPLAY.EXE", "PAGE.VOC", (), "Page Completed"))

        failed = False
        for label, program, sound, pre, line in pages:

            def plays(paragraphs):
                run = dosbox.run(
                    holdmem,
                    args=(str(paragraphs), "C:\\" + program, sound),
                    files=files,
                    env={"KOR": "C:\\BBS"},
                    pre=pre,
                    conf={"dos": {"umb": "false"}},
                    timeout_s=40,
                )
                return not run.timed_out and run.errorlevel == 0 and line in run.screen_text()

            low, high = 0, 4096  # high plays, low - 1 does not
            if not plays(high):
                print("%s: does not play even with %d paragraphs free" % (label, high))
                failed = True
                continue
            while low < high:
                middle = (low + high) // 2
                if plays(middle):
                    high = middle
                else:
                    low = middle + 1
            own = exe_paragraphs(os.path.join(BUILD_DOS, program))
            least = (own + 1 + high) * 16
            print(
                "%-34s least free %7d bytes (%.1f KB): program %d + after it %d"
                % (label, least, least / 1024, (own + 1) * 16, high * 16)
            )
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
