"""Runs one DOS program headless in DOSBox 0.74 and reports what it did.

    run(program, args=(), files=(), env=None, pre=(), post=(), keys=(),
        sb=None, audio=False, timeout_s=60, emulator=None) -> DosRun

emulator="dosbox-x" (or $KOR_DOS_EMULATOR=dosbox-x when the call names
none) hands the same run to DOSBox-X instead (dosbox_x.py, which tells
what differs there and the options only it takes, such as stall_repeats);
"dosbox", the default, is 0.74.

Every run gets a fresh temporary directory: its c/ folder is drive C:, HOME
points into it (DOSBox writes its own files there and nowhere else), and it
is removed afterwards, so any number of runs may go at once.

- program: host path of a DOS program, copied to C:\\ under its own name
  (upper case, 8.3).
- args: the program's command-line words.
- files: host paths, or (host_path, dos_name) pairs, copied to C:\\; a
  dos_name may name a folder ("BBS\\CONFIG.KOR") and a host folder is copied
  whole.
- env: {name: value}, set with SET before anything runs.
- pre / post: DOS command lines run before / after the program (a resident
  driver; a check program).  Their errorlevels are read back as well.
- keys: typed by KEYSTUFF.COM, a resident stuffer started just before the
  program, into the BIOS keyboard buffer, where INT 16h sees them as typed
  keys.  Each item is either (seconds, key) or screen("text"):
    (seconds, key)  key typed `seconds` after the program started, or after
                    the last screen() item before it matched
    screen("text")  wait until the text stands anywhere on the text screen
  A key is a one-character string, an int BIOS key word (scan code << 8 |
  ASCII, e.g. 0x4100 for F7) or "BREAK" (Ctrl-Break: INT 1Bh, then 0000h).
  (screen("text"), key) is short for screen("text"), (0, key).
- sb: DOSBox [sblaster] settings over the default sb16 at 220h, IRQ 7,
  DMA 1, HDMA 5, oplmode auto (keys sbtype, sbbase, irq, dma, hdma, oplmode).
- audio: True (or a host path ending in .wav) captures the mixed sound:
  SDL's disk audio driver, written one mixer block per block period so
  DOSBox's mixer keeps real time.  The WAV is 44,100 Hz 16-bit stereo; with
  True it lands in a new temporary file that the caller owns.  The last
  ~50 ms before DOSBox ends are not in it.
- conf: extra DOSBox settings, {section: {key: value}} (e.g. memory size or
  cycles), over the defaults below.
- collect: DOS names of files in C: (written by the program or a post
  command) whose text comes back in DosRun.files (None when missing).
- interactive: DOSBox opens its window and plays through the machine's
  sound device, and the run has no time limit (for a person at the keys).
- timeout_s: DOSBox is stopped after this long; the DosRun then has
  timed_out True and errorlevel None.

DosRun: .errorlevel (int, or None when the run did not get that far),
.screen (list of str, the 80x25 text screen right after the program, CP437
decoded, trailing blanks dropped), .stdout (what the program wrote to its
standard output, redirected to a file), .wav (host path or None),
.post_errorlevels (one int per post command), .pre_errorlevels, .timed_out,
.seconds, .files (the collected files), .log (DOSBox's own output, for
failure messages).

The runner's own two programs (KEYSTUFF.COM, SCRDUMP.COM) are assembled by this
module with nasm from their sources beside it, into a cache folder
($KOR_DOS_TOOL_CACHE, or dos-tools-<uid>/ in the system's temporary
directory),
one file per source hash, written atomically so parallel runs share it.

Run as a program, it runs one DOS program and prints the result:
    python3 tests/dos/dosbox.py [--emulator dosbox-x] [--key 1.5:A] [--screen TEXT]
        [--sb sbtype=sb2] [--conf cpu.cputype=286] [--audio OUT.WAV] PROGRAM [ARGS...]
"""

import glob
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
# "dosbox" is Debian's DOSBox 0.74 (this module), "dosbox-x" the DOSBox-X of
# dosbox_x.py; a call's emulator= or else $KOR_DOS_EMULATOR picks one.
EMULATORS = ("dosbox", "dosbox-x")
ROOT = os.path.dirname(os.path.dirname(HERE))
# The Linux build the DOS suites compare with (its korvplay, korcplay).
LINUX_BUILD = os.environ.get("KOR_LINUX_BUILD") or os.path.join(ROOT, "build")
# The shared folder beside the checkout, with the real CMF tunes.
SHARED = os.path.join(ROOT, "..", "shared")
TICKS_PER_SECOND = 1193182 / 65536
MIXER_RATE = 44100
MIXER_BLOCK = 1024

