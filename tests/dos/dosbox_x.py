"""Runs one DOS program headless in DOSBox-X and reports what it did, with
the interface of tests/dos/dosbox.py (DOSBox 0.74), so one case runs in both.

    run(program, args=(), files=(), env=None, pre=(), post=(), keys=(),
        sb=None, audio=False, timeout_s=60, conf=None, collect=(),
        interactive=False, crash_repeats=3, stall_repeats=0,
        session=None) -> dosbox.DosRun

DOSBox-X here is the WebAssembly build of the npm package `emulators`
(8.4.2), driven from Node.js by dosbox_x.js beside this file: no display, no
sound device.  Unlike 0.74 it keeps the real cards' limits (the Sound
Blaster's rate limits per sbtype, IRQ 2 as the cascade line of an AT), the
processor types (`cpu` `cputype` 8086, 286, 386 ...) and the machines
(`dosbox` `machine` pcjr, tandy, hercules ...).  Where it finds the package:
$KOR_DOSX_EMULATORS, else the folder scripts/install-dosbox-x installs into
(see emulators_dir()).

The arguments mean what they mean there: files, env, pre, post, keys (typed
by the same KEYSTUFF.COM, 8086 code, so any cputype), sb (sbtype sb1 sb2
sbpro1 sbpro2 sb16 ..., sbbase, irq, dma, hdma, oplmode), conf ({section:
{key: value}} over the defaults), collect, timeout_s (wall clock, the
emulator's boot of about 2 s included).  interactive is not offered.

- audio: True (a new temporary file the caller owns) or a host path: a
  16-bit MONO WAV (the emulator mixes down; no left/right checks here) at
  the mixer rate, 44,100 Hz, from the moment RUN.BAT starts (where the
  0.74 capture starts too) to the end of the run.

What the DosRun has beyond the 0.74 runner's:
- emulator: "dosbox-x".
- crashes: how many times the emulator itself crashed (a WebAssembly trap,
  or any exception thrown inside it; the shell's CLS and a program's exit
  with a redirected standard output do it now and then) and the run was
  repeated from the start; crash_messages: the first lines of each.  After
  crash_repeats repeats that still crashed, RuntimeError is raised: that is
  the emulator's fault, not a result.  A run that reaches timeout_s is not a
  crash but a hang: timed_out True, errorlevel None, as with 0.74.
- host_stalls: [(seconds into the WAV, ms)] where the host delivered no
  sound for more than STALL_MS; the capture follows the host clock, so such
  a run's sound may hold a dropout or a repeated piece.  stalled: True when
  one came after the program started: a caller that measures the sound
  should repeat that run, or pass stall_repeats=N to have such a run
  repeated up to N times (the last one is returned either way);
  stall_repeats_done says how often.
- pace_error_s: with audio, the seconds of sound captured while the
  program ran less the emulated seconds it ran (BIOS ticks, so within
  about 0.1 s): far from 0 when the host did not give the emulator a whole
  core and it fell behind, which stretches or squeezes the capture at no
  gap in the pushes.  Beyond PACE_SLACK_S and PACE_SLACK of the program's
  time the run counts as stalled too.
- program_start_s, program_end_s: where in the WAV the program started and
  ended as the console saw it (None without audio): tens of ms off the
  sound's own moments, more on a busy host.  After a sound has ended this
  emulator may bring back a short burst of it while a later program runs:
  measure a page's sound up to about program_end_s.

At most JOBS sessions run at once in a process ($KOR_DOSX_JOBS, else half
the cores): a session that does not get a whole core plays its sound
longer than the program did (at its pitch, without a stall to show it).
- messages: the emulator's own warnings and errors.

session stands in for the Node.js session (job, timeout_s) -> answer, for
tests of the repeat rule; outcome(answer) is that rule.

Run as a program, it takes the command line of dosbox.py, in DOSBox-X:
    python3 tests/dos/dosbox_x.py [--key 1.5:A] [--screen TEXT] [--sb sbtype=sb2]
        [--conf cpu.cputype=286] [--audio OUT.WAV] PROGRAM [ARGS...]
"""

import atexit
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dosbox  # noqa: E402

