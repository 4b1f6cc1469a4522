#!/usr/bin/env python3
"""Plays pages side by side on a sound server's sink that consumes audio in
real time, and measures what its monitor heard (figures, never pass/fail).

Run by bench/sound-server-bench, which starts the private server; this
script only needs PULSE_SERVER (or the default server) to reach it and a
sink whose monitor source is named on the command line.

For each round, every player runs once, one after the other (interleaved,
so drifts of the machine touch all alike), while parec records the
monitor; every block read from parec is stamped with the monotonic clock.
Per run:
  first sound  process start to the first frame heard beyond silence
  heard        sound heard (first to last frame beyond silence) minus the
               sound's own length, in ms; negative: the end was cut
  clicks       places where the waveform bends far more than the tone can
               (the second difference beyond a bound), counted once each
  gaps         runs of 2 ms or more of silence inside the sound
  dropouts     runs (of --dropout-runs of each --dropout-player) with a
               click or a gap, counted idle and again with every core the
               script may use kept busy by other processes
  last to exit the last frame heard beyond silence to the player's exit:
               how long the BBS waits for its errorlevel after the sound
  wake-ups     the player's voluntary context switches (every thread, from
               rusage) a second: how often it sleeps and is woken
  player CPU   user + system time of the player and its waited-for
               children over its run, as a share of one core, from the
               rusage wait4() returns (microseconds); and its max RSS, the
               largest VmHWM of its process tree, read while it runs (the
               rusage figure would count this script's own memory, which
               the child had before its exec)
  server CPU   the server's own CPU (all its threads, from schedstat in
               nanoseconds) over the interval in which it was read: the run
               and the moment after it in which the server plays out what
               it still holds
And for each stop player (--stop-player), a run stopped after --stop-after
seconds the way its user would stop it (the key A on its standard input, or
SIGINT): stop to silence, the last frame heard beyond silence after it.

A run whose sound never reached the monitor, or that ended before it could
be measured, cannot give figures: the script says which and exits nonzero.
"""
import argparse
import array
import os
import shlex
import signal
import statistics
import subprocess
import sys
import threading
import time

RATE_HZ = 50000  # the sink's rate (--rate): one none of the players asks for
FRAME_BYTES = 4  # s16le stereo
SILENCE = 64  # |sample| at or below this counts as silence
CLICK_BEND = 4000  # the tones bend by at most a few hundred per frame