DEFAULT_SB = {"sbtype": "sb16", "sbbase": "220", "irq": "7", "dma": "1", "hdma": "5", "oplmode": "auto"}

DEFAULT_CONF = {
    "sdl": {"fullscreen": "false", "output": "surface", "autolock": "false", "usescancodes": "false"},
    "dosbox": {"machine": "svga_s3", "memsize": "16", "captures": "capture"},
    "render": {"frameskip": "0"},
    "cpu": {"core": "normal", "cputype": "auto", "cycles": "fixed 20000"},
    "mixer": {"nosound": "true", "rate": str(MIXER_RATE), "blocksize": str(MIXER_BLOCK), "prebuffer": "20"},
    "midi": {"mpu401": "none", "mididevice": "none"},
    "sblaster": dict(DEFAULT_SB, sbmixer="true", oplemu="default", oplrate=str(MIXER_RATE)),
    "gus": {"gus": "false"},
    "speaker": {"pcspeaker": "false", "tandy": "off", "disney": "false"},
    "joystick": {"joysticktype": "none"},
    "serial": {"serial1": "disabled", "serial2": "disabled", "serial3": "disabled", "serial4": "disabled"},
    "dos": {"xms": "true", "ems": "true", "umb": "true", "keyboardlayout": "none"},
    "ipx": {"ipx": "false"},
}

# Scan codes of the US keyboard, unshifted and shifted.
_SCAN = {}
for _row, _first in (("1234567890-=", 0x02), ("qwertyuiop[]", 0x10), ("asdfghjkl;'`", 0x1E), ("\\zxcvbnm,./", 0x2B)):
    for _n, _ch in enumerate(_row):
        _SCAN[_ch] = _first + _n
_SHIFTED = dict(zip('!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:"~|ZXCVBNM<>?', "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./"))
_SCAN[" "] = 0x39
_SCAN["\r"] = 0x1C
_SCAN["\x1b"] = 0x01
_SCAN["\b"] = 0x0E
_SCAN["\t"] = 0x0F


class screen(str):
    """A keys item: wait until this text is on the text screen."""


class DosRun:
    def __init__(self):
        self.errorlevel = None
        self.screen = []
        self.stdout = ""
        self.wav = None
        self.pre_errorlevels = []
        self.post_errorlevels = []
        self.timed_out = False
        self.seconds = 0.0
        self.log = ""
        self.files = {}
        # which emulator ran it, and what only DOSBox-X reports (dosbox_x.py)
        self.emulator = "dosbox"
        self.crashes = 0
        self.crash_messages = []
        self.host_stalls = []
        self.stalled = False
        self.stall_repeats_done = 0
        self.pace_error_s = None
        self.program_start_s = None
        self.program_end_s = None
        self.messages = []

    def screen_text(self):
        return "\n".join(self.screen)

    def __repr__(self):
        return "DosRun(emulator=%r, errorlevel=%r, timed_out=%r, seconds=%.2f, screen=%r, stdout=%r)" % (
            self.emulator,
            self.errorlevel,
            self.timed_out,
            self.seconds,
            [line for line in self.screen if line],
            self.stdout,
        )


def key_word(key):
    """A key as the BIOS keyboard word INT 16h AH=00h returns."""
    if isinstance(key, int):
        if not 0 <= key <= 0xFFFF:
            raise ValueError("key word out of range: %r" % key)
        return key
    if key == "BREAK":
        return 0x0000
    if isinstance(key, str) and len(key) == 1:
        code = key.encode("cp437")[0]
        if code < 0x20 and key not in _SCAN:  # Ctrl-letter
            return ((_SCAN.get(chr(code + 0x60), 0)) << 8) | code
        return (_SCAN.get(_SHIFTED.get(key, key.lower() if key.isalpha() else key), 0) << 8) | code
    raise ValueError("not a key: %r" % (key,))


