"""Cases that only DOS has, with KORVPLAY.EXE and KORCPLAY.EXE in DOSBox:
too little memory (HOLDMEM.COM leaves an exact number of paragraphs), a
BBS file held by another program with reading denied and a disk that is not
ready (DOSFAULT.COM answers the opens as DOS would: DOSBox's own drives
never refuse them), a page across midnight (DAYTICK.COM sets the BIOS day
counter), Ctrl-Break, a 50-row screen, and the vectors a player must leave
as it found them. In DOSBox 0.74, or in DOSBox-X with
KOR_DOS_EMULATOR=dosbox-x (scripts/run-dos-tests runs both)."""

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

TOOLS = os.path.join(HERE, "tools")
VOC = caselib.BANNERS["{voc_banner}"]
CMF = caselib.BANNERS["{cmf_banner}"]
M = caselib.MARKER
MIDNIGHT = 1573040


def tool(name):
    return dosbox.assemble(os.path.join(TOOLS, name + ".asm"))


# name: (program, arguments, page files, page length, pre commands, keys,
#        run() extras, expected lines, errorlevel)
CASES = {
    "largest block 374 paragraphs: Not Enough Memory": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["@HOLD 374"], [], {},
        VOC + [M + "Critical Error : Not Enough Memory", M + "Exiting at Errorlevel 4"], 4),
    "largest block 375 paragraphs: 6000 bytes free but no block of 376": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["@HOLD 375"], [], {},
        VOC + [M + "Critical Error : Memory Allocation Error", M + "Exiting at Errorlevel 4"], 4),
    "largest block 376 paragraphs: the driver block fits": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["@HOLD 376"], [], {},
        VOC + [M + "Playing PAGE.VOC", M + "Page Completed : Exiting at Errorlevel 0"], 0),
    "no block for the music file": (
        "korcplay", ["PAGE.CMF"], {"PAGE.CMF": "crowded.cmf"}, 0, ["@FM", "@HOLD 100"], [], {},
        CMF + ["Memory Allocation Error"], 1),
    "CONFIG.KOR held with reading denied, then released": (
        "korcplay", [], {}, 0, ["C:\\DOSFAULT D 3 CONFIG.KOR"], [], {"calls": "calls 5 repeats 2"},
        CMF + [M + "Command Line Syntax Error", M + "Format : KORCPLAY <filename.CMF>"], 0),
    "CONFIG.KOR held for good: the retries end after 30 seconds": (
        "korcplay", [], {}, 0, ["C:\\DOSFAULT D 999 CONFIG.KOR"], [], {},
        ["Runtime error 5 at 1004:0011."], 5),
    "CONSTANT.KOR on a disk that is not ready": (
        "korvplay", ["PAGE.VOC"], {}, 0, ["C:\\DOSFAULT C 1 CONSTANT.KOR"], [], {"calls": "calls 83 repeats 0"},
        ["Runtime error 152 at 1004:0010."], 152),
    "a page across midnight times out on time": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-20s.voc"}, 3, ["C:\\DAYTICK %d" % (MIDNIGHT - 18)], [],
        {"ticks_after": (30, 75)},
        VOC + [M + "Playing PAGE.VOC", M + "Page Timed Out : Exiting at Errorlevel 0"], 0),
    "Ctrl-Break in korcplay": (
        "korcplay", ["PAGE.CMF"], {"PAGE.CMF": "tune-20s.cmf"}, 0, ["@FM"],
        [dosbox.screen("Press A)bort"), (0.5, "BREAK")], {}, CMF + ["^C"], 255),
    "Ctrl-Break is ignored in korvplay": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-20s.voc"}, 0, [],
        [dosbox.screen("Playing PAGE.VOC"), (0.3, "BREAK"), (0.5, "s")], {"vectors": True},
        VOC + [M + "Playing PAGE.VOC", M + "Stop No More Pages : Exiting at Errorlevel 2"], 2),
    "KOR relative to the current directory, in lower case": (
        "korcplay", [], {}, 0, [], [], {"env": {"KOR": "..\\bbs"}},
        CMF + [M + "Command Line Syntax Error", M + "Format : KORCPLAY <filename.CMF>"], 0),
    "KOR with a drive, no root, dots and a trailing blank": (
        "korcplay", [], {}, 0, [], [], {"env": {"KOR": "c:..\\PAGE\\.\\..\\BBS\\ "}},
        CMF + [M + "Command Line Syntax Error", M + "Format : KORCPLAY <filename.CMF>"], 0),
    "KOR on a drive that does not exist": (
        "korcplay", [], {}, 0, [], [], {"env": {"KOR": "Q:\\BBS"}},
        [M + "System Path Invalid.", M + "Please Change KOR Environment Variable."], 1),
    "a monochrome screen stays in mode 7": (
        "korcplay", [], {}, 0, [], [], {"conf": {"dosbox": {"machine": "hercules"}}, "mode": 7},
        CMF + [M + "Command Line Syntax Error", M + "Format : KORCPLAY <filename.CMF>"], 0),
    "a 50-row screen becomes 80 by 25": (
        "korcplay", [], {}, 0, ["C:\\ROWS50"], [], {"rows": 25},
        CMF + [M + "Command Line Syntax Error", M + "Format : KORCPLAY <filename.CMF>"], 0),
    # The break ends the waits between the tries: three refusals (at 0, 0.5
    # and 1 s), not the sixty of the whole 30 seconds.
    "Ctrl-Break while CONFIG.KOR is retried ends korvplay at once": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["C:\\DOSFAULT D 999 CONFIG.KOR"],
        [(1.25, "BREAK")], {"calls": "calls 5 repeats 2"}, ["^C"], 255),
    "Ctrl-Break while CONFIG.KOR is retried ends korcplay at once": (
        "korcplay", ["PAGE.CMF"], {"PAGE.CMF": "tune-1s.cmf"}, 0, ["C:\\DOSFAULT D 999 CONFIG.KOR"],
        [(1.25, "BREAK")], {"calls": "calls 5 repeats 2"}, ["^C"], 255),
    # A driver whose initialisation takes a second: the break comes while
    # the check is still on and counts, though the main body turns it off.
    "Ctrl-Break while VoiceInit runs ends korvplay before the main body": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, [],
        [dosbox.screen("Press A)bort"), (0.5, "BREAK")], {"voice_driver": "voiceslw", "calls": "calls 3 5 4 repeats 0"},
        VOC + ["^C"], 255),
    # PATH=D: names the current directory of drive D: (D:\SB), not its root.
    "PATH entry D: finds the driver in the current directory of D:": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, [], [],
        {"drive_d": ("SB", ["SB"]), "env": {"PATH": "D:"}},
        VOC + [M + "Playing PAGE.VOC", M + "Page Completed : Exiting at Errorlevel 0"], 0),
    "PATH entry D: names a refused open D:CT-VOICE.DRV": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["C:\\DOSFAULT D 1 CT-VOICE.DRV"], [],
        {"drive_d": ("SB", ["", "SB"]), "env": {"PATH": "D:"}},
        VOC + [M + "Critical Error : Cannot Open D:CT-VOICE.DRV", M + "Exiting at Errorlevel 4"], 4),
    # Started as C:\KORVAN\KORVPLAY.EXE (by HOLDMEM, which leaves plenty),
    # the driver only beside it: neither in the current directory nor on PATH.
    "the driver beside KORVPLAY.EXE, off PATH": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["@HOLD 20000"], [],
        {"own_folder": "KORVAN", "env": {"PATH": "Z:\\"}},
        VOC + [M + "Playing PAGE.VOC", M + "Page Completed : Exiting at Errorlevel 0"], 0),
    "the driver beside KORVPLAY.EXE is named by its folder": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["@HOLD 20000", "C:\\DOSFAULT D 1 CT-VOICE.DRV"],
        [], {"own_folder": "KORVAN", "env": {"PATH": "Z:\\"}},
        VOC + [M + "Critical Error : Cannot Open C:\\KORVAN\\CT-VOICE.DRV", M + "Exiting at Errorlevel 4"], 4),
    "the current directory and PATH before the program's folder": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["@HOLD 20000", "C:\\DOSFAULT D 1 CT-VOICE.DRV"],
        [], {"own_folder": "KORVAN"},
        VOC + [M + "Critical Error : Cannot Open C:\\DRIVERS\\CT-VOICE.DRV", M + "Exiting at Errorlevel 4"], 4),
    # No variable at all: DOS copies the empty environment as two zero
    # bytes, and the program's path follows them (the BBS's files in the
    # current directory, as KOR unset means).
    "the driver beside KORVPLAY.EXE, in an empty environment": (
        "korvplay", ["PAGE.VOC"], {"PAGE.VOC": "tone-1s.voc"}, 0, ["@HOLD 20000"], [],
        {"own_folder": "KORVAN", "bbs_in_page": True, "env": {"KOR": "", "PATH": "", "COMSPEC": "", "BLASTER": ""}},
        VOC + [M + "Playing PAGE.VOC", M + "Page Completed : Exiting at Errorlevel 0"], 0),
}