STALL_MS = 40
# The sound keeps arriving for a moment after the run's last line.
TAIL_MS = 200
NODE_SCRIPT = os.path.join(HERE, "dosbox_x.js")
# V8's baseline compiler only: the optimising one spends seconds of CPU on
# the emulator's code in every session, which the emulator then wants for
# itself, and the baseline code still runs 20,000 cycles a ms with room.
NODE_FLAGS = os.environ.get("KOR_DOSX_NODE_FLAGS", "--liftoff-only").split()
if NODE_FLAGS and shutil.which("node"):
    # a Node.js whose V8 does not know a flag refuses to start at all
    if subprocess.run(["node"] + NODE_FLAGS + ["-e", ""], capture_output=True).returncode != 0:
        NODE_FLAGS = []
PACKAGE = "emulators@8.4.2"
# What the batch file echoes (to a file) at each step: the console hook
# sees it close to the sound of that moment (tens of ms), which marks those
# samples in the capture.
MARKS = {"batch": "KORXBATCH", "program": "KORXPROG", "ended": "KORXENDED", "done": "KORXDONE"}

# Sessions at once in this process: each wants a whole core, and one that
# does not get it plays its sound longer than the program did (the capture
# follows the host clock).  $KOR_DOSX_JOBS, else half the cores.
JOBS = int(os.environ.get("KOR_DOSX_JOBS", "0")) or max(1, len(os.sched_getaffinity(0)) // 2)
_slots = threading.BoundedSemaphore(JOBS)

# Sessions of this process, for the line it prints at its end.
STATS = {"runs": 0, "sessions": 0, "crashes": 0, "stall_repeats": 0, "timed_out": 0}
_stats_lock = threading.Lock()


@atexit.register
def _print_stats():
    if STATS["runs"]:
        sys.stderr.write(
            "DOSBox-X: %(runs)d runs in %(sessions)d sessions; %(crashes)d emulator crashes and "
            "%(stall_repeats)d stalled captures repeated; %(timed_out)d runs timed out\n" % STATS
        )

# The 0.74 defaults, less what only its SDL front end reads.
DEFAULT_CONF = {section: dict(values) for section, values in dosbox.DEFAULT_CONF.items() if section != "sdl"}
DEFAULT_CONF["dosbox"].pop("captures", None)
DEFAULT_CONF["mixer"]["nosound"] = "false"  # the capture is the mixer's output
# Without the BIOS logo a run takes a second and a half less. Only under
# the baseline compiler: with the optimising one, which swaps the code as it
# runs, the emulator trapped in half the sessions that did not wait out the
# logo (none in 80 with it).  Its start banner stays: without it, 10 in 90.
if "--liftoff-only" in NODE_FLAGS:
    DEFAULT_CONF["dosbox"]["fastbioslogo"] = "true"


def emulators_dir():
    """The folder holding node_modules/emulators in PACKAGE's version:
    $KOR_DOSX_EMULATORS, else the cache folder scripts/install-dosbox-x
    fills (${XDG_CACHE_HOME:-~/.cache}/kor-dosx-emulators), else
    dosx-emulators in the system's temporary directory; None when none."""
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    candidates = [os.environ.get("KOR_DOSX_EMULATORS")]
    candidates += [os.path.join(cache, "kor-dosx-emulators"), os.path.join(tempfile.gettempdir(), "dosx-emulators")]
    for folder in filter(None, candidates):
        try:
            with open(os.path.join(folder, "node_modules", "emulators", "package.json")) as f:
                version = json.load(f).get("version")
        except (OSError, ValueError):
            continue
        module = os.path.join(folder, "node_modules", "emulators", "dist", "emulators.js")
        if version == PACKAGE.split("@")[1] and os.path.exists(module):
            return folder
    return None


def available():
    """Why DOSBox-X cannot run here, or None when it can."""
    if not shutil.which("node"):
        return "no node (scripts/install-dosbox-x installs it)"
    if not emulators_dir():
        return "npm package %s not installed (scripts/install-dosbox-x)" % PACKAGE
    return None


def _host_files(files):
    """[(DOS path with "/", host path)] and the empty folders, for the files
    argument as dosbox.run takes it."""
    entries, empty = [], []

    def add(src, parts):
        if os.path.isdir(src):
            names = sorted(os.listdir(src))
            if not names:
                empty.append("\\".join(parts))
            for name in names:
                add(os.path.join(src, name), parts + dosbox._dos_name(name))
        else:
            entries.append(("/".join(parts), src))

    for item in files:
        src, dos = (item, os.path.basename(item)) if isinstance(item, (str, os.PathLike)) else item
        add(str(src), dosbox._dos_name(str(dos)))
    return entries, empty


def _conf_text(settings):
    lines = []
    for section, values in settings.items():
        lines.append("[%s]" % section)
        lines += ["%s=%s" % kv for kv in values.items()]
    # the emulator mounts the files it was given as the working folder
    lines += ["[autoexec]", "mount c .", "c:", "CALL RUN.BAT", ""]
    return "\n".join(lines)


def _errorlevel_batch():
    """KORXEL.BAT TAG: writes the errorlevel to C:\\TAG.EL digit by digit.
    Its thirty tests take far less of the host than the 255-step chain of the
    0.74 runner, whose shell time stalls this emulator's sound for tens of
    milliseconds right after the program.  SET and IF leave the errorlevel
    as it is; the three variables are gone again afterwards."""
    # an IF ERRORLEVEL number over 255 wraps around: the 200s test only to 255
    lines = ["@ECHO OFF", "SET KORXH=0", "SET KORXT=0", "SET KORXU=0", "IF ERRORLEVEL 200 GOTO H2"]
    lines += ["IF ERRORLEVEL 100 SET KORXH=1"]
    lines += ["IF ERRORLEVEL %%KORXH%%%d0 SET KORXT=%d" % (n, n) for n in range(1, 10)]
    lines += ["GOTO UNITS", ":H2", "SET KORXH=2"]
    lines += ["IF ERRORLEVEL 2%d0 SET KORXT=%d" % (n, n) for n in range(1, 6)]
    lines += [":UNITS", "IF %KORXH%%KORXT%==25 GOTO U25"]
    lines += ["IF ERRORLEVEL %%KORXH%%%%KORXT%%%d SET KORXU=%d" % (n, n) for n in range(1, 10)]
    lines += ["GOTO DONE", ":U25"]
    lines += ["IF ERRORLEVEL 25%d SET KORXU=%d" % (n, n) for n in range(1, 6)]
    lines += [":DONE", "ECHO %KORXH%%KORXT%%KORXU%>C:\\%1.EL", "SET KORXH=", "SET KORXT=", "SET KORXU="]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def _batch(name, args, env, pre, post, keys, empty_dirs, stamp=False):
    mark = lambda what: "ECHO %s>C:\\%s.FLG" % (MARKS[what], what.upper()[:8])  # noqa: E731
    lines = ["@ECHO OFF", mark("batch")]
    lines += ["MD C:\\" + d for d in empty_dirs]
    lines += ["SET %s=%s" % kv for kv in (env or {}).items()]
    for n, command in enumerate(pre):
        lines.append(command)
        lines += ["CALL C:\\KORXEL.BAT PRE%d" % n]
    lines.append("C:\\DOSXCLS")  # the shell's CLS traps this emulator now and then
    if keys:
        lines.append("C:\\KEYSTUFF")
    if stamp:
        lines.append("C:\\DOSXTICK A")
    lines.append(mark("program"))
    lines.append(" ".join(["C:\\" + name] + [str(a) for a in args]) + " >C:\\OUT.TXT")
    lines += ["CALL C:\\KORXEL.BAT MAIN"]
    if stamp:
        lines.append("C:\\DOSXTICK B")
    lines.append(mark("ended"))
    lines.append("C:\\SCRDUMP")
    for n, command in enumerate(post):
        lines.append(command)
        lines += ["CALL C:\\KORXEL.BAT POST%d" % n]
    lines.append(mark("done"))
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def outcome(answer):
    """What a session's answer means: "ran" (the run went to its end or to
    its deadline: a result, a hang included), "crash" (the emulator itself
    failed: repeat the run) or "error" (the job could not start: a fault of
    the runner or of its caller)."""
    if "crash" in answer:
        return "crash"
    if "error" in answer:
        # a WebAssembly trap while the emulator starts is a rejected start
        return "crash" if "RuntimeError" in answer["error"] else "error"
    return "ran"


TICKS_PER_SECOND = 1193182 / 65536
# How far the sound captured while the program ran may differ from the
# emulated time it took before the run counts as stalled: the console's
# marks and the BIOS ticks each are tens of ms coarse.
PACE_SLACK_S = 0.15
PACE_SLACK = 0.03


def pace_error_s(answer):
    """Seconds of sound captured between the program's start and end marks
    less the emulated seconds the BIOS counted meanwhile (None when either
    is missing): far from 0 when the emulator fell behind the host clock
    and its capture stretched or squeezed the sound."""
    marks, files = answer["marks"], answer["files"]
    try:
        ticks = [int(base64.b64decode(files[f]).decode("ascii").strip(), 16) for f in ("KORXTA.TXT", "KORXTB.TXT")]
        captured = (marks["ended"] - marks["program"]) / (answer["rate"] or 44100)
    except (KeyError, TypeError, ValueError):
        return None
    return captured - (ticks[1] - ticks[0]) / TICKS_PER_SECOND


def stalled_capture(answer):
    """Whether the host stalled the sound while the program ran: a gap in
    the sound pushes, or a capture whose length is not the emulated time."""
    program = answer["marks"].get("program", answer["marks"].get("batch", 0))
    ended = answer["marks"].get("ended")
    pushes = any(n > program and (ended is None or n <= ended) for n, _ in answer["stalls"])
    error = pace_error_s(answer)
    if error is None or ended is None:
        return pushes
    emulated = (ended - program) / (answer["rate"] or 44100) - error
    return pushes or abs(error) > PACE_SLACK_S + PACE_SLACK * emulated


def _named(trace):
    """A crash's stack with its WebAssembly frames named from the symbol
    file beside the emulator's module."""
    import re

    path = os.path.join(emulators_dir() or "", "node_modules", "emulators", "dist", "wdosbox-x.js.symbols")
    try:
        with open(path) as f:
            names = dict(line.rstrip("\n").split(":", 1) for line in f if ":" in line)
    except OSError:
        return trace
    return re.sub(r"wasm-function\[(\d+)\]", lambda m: "%s %s" % (m.group(0), names.get(m.group(1), "?")), trace)


def _session(job, timeout_s):
    """One Node.js session: its answer, with a crash of its own when Node
    died or stuck without answering."""
    try:
        proc = subprocess.run(
            ["node"] + NODE_FLAGS + [NODE_SCRIPT],
            input=json.dumps(job).encode(),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout_s + 60,
        )
    except subprocess.TimeoutExpired:
        # the session's own deadline did not end it: the emulator is stuck
        return {"crash": "the emulator did not end its session within a minute of its deadline"}
    lines = proc.stdout.decode("utf-8", "replace").strip().splitlines()
    if not lines:
        err = proc.stderr.decode("utf-8", "replace")
        return {"crash": "node ended with %d and no answer: %s" % (proc.returncode, err[-1500:])}
    return json.loads(lines[-1])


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
    crash_repeats=3,
    stall_repeats=0,
    session=None,
):
    if interactive:
        raise ValueError("DOSBox-X runs headless only; use the 0.74 runner for a person at the keys")
    if session is None:
        missing = available()
        if missing:
            raise RuntimeError("DOSBox-X cannot run: " + missing)
        session = _session
    result = dosbox.DosRun()
    result.emulator = "dosbox-x"
    settings = {section: dict(values) for section, values in DEFAULT_CONF.items()}
    settings["sblaster"].update({k: str(v) for k, v in (sb or {}).items()})
    for section, values in (conf or {}).items():
        settings.setdefault(section, {}).update({k: str(v) for k, v in values.items()})

    name = "\\".join(dosbox._dos_name(os.path.basename(program)))
    entries, empty = _host_files([(program, name)] + list(files))
    entries += [("DOSXCLS.COM", dosbox.tool("dosx_cls")), ("SCRDUMP.COM", dosbox.tool("scrdump"))]
    # with sound, the emulated time the program took is stamped, to be
    # weighed against the sound captured meanwhile
    stamp = bool(audio)
    if stamp:
        entries.append(("DOSXTICK.COM", dosbox.tool("dosx_tick")))
    batch = _batch(name, args, env, pre, post, keys, empty, stamp)
    texts = [("RUN.BAT", batch), ("KORXEL.BAT", _errorlevel_batch())]
    if keys:
        entries.append(("KEYSTUFF.COM", dosbox.tool("keystuff")))
        texts.append(("KEYS.DAT", dosbox.key_script(keys)))
    tags = ["MAIN"] + ["PRE%d" % n for n in range(len(pre))] + ["POST%d" % n for n in range(len(post))]
    wanted = {tag: tag + ".EL" for tag in tags}
    wanted.update(out="OUT.TXT", screen="SCREEN.TXT", tick_a="KORXTA.TXT", tick_b="KORXTB.TXT")
    collected = {n: "/".join(dosbox._dos_name(n)) for n in collect}

    wav = None
    if audio:
        wav = str(audio) if isinstance(audio, (str, os.PathLike)) else None
        if wav is None:
            fd, wav = tempfile.mkstemp(prefix="dosbox-x-", suffix=".wav")
            os.close(fd)
    job = {
        "emulators": emulators_dir(),
        "conf": _conf_text(settings),
        "files": entries,
        "texts": [(dos, base64.b64encode(data).decode()) for dos, data in texts],
        "read": sorted(set(wanted.values()) | set(collected.values())),
        "marks": MARKS,
        "done": "done",
        "timeout_s": timeout_s,
        "stall_ms": STALL_MS,
        "tail_ms": TAIL_MS if wav else 0,
        "audio": os.path.abspath(wav) if wav else None,
    }

    started = time.monotonic()
    result.crashes, result.crash_messages, result.stall_repeats_done = 0, [], 0
    while True:
        with _slots:
            answer = session(job, timeout_s)
        kind = outcome(answer)
        if kind == "error":
            raise RuntimeError("DOSBox-X session failed: " + answer["error"])
        if kind == "ran":
            if not (stalled_capture(answer) and result.stall_repeats_done < stall_repeats):
                break
            result.stall_repeats_done += 1
            continue
        result.crash_messages.append(_named(answer.get("crash", answer.get("error", ""))).split("\n")[:6])
        if result.crashes >= crash_repeats:
            raise RuntimeError(
                "DOSBox-X crashed %d times running %s: %s" % (result.crashes + 1, name, result.crash_messages[-1])
            )
        result.crashes += 1
    result.seconds = time.monotonic() - started
    result.timed_out = answer["timed_out"]
    with _stats_lock:
        STATS["runs"] += session is _session
        if session is _session:
            STATS["sessions"] += 1 + result.crashes + result.stall_repeats_done
            STATS["crashes"] += result.crashes
            STATS["stall_repeats"] += result.stall_repeats_done
            STATS["timed_out"] += result.timed_out
    result.messages = answer["messages"]
    result.log = "\n".join(result.messages)

    def read(dos):
        data = answer["files"].get(dos)
        return None if data is None else base64.b64decode(data).decode("cp437")

    def level(tag):
        text = read(wanted[tag])
        return int(text.strip()) if text and text.strip().isdigit() else None

    # a run stopped at its deadline has no errorlevel, as with 0.74, even if
    # the program's own ended while a post command hung
    result.errorlevel = None if result.timed_out else level("MAIN")
    result.pre_errorlevels = [level("PRE%d" % n) for n in range(len(pre))]
    result.post_errorlevels = [level("POST%d" % n) for n in range(len(post))]
    result.stdout = (read(wanted["out"]) or "").replace("\r\n", "\n")
    result.screen = (read(wanted["screen"]) or "").replace("\r\n", "\n").split("\n")[:-1]
    result.files = {n: read(dos) for n, dos in collected.items()}

    rate = answer["rate"] or int(settings["mixer"]["rate"])
    first = answer["marks"].get("batch", 0)
    seconds = lambda mark: None if mark not in answer["marks"] else (answer["marks"][mark] - first) / rate  # noqa
    result.host_stalls = [(round((n - first) / rate, 3), ms) for n, ms in answer["stalls"] if n >= first]
    result.pace_error_s = pace_error_s(answer)
    result.stalled = stalled_capture(answer)
    result.program_start_s = seconds("program") if wav else None
    result.program_end_s = seconds("ended") if wav else None
    if wav:
        with wave.open(wav, "rb") as w:
            w.setpos(min(first, w.getnframes()))
            frames = w.readframes(w.getnframes() - w.tell())
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(frames)
        result.wav = wav
    return result


def _main(argv):
    return dosbox._main(argv, emulator="dosbox-x")


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