def key_script(keys):
    """The KEYS.DAT records for a keys list."""
    out = bytearray()

    def wait_for(text):
        text = text.encode("cp437")
        if not 0 < len(text) < 256:
            raise ValueError("screen text must be 1 to 255 characters")
        return b"W" + bytes([len(text)]) + text

    for item in keys:
        if isinstance(item, screen):
            out += wait_for(item)
            continue
        if not isinstance(item, (tuple, list)) or len(item) != 2:
            raise ValueError("a keys item is (seconds, key) or screen(text): %r" % (item,))
        when, key = item
        if isinstance(when, screen):
            out += wait_for(when)
            when = 0
        ticks = round(float(when) * TICKS_PER_SECOND)
        out += b"T" + struct.pack("<HH", min(ticks, 0xFFFE), key_word(key))
    return bytes(out + b"E")


def _cache_dir():
    path = os.environ.get("KOR_DOS_TOOL_CACHE") or os.path.join(tempfile.gettempdir(), "dos-tools-%d" % os.getuid())
    os.makedirs(path, exist_ok=True)
    return path


def assemble(source, dos_name=None):
    """Host path of the .COM that nasm makes of `source`, cached by its
    content and that of the .inc files beside it and beside this module
    (both folders are searched for includes);
    the file is named dos_name (default: the source's stem, upper case)
    inside a folder of its own, so it can be handed to run() as it is."""
    folder = os.path.dirname(os.path.abspath(source))
    digest = hashlib.sha256()
    for path in [source] + sorted(set(glob.glob(os.path.join(folder, "*.inc")) + glob.glob(os.path.join(HERE, "*.inc")))):
        with open(path, "rb") as f:
            digest.update(f.read())
    digest = digest.hexdigest()[:16]
    name = dos_name or os.path.splitext(os.path.basename(source))[0].upper() + ".COM"
    target = os.path.join(_cache_dir(), digest, name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if not os.path.exists(target):
        fd, partial = tempfile.mkstemp(dir=os.path.dirname(target), suffix=".part")
        os.close(fd)
        try:
            subprocess.run(["nasm", "-f", "bin", "-I", folder + os.sep, "-I", HERE + os.sep, source, "-o", partial], check=True)
            os.replace(partial, target)
        finally:
            if os.path.exists(partial):
                os.unlink(partial)
    return target


def tool(name):
    """Host path of one of the runner's own programs, HERE/<name>.asm."""
    return assemble(os.path.join(HERE, name + ".asm"))


def _dos_name(name):
    parts = name.replace("/", "\\").upper().split("\\")
    for part in parts:
        stem, _, ext = part.partition(".")
        if not stem or len(stem) > 8 or len(ext) > 3 or "." in ext:
            raise ValueError("not an 8.3 DOS name: %r" % name)
    return parts


def _conf_text(conf, cdir):
    lines = []
    for section, values in conf.items():
        lines.append("[%s]" % section)
        lines += ["%s=%s" % kv for kv in values.items()]
    lines += ["[autoexec]", 'mount c "%s"' % cdir, "c:", "CALL RUN.BAT", "exit", ""]
    return "\n".join(lines)


def _errorlevel_lines(tag):
    """Batch lines that write the last errorlevel to <tag>.EL."""
    lines = ["IF ERRORLEVEL %d GOTO %s_%d" % (n, tag, n) for n in range(255, 0, -1)]
    lines.append("GOTO %s_0" % tag)
    for n in range(255, -1, -1):
        lines += [":%s_%d" % (tag, n), "ECHO %d>C:\\%s.EL" % (n, tag), "GOTO %s_X" % tag]
    lines.append(":%s_X" % tag)
    return lines


def chosen_emulator(emulator=None):
    """The emulator a run with this emulator= argument goes to."""
    emulator = emulator or os.environ.get("KOR_DOS_EMULATOR") or "dosbox"
    if emulator not in EMULATORS:
        raise ValueError("emulator is one of %s, not %r" % (", ".join(EMULATORS), emulator))
    return emulator


def run(
    program,
    args=(),
    files=(),
    env=None,
    pre=(),
    post=(),
    keys=(),
    sb=None,
    audio=False,
    timeout_s=60,
    conf=None,
    collect=(),
    interactive=False,
    emulator=None,
    **emulator_options,
):
    if chosen_emulator(emulator) == "dosbox-x":
        import dosbox_x

        return dosbox_x.run(
            program, args, files, env, pre, post, keys, sb, audio, timeout_s, conf, collect, interactive, **emulator_options
        )
    if emulator_options:
        raise TypeError("options only DOSBox-X takes: %s" % ", ".join(emulator_options))
    result = DosRun()
    settings = {section: dict(values) for section, values in DEFAULT_CONF.items()}
    settings["sblaster"].update({k: str(v) for k, v in (sb or {}).items()})
    for section, values in (conf or {}).items():
        settings.setdefault(section, {}).update({k: str(v) for k, v in values.items()})
    if audio or interactive:
        settings["mixer"]["nosound"] = "false"

    rundir = tempfile.mkdtemp(prefix="dosbox-run.")
    cdir = os.path.join(rundir, "c")
    os.mkdir(cdir)
    try:
        name = "\\".join(_dos_name(os.path.basename(program)))
        shutil.copy(program, os.path.join(cdir, name))
        for item in files:
            src, dos = (item, os.path.basename(item)) if isinstance(item, (str, os.PathLike)) else item
            parts = _dos_name(str(dos))
            dst = os.path.join(cdir, *parts)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            (shutil.copytree if os.path.isdir(src) else shutil.copy)(src, dst)
        shutil.copy(tool("scrdump"), os.path.join(cdir, "SCRDUMP.COM"))

        lines = ["@ECHO OFF"]
        lines += ["SET %s=%s" % kv for kv in (env or {}).items()]
        for n, command in enumerate(pre):
            lines.append(command)
            lines += _errorlevel_lines("PRE%d" % n)
        lines.append("CLS")
        if keys:
            shutil.copy(tool("keystuff"), os.path.join(cdir, "KEYSTUFF.COM"))
            with open(os.path.join(cdir, "KEYS.DAT"), "wb") as f:
                f.write(key_script(keys))
            lines.append("C:\\KEYSTUFF")
        # absolute paths: a pre command may have changed the directory
        lines.append(" ".join(["C:\\" + name] + [str(a) for a in args]) + " >C:\\OUT.TXT")
        lines += _errorlevel_lines("MAIN")
        lines.append("C:\\SCRDUMP")
        for n, command in enumerate(post):
            lines.append(command)
            lines += _errorlevel_lines("POST%d" % n)
        lines.append("EXIT")
        with open(os.path.join(cdir, "RUN.BAT"), "w", newline="\r\n", encoding="cp437") as f:
            f.write("\n".join(lines) + "\n")
        conf_path = os.path.join(rundir, "dosbox.conf")
        with open(conf_path, "w") as f:
            f.write(_conf_text(settings, cdir))

        environ = dict(os.environ, HOME=rundir)
        if not interactive:
            environ["SDL_VIDEODRIVER"] = "dummy"
        raw = os.path.join(rundir, "audio.raw")
        if interactive:
            timeout_s = None
        elif audio:
            rate = int(settings["mixer"]["rate"])
            block = int(settings["mixer"]["blocksize"])
            environ.update(
                SDL_AUDIODRIVER="disk",
                SDL_DISKAUDIOFILE=raw,
                SDL_DISKAUDIODELAY=str(int(block * 1000 / rate)),
            )
        else:
            environ["SDL_AUDIODRIVER"] = "dummy"
        started = time.monotonic()
        try:
            proc = subprocess.run(
                ["dosbox", "-conf", conf_path],
                env=environ,
                cwd=rundir,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT,
                timeout=timeout_s,
            )
            result.log = proc.stdout.decode("latin-1")
        except subprocess.TimeoutExpired as e:
            result.timed_out = True
            result.log = (e.stdout or b"").decode("latin-1")
        result.seconds = time.monotonic() - started

        def read(dos_name):
            path = os.path.join(cdir, *dos_name.split("\\"))
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read().decode("cp437")

        def level(tag):
            text = read(tag + ".EL")
            return int(text.strip()) if text and text.strip().isdigit() else None

        result.errorlevel = level("MAIN")
        result.pre_errorlevels = [level("PRE%d" % n) for n in range(len(pre))]
        result.post_errorlevels = [level("POST%d" % n) for n in range(len(post))]
        result.stdout = (read("OUT.TXT") or "").replace("\r\n", "\n")
        result.files = {name: read("\\".join(_dos_name(name))) for name in collect}
        result.screen = (read("SCREEN.TXT") or "").replace("\r\n", "\n").split("\n")[:-1]
        if audio:
            result.wav = audio if isinstance(audio, (str, os.PathLike)) else None
            if result.wav is None:
                fd, result.wav = tempfile.mkstemp(prefix="dosbox-", suffix=".wav")
                os.close(fd)
            data = b""
            if os.path.exists(raw):
                with open(raw, "rb") as f:
                    data = f.read()
            data = data[: len(data) // 4 * 4]
            with wave.open(str(result.wav), "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(int(settings["mixer"]["rate"]))
                w.writeframes(data)
    finally:
        shutil.rmtree(rundir, ignore_errors=True)
    return result


def _main(argv, emulator=None):
    """The command line of both runners: one DOS program, what it did."""
    import argparse

    parser = argparse.ArgumentParser(description="Run one DOS program in DOSBox 0.74 or DOSBox-X and print what it did.")
    parser.add_argument("program")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    parser.add_argument("--emulator", choices=EMULATORS, default=emulator)
    parser.add_argument("--file", action="append", default=[], help="HOST[=DOSNAME] copied to C:\\")
    parser.add_argument("--set", action="append", default=[], help="NAME=VALUE")
    parser.add_argument("--pre", action="append", default=[])
    parser.add_argument("--post", action="append", default=[])
    parser.add_argument("--screen", action="append", default=[], help="wait for this text (in order with --key)")
    parser.add_argument("--key", action="append", default=[], help="SECONDS:KEY, KEY a character, 0xNNNN or BREAK")
    parser.add_argument("--sb", action="append", default=[], help="NAME=VALUE of [sblaster], e.g. sbtype=sb2")
    parser.add_argument("--conf", action="append", default=[], help="SECTION.KEY=VALUE, e.g. cpu.cputype=286")
    parser.add_argument("--audio", help="capture the sound into this WAV")
    parser.add_argument("--timeout", type=float, default=60)
    opt = parser.parse_args(argv)
    keys = [screen(text) for text in opt.screen]
    for item in opt.key:
        when, _, key = item.partition(":")
        keys.append((float(when), int(key, 16) if key.startswith("0x") else key))
    files = [tuple(f.split("=", 1)) if "=" in f else f for f in opt.file]
    conf = {}
    for item in opt.conf:
        key, _, value = item.partition("=")
        section, _, key = key.partition(".")
        conf.setdefault(section, {})[key] = value
    r = run(
        opt.program,
        opt.args,
        files,
        dict(s.split("=", 1) for s in opt.set),
        opt.pre,
        opt.post,
        keys,
        sb=dict(s.split("=", 1) for s in opt.sb) or None,
        audio=opt.audio or False,
        timeout_s=opt.timeout,
        conf=conf or None,
        emulator=opt.emulator,
    )
    print("errorlevel: %s (%.2f s%s)" % (r.errorlevel, r.seconds, ", timed out" if r.timed_out else ""))
    if r.crashes:
        print("--- the emulator crashed %d time(s); the run was repeated" % r.crashes)
    if r.stalled:
        print("--- host stalls (s, ms): %s" % r.host_stalls)
    if r.stdout:
        print("--- stdout\n" + r.stdout.rstrip("\n"))
    print("--- screen\n" + r.screen_text().rstrip("\n"))
    if r.post_errorlevels:
        print("--- post errorlevels: %s" % r.post_errorlevels)
    if r.wav and r.program_start_s is not None:
        print("--- sound: %s, program from %s s to %s s" % (r.wav, r.program_start_s, r.program_end_s))
    if r.errorlevel is None:
        print("--- emulator\n" + r.log[-2000:])
    return 0 if r.errorlevel is not None else 1


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))


def need_shared(test, path):
    """Skips test, saying why, when path (inside the shared folder beside the
    checkout) is not there; where KOR_SHARED_REQUIRED is set (CI, which has
    the folder) its absence fails the test instead."""
    if os.path.exists(path):
        return
    reason = "needs %s, which is not there" % os.path.relpath(path, ROOT)
    if os.environ.get("KOR_SHARED_REQUIRED"):
        test.fail(reason + " (KOR_SHARED_REQUIRED is set)")
    test.skipTest(reason)


def main():
    """unittest.main for a suite, whose summary line also says why tests
    were skipped."""
    import unittest

    program = unittest.main(exit=False)
    result = program.result
    if result.skipped:
        reasons = sorted(set(reason for _, reason in result.skipped))
        print("skipped %d: %s" % (len(result.skipped), "; ".join(reasons)))
    sys.exit(0 if result.wasSuccessful() else 1)