def run_case(name):
    program, args, page, page_length, pre, keys, extra, _, _ = CASES[name]
    with tempfile.TemporaryDirectory() as tmp:
        case = {"program": program, "page": page, "bbs": {"CONFIG.KOR": page_length, "CONSTANT.KOR": "record"}}
        for directory in ("BBS", "PAGE", "DRIVERS"):
            os.makedirs(os.path.join(tmp, directory))
        tree = {"BBS\\" + n: d for n, d in caselib.bbs_files(case).items()}
        tree.update({"PAGE\\" + n: d for n, d in caselib.page_files(case).items()})
        if extra.get("bbs_in_page"):
            tree.update({"PAGE\\" + n: d for n, d in caselib.bbs_files(case).items()})
        shared.write_tree(tmp, tree)
        files = [(os.path.join(tmp, d), d) for d in ("BBS", "PAGE", "DRIVERS")]
        voice_driver = shared.voice_driver()
        if "voice_driver" in extra:
            voice_driver = dosbox.assemble(os.path.join(HERE, "standins", extra["voice_driver"] + ".asm"), "CT-VOICE.DRV")
        shutil.copy(voice_driver, os.path.join(tmp, "DRIVERS", "CT-VOICE.DRV"))
        files += [tool(t) for t in ("holdmem", "dosfault", "daytick", "rows50")]
        files += [dosbox.assemble(os.path.join(HERE, "standins", "calllog.asm")), os.path.join(shared.BUILD, "DOSPLAT.EXE")]
        path = os.path.join(shared.BUILD, shared.PROGRAMS[program])
        commands = []
        for command in pre:
            if command == "@FM":
                driver, line = shared.fm_driver_command(case)
                files.append(driver)
                commands.append(line)
            elif command.startswith("@HOLD"):
                holding = command.split()[1]
            else:
                commands.append(command)
        post, collect = [], []
        if "calls" in extra:
            post.append("C:\\CALLLOG >C:\\CALLS.TXT")
            collect.append("CALLS.TXT")
        if "mode" in extra:
            post.append("C:\\DOSPLAT mode >C:\\MODE.TXT")
            collect.append("MODE.TXT")
        if "ticks_after" in extra:
            post.append("C:\\DAYTICK >C:\\TICKS.TXT")
            collect.append("TICKS.TXT")
        if extra.get("vectors"):
            files.append(tool("vectors"))
            commands.append("C:\\VECTORS >C:\\BEFORE.TXT")
            post.append("C:\\VECTORS >C:\\AFTER.TXT")
            collect += ["BEFORE.TXT", "AFTER.TXT"]
        if "drive_d" in extra:
            # a drive D: of its own, the voice driver in the folders named,
            # its current directory the one named first
            current, holders = extra["drive_d"]
            drive = os.path.join(tmp, "DRIVE_D")
            for folder in holders:
                os.makedirs(os.path.join(drive, folder), exist_ok=True)
                shutil.copy(voice_driver, os.path.join(drive, folder, "CT-VOICE.DRV"))
            if dosbox.chosen_emulator() == "dosbox-x":
                # DOSBox-X sees only the files handed to it: the folder goes
                # in beside C:'s and its MOUNT (in Z:\SYSTEM, off this PATH)
                # takes it from there
                files.append((drive, "DRIVE_D"))
                mount = "Z:\\SYSTEM\\MOUNT D DRIVE_D"
            else:
                mount = 'Z:\\MOUNT D "%s"' % drive
            commands = [mount, "D:", "CD \\" + current, "C:"] + commands
        commands.append("CD \\PAGE")
        run_args = list(args)
        if any(c.startswith("@HOLD") for c in pre):
            # the program in a folder of its own, with a copy of the driver
            folder = extra.get("own_folder")
            program_name = shared.PROGRAMS[program]
            if folder:
                program_name = folder + "\\" + program_name
                files.append((voice_driver, folder + "\\CT-VOICE.DRV"))
            run_args = [holding, "C:\\" + program_name] + run_args
            files.append((path, program_name))
            path = tool("holdmem")
        return dosbox.run(
            path, args=run_args, files=files, env=dict({"KOR": "C:\\BBS", "PATH": "C:\\DRIVERS;Z:\\"}, **extra.get("env", {})),
            pre=commands,
            post=post, keys=keys, collect=collect, conf=dict(extra.get("conf", {}), dos={"umb": "false"}),
            timeout_s=60)


class DosOnlyCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in list(shared.PROGRAMS.values()) + ["DOSPLAT.EXE"]:
            if not os.path.exists(os.path.join(shared.BUILD, program)):
                raise unittest.SkipTest("no DOS build: run scripts/build-dos first")
        with ThreadPoolExecutor(max_workers=shared.WORKERS) as pool:
            futures = {name: pool.submit(run_case, name) for name in CASES}
            cls.runs = {name: f.result() for name, f in futures.items()}

    def test_cases(self):
        for name, case in CASES.items():
            extra, lines, errorlevel = case[6], case[7], case[8]
            with self.subTest(name):
                run = self.runs[name]
                self.assertEqual(shared.shown_lines(run), lines, run)
                self.assertEqual(run.errorlevel, errorlevel, run)
                if "calls" in extra:
                    self.assertEqual((run.files["CALLS.TXT"] or "").strip(), extra["calls"])
                if "ticks_after" in extra:
                    # DOSBox's BIOS lets its counter run on past a day
                    ticks = int(run.files["TICKS.TXT"].split()[1]) % MIDNIGHT
                    low, high = extra["ticks_after"]
                    self.assertTrue(low <= ticks <= high, "ticks after midnight: %d" % ticks)
                if "mode" in extra:
                    self.assertEqual(run.files["MODE.TXT"].split(), ["mode=%d" % extra["mode"]])
                if "rows" in extra:
                    self.assertEqual(len(run.screen), extra["rows"])
                if extra.get("vectors"):
                    # all but INT 08h, which the runner's key stuffer keeps
                    before = [v for v in (run.files["BEFORE.TXT"] or "").split() if not v.startswith("08=")]
                    after = [v for v in (run.files["AFTER.TXT"] or "").split() if not v.startswith("08=")]
                    self.assertEqual(len(before), 9, run.files)
                    self.assertEqual(after, before)

if __name__ == "__main__":
    dosbox.main()