class Recorder:
    """Reads the monitor through parec in small blocks, keeping the bytes
    and, for each block, the monotonic time it arrived and its end offset."""

    def __init__(self, source):
        self.process = subprocess.Popen(
            ["parec", "-d", source, "--raw", "--format=s16le", "--rate=%d" % RATE_HZ,
             "--channels=2", "--latency-msec=2"],
            stdout=subprocess.PIPE, bufsize=0)
        self.data = bytearray()
        self.stamps = []  # (monotonic seconds, bytes so far)
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            block = self.process.stdout.read(1024)
            if not block:
                return
            now = time.monotonic()
            with self.lock:
                self.data += block
                self.stamps.append((now, len(self.data)))

    def position(self):
        with self.lock:
            return len(self.data)

    def frames_between(self, start_byte, end_byte):
        with self.lock:
            chunk = bytes(self.data[start_byte:end_byte])
        chunk = chunk[:len(chunk) - len(chunk) % FRAME_BYTES]
        samples = array.array("h")
        samples.frombytes(chunk)
        return samples

    def time_of_byte(self, byte):
        """When the block holding byte arrived (the monitor's own latency,
        the same for every player, is not taken off)."""
        with self.lock:
            low, high = 0, len(self.stamps) - 1
            while low < high:
                middle = (low + high) // 2
                if self.stamps[middle][1] <= byte:
                    low = middle + 1
                else:
                    high = middle
            return self.stamps[low][0]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def process_cpu_seconds(pid):
    """CPU time of every thread of pid so far, from the scheduler's own
    nanosecond account (the first field of each task's schedstat)."""
    total_ns = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                total_ns += int(stat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total_ns / 1e9


def run_with_rusage(command, env, stdin=subprocess.DEVNULL):
    """Starts command; returns (start time, Popen). Reap it with reap()."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=env)
    return started, process


def tree_high_water_kb(pid):
    """The largest VmHWM among pid and its descendants (0 once gone)."""
    largest = 0
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            with open("/proc/%d/status" % current) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        largest = max(largest, int(line.split()[1]))
            for task in os.listdir("/proc/%d/task" % current):
                with open("/proc/%d/task/%s/children" % (current, task)) as children:
                    pending.extend(int(child) for child in children.read().split())
        except (FileNotFoundError, ProcessLookupError, ValueError):
            pass
    return largest


def reap(process):
    """Waits for the process; returns (end time, exit status, rusage, max
    RSS in KiB). Looks at its memory every 50 ms meanwhile."""
    high_water_kb = 0
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            break
        high_water_kb = max(high_water_kb, tree_high_water_kb(process.pid))
        time.sleep(0.05)
    ended = time.monotonic()
    process.returncode = os.waitstatus_to_exitcode(status)
    return ended, process.returncode, usage, high_water_kb


def analyse(samples, expected_seconds):
    """First frame of sound; and for a tone of known length (expected_seconds
    above 0) the length heard against it, the clicks and the gaps."""
    left = samples[0::2]
    loud = [i for i in range(len(left)) if abs(left[i]) > SILENCE]
    if not loud:
        return None
    first, last = loud[0], loud[-1]
    if expected_seconds <= 0:
        return first, float("nan"), -1, -1, last
    clicks = 0
    last_click = -RATE_HZ
    gaps = 0
    quiet = 0
    gap_frames = RATE_HZ * 2 // 1000
    for i in range(first + 1, last):
        bend = abs(left[i - 1] - 2 * left[i] + left[i + 1])
        if bend > CLICK_BEND:
            if i - last_click > 64:
                clicks += 1
            last_click = i
        if abs(left[i]) <= SILENCE:
            quiet += 1
        else:
            if quiet >= gap_frames:
                gaps += 1
            quiet = 0
    heard_ms = ((last + 1 - first) / RATE_HZ - expected_seconds) * 1000.0
    return first, heard_ms, clicks, gaps, last


def run_once(recorder, player, server_pid):
    start_byte = recorder.position()
    server_before = process_cpu_seconds(server_pid)
    started, process = run_with_rusage(player["command"], player["env"])
    ended, status, usage, high_water_kb = reap(process)
    # What the server still held comes out of the monitor afterwards.
    time.sleep(0.4)
    end_byte = recorder.position()
    server_after = process_cpu_seconds(server_pid)
    server_read = time.monotonic()
    elapsed = ended - started
    result = {
        "status": status,
        "elapsed": elapsed,
        "cpu": 100.0 * (usage.ru_utime + usage.ru_stime) / elapsed,
        "rss_mb": high_water_kb / 1024.0,
        "wakeups": usage.ru_nvcsw / elapsed,
        "server_cpu": 100.0 * (server_after - server_before) / (server_read - started),
    }
    found = analyse(recorder.frames_between(start_byte, end_byte), player["seconds"])
    if found is None:
        result.update(first_ms=float("nan"), heard_ms=float("nan"), clicks=-1, gaps=-1,
                      exit_ms=float("nan"))
        return result
    first, heard_ms, clicks, gaps = found[:4]
    result["first_ms"] = (recorder.time_of_byte(start_byte + first * FRAME_BYTES) - started) * 1000
    result["exit_ms"] = (ended - recorder.time_of_byte(start_byte + found[4] * FRAME_BYTES)) * 1000
    result.update(heard_ms=heard_ms, clicks=clicks, gaps=gaps)
    return result


def run_stopped(recorder, player, stop_after_s):
    start_byte = recorder.position()
    _, process = run_with_rusage(player["command"], player["env"], stdin=subprocess.PIPE)
    time.sleep(stop_after_s)
    stopped = time.monotonic()
    if player["how"] == "key":
        process.stdin.write(b"A")
        process.stdin.flush()
    else:
        process.send_signal(signal.SIGINT)
    reap(process)
    time.sleep(0.4)
    samples = recorder.frames_between(start_byte, recorder.position())
    left = samples[0::2]
    last = max((i for i in range(len(left)) if abs(left[i]) > SILENCE), default=None)
    if last is None:
        return float("nan")
    return (recorder.time_of_byte(start_byte + last * FRAME_BYTES) - stopped) * 1000


def start_load():
    """Keeps every core this script may run on busy with processes of its
    own (as other builds on the same cores would), until stop_load."""
    cores = len(os.sched_getaffinity(0))
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(cores)]


def stop_load(load):
    for process in load:
        process.kill()
        process.wait()


def summary(values, unit, digits=1):
    values = [v for v in values if v == v and v >= 0 or v < 0 and v == v and unit == " ms"]
    if not values:
        return "-"
    median = statistics.median(values)
    return "%.*f%s (%.*f..%.*f)" % (digits, median, unit, digits, min(values), digits,
                                     max(values))


def main():
    global RATE_HZ
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the sink's monitor source")
    parser.add_argument("--server-pid", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--rate", type=int, default=RATE_HZ, help="the sink's rate in Hz")
    parser.add_argument("--min-seconds", type=float, default=5.0,
                        help="a run shorter than this cannot be measured")
    parser.add_argument("--player", action="append", default=[],
                        help="NAME|SECONDS|ENV=VALUE ...|command line")
    parser.add_argument("--stop-player", action="append", default=[],
                        help="NAME|key or signal|ENV=VALUE ...|command line")
    parser.add_argument("--only", help="comma-separated names: run only these players")
    parser.add_argument("--stop-after", type=float, default=3.0)
    parser.add_argument("--dropout-player", action="append", default=[],
                        help="NAME|SECONDS|ENV=VALUE ...|command line: a short page run "
                        "--dropout-runs times idle and as many times on a loaded machine")
    parser.add_argument("--dropout-runs", type=int, default=32)
    parser.add_argument("--wake", help="a command run once, unmeasured, before the rounds")
    arguments = parser.parse_args()
    RATE_HZ = arguments.rate
    failures = []

    def parse(text):
        name, second, env_text, command = text.split("|", 3)
        env = dict(os.environ)
        for assignment in shlex.split(env_text):
            key, value = assignment.split("=", 1)
            env[key] = value
        return {"name": name, "second": second, "env": env, "command": shlex.split(command)}

    players = []
    for text in arguments.player:
        player = parse(text)
        player["seconds"] = float(player["second"])
        players.append(player)
    stop_players = []
    for text in arguments.stop_player:
        player = parse(text)
        player["how"] = player["second"]
        stop_players.append(player)

    dropout_players = []
    for text in arguments.dropout_player:
        player = parse(text)
        player["seconds"] = float(player["second"])
        dropout_players.append(player)

    if arguments.only:
        wanted = arguments.only.split(",")
        players = [player for player in players if player["name"] in wanted]
        stop_players = [player for player in stop_players if player["name"] in wanted]
        dropout_players = [player for player in dropout_players if player["name"] in wanted]

    recorder = Recorder(arguments.source)
    time.sleep(0.5)
    # The first stream after the recorder connects can wait for the idle
    # sink's long block to end (up to 2 s); that is nobody's start-up.
    if arguments.wake:
        subprocess.run(shlex.split(arguments.wake), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    results = {player["name"]: [] for player in players}
    for round_number in range(arguments.rounds):
        for player in players:
            result = run_once(recorder, player, arguments.server_pid)
            results[player["name"]].append(result)
            if result["elapsed"] < arguments.min_seconds:
                failures.append("round %d: %s ended after %.2f s (status %d)" %
                                (round_number + 1, player["name"], result["elapsed"],
                                 result["status"]))
            if result["first_ms"] != result["first_ms"]:
                failures.append("round %d: nothing of %s reached the sink" %
                                (round_number + 1, player["name"]))
            print("round %d %-8s first %6.1f ms, heard %+7.1f ms, %d clicks, %d gaps, "
                  "cpu %.2f %%, %.1f wake-ups/s, server %.2f %%, rss %.1f MB, exit %.1f ms" %
                  (round_number + 1, player["name"], result["first_ms"], result["heard_ms"],
                   result["clicks"], result["gaps"], result["cpu"], result["wakeups"],
                   result["server_cpu"], result["rss_mb"], result["exit_ms"]), flush=True)
        for player in stop_players:
            stop_ms = run_stopped(recorder, player, arguments.stop_after)
            player.setdefault("stop_ms", []).append(stop_ms)
            if stop_ms != stop_ms:
                failures.append("round %d: nothing of %s (stopped) reached the sink" %
                                (round_number + 1, player["name"]))
            print("round %d %-8s stop (%s) to silence %6.1f ms" %
                  (round_number + 1, player["name"], player["how"], stop_ms), flush=True)
    dropouts = {}
    for loaded in (False, True):
        load = start_load() if loaded else []
        try:
            for player in dropout_players:
                count = 0
                for run in range(arguments.dropout_runs):
                    result = run_once(recorder, player, arguments.server_pid)
                    if result["first_ms"] != result["first_ms"]:
                        failures.append("dropout run %d: nothing of %s reached the sink" %
                                        (run + 1, player["name"]))
                    if result["clicks"] != 0 or result["gaps"] != 0:
                        count += 1
                        print("dropout run %d %s%s: %d clicks, %d gaps, heard %+.1f ms" %
                              (run + 1, player["name"], " (loaded)" if loaded else "",
                               result["clicks"], result["gaps"], result["heard_ms"]), flush=True)
                dropouts[(player["name"], loaded)] = count
        finally:
            stop_load(load)
    recorder.stop()

    print()
    print("| player | first sound | player CPU | wake-ups a second | max RSS "
          "| last sound to exit | heard against its length | clicks | gaps | server CPU |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for player in players:
        rows = results[player["name"]]
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            player["name"], summary([r["first_ms"] for r in rows], " ms"),
            summary([r["cpu"] for r in rows], " %", 2),
            summary([r["wakeups"] for r in rows], ""),
            summary([r["rss_mb"] for r in rows], " MB"),
            summary([r["exit_ms"] for r in rows], " ms"),
            summary([r["heard_ms"] for r in rows], " ms"),
            summary([r["clicks"] for r in rows], "", 0), summary([r["gaps"] for r in rows], "", 0),
            summary([r["server_cpu"] for r in rows], " %", 2)))
    if stop_players:
        print()
        print("| player | stopped by | stop to silence, median (range) |")
        print("|---|---|---|")
        for player in stop_players:
            print("| %s | %s | %s |" % (player["name"], player["how"],
                                      summary(player["stop_ms"], " ms")))
    if dropout_players:
        print()
        print("| page | runs with a dropout, idle | on a loaded machine |")
        print("|---|---|---|")
        for player in dropout_players:
            print("| %s | %d of %d | %d of %d |" % (
                player["name"], dropouts[(player["name"], False)], arguments.dropout_runs,
                dropouts[(player["name"], True)], arguments.dropout_runs))
    if failures:
        print()
        print("cannot measure:", file=sys.stderr)
        for failure in failures:
            print("  " + failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
