#!/usr/bin/env python3
"""How fast and at what CPU cost a backtest steps candles with the Python clients.

    PYTHONPATH=clients/python:tests/system tests/bench/stepping_bench.py build/native/corvane-host
    PYTHONPATH=clients/python:tests/system tests/bench/stepping_bench.py build/windows/corvane-host.exe \
        --launcher cmake/wine-run

(scripts/bench runs both, from the repository's root.)

Starts corvane-host on 127.0.0.1 (with --launch-delay 0) at each call rate, measures the host
process's CPU while nothing talks to it (idle), then steps candles with Client, with
AsyncClient, and with a new Client per call left unclosed (`Client(port).goto(...)`, as
requests.get users write it), each in a process of its own, with goto(target, wait=...):
consecutive 60-second bars, every fourth target inside the bar already shown. For each run it
prints:

- candles per second against the ceiling, calls per second / 3: a move from a paused replay
  takes three calls of the study (it stops the replay, launches the new one, pauses it once
  running), so no client can step faster;
- false arrivals (a wait that returned a position other than its target's bar) and false
  time-outs (a wait that ran out, although the chart always arrives);
- lines sent and writes made per candle;
- the CPU of the client's process and of the host's process while stepping, in % of one core,
  and the host's when idle;
- above them, the floor: the candles per second and the CPU of this process stepping with the
  bare exchange alone (the two lines made beforehand and sent in one write, the replies only
  counted to their two line ends), and the host's CPU while a client sends it one "ping" a
  candle, the least that can wake it.

The new Client per call is also judged against the kept Client's candles per second: a new
connection has the idle one of the client before let go at once, so it reaches 0.9 of that
rate or more. The goals are checked and the misses listed at the end.
"""

import argparse
import asyncio
import json
import logging
import os
import socket
import subprocess
import sys
import time
from datetime import datetime, timedelta

import corvane_link
import harness
import ports

PORTS = ports.Block(ports.STEPPING_BENCH)

CALLS_PER_MOVE = 3
BAR = timedelta(seconds=60)
START = datetime(2024, 1, 5, 9, 30)
# Goals: the least ratio to the ceiling (native, Wine), the most client CPU (% of a core) per
# client, the most host CPU above idle (points), lines and writes per candle.
RATIO_GOAL = {False: 0.99, True: 0.97}
CLIENT_CPU_GOAL = {"Client": 1.0, "AsyncClient": 2.0}
HOST_CPU_GOAL = 1.0
LINES_GOAL, WRITES_GOAL = 2.0, 1.0
# A new Client per call, dropped unclosed: the least ratio of its candles per second to the
# kept Client's, and its own lines and writes (the greeting "ping" of each new connection).
PER_CALL = "Client per call"
PER_CALL_RATIO_GOAL = 0.9
PER_CALL_LINES_GOAL, PER_CALL_WRITES_GOAL = 3.0, 2.0


def targets(count):
    """(target, the bar the chart shows for it)."""
    for step in range(count):
        if step % 4 == 3:
            bar = START + (step - 1) * BAR
            yield bar + timedelta(seconds=30), bar
        else:
            bar = START + step * BAR
            yield bar, bar


class Counter(logging.Handler):
    """Counts the writes and the lines the client sends, from its debug log."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.writes = self.lines = 0

    def emit(self, record):
        if record.msg.startswith("to "):
            self.writes += 1
            self.lines += len(record.args[1].split(" | "))


class Tally:
    """What one stepping process saw."""

    def __init__(self, count):
        self.count = count
        self.outcome = {"false_arrivals": 0, "false_timeouts": 0, "errors": 0}
        self.counter = Counter()

    def judge(self, result, bar):
        if isinstance(result, corvane_link.NotArrived):
            self.outcome["false_timeouts"] += 1
        elif isinstance(result, corvane_link.CorvaneError):
            self.outcome["errors"] += 1
        elif result != bar:
            self.outcome["false_arrivals"] += 1

    def start(self):
        print("start", flush=True)
        self.began = time.perf_counter(), time.process_time()

    def timed_end(self):
        wall, cpu = time.perf_counter() - self.began[0], time.process_time() - self.began[1]
        self.outcome.update(candles_per_second=self.count / wall, cpu=100 * cpu / wall)
        # A few more candles, logged, to count what is sent without the log's cost in the timing.
        logger = logging.getLogger("corvane_link")
        logger.addHandler(self.counter)
        logger.setLevel(logging.DEBUG)
        return targets(min(self.count, 100))

    def end(self, counted):
        self.outcome.update(lines=self.counter.lines / counted, writes=self.counter.writes / counted)
        print(json.dumps(self.outcome), flush=True)


def step_blocking(tally, goto):
    def move(target):
        try:
            return goto(target)
        except corvane_link.CorvaneError as error:
            return error
    # The first move starts from no replay (two calls, not three) and opens the connection.
    move(START - BAR)
    tally.start()
    for target, bar in targets(tally.count):
        tally.judge(move(target), bar)
    counted = list(tally.timed_end())
    for target, bar in counted:
        tally.judge(move(target), bar)
    tally.end(len(counted))


def step_in_this_process(kind, port, count, wait):
    """Steps `count` candles, timed; tells the parent on stdout when it starts and how it went."""
    tally = Tally(count)
    if kind == "Client":
        with corvane_link.Client(port, timeout=3) as chart:
            step_blocking(tally, lambda target: chart.goto(target, wait=wait))
        return
    if kind == PER_CALL:
        # As requests.get users write it: each client dropped unclosed, holding the study.
        step_blocking(tally, lambda target: corvane_link.Client(port, timeout=3).goto(target, wait=wait))
        return

    async def steps():
        async with corvane_link.AsyncClient(port, timeout=3) as chart:
            async def move(target):
                try:
                    return await chart.goto(target, wait=wait)
                except corvane_link.CorvaneError as error:
                    return error
            await move(START - BAR)
            tally.start()
            for target, bar in targets(count):
                tally.judge(await move(target), bar)
            counted = list(tally.timed_end())
            for target, bar in counted:
                tally.judge(await move(target), bar)
            tally.end(len(counted))
    asyncio.run(steps())


def cpu_seconds(pid):
    """CPU time of every thread of `pid`, from the scheduler's nanosecond counts."""
    total = 0
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/schedstat", encoding="ascii") as schedstat:
                total += int(schedstat.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def host_cpu_over(pid, action):
    """(% of a core the host process used while `action` ran, what `action` returned)."""
    cpu, wall = cpu_seconds(pid), time.perf_counter()
    result = action()
    return 100 * (cpu_seconds(pid) - cpu) / (time.perf_counter() - wall), result


def bare_stepping(port, count):
    """(candles per second, % of a core) of this process stepping `count` candles with the bare
    exchange alone: the requests made beforehand, each reply only counted to its two lines."""
    requests = [f"goto {target:%Y-%m-%dT%H:%M:%S}\nprogress 2000\n".encode() for target, _ in targets(count + 1)]
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def step(request):
            connection.sendall(request)
            received = b""
            while received.count(b"\n") < 2:
                received += connection.recv(65536)
        # The first move starts from no replay, as in the clients' runs.
        step(requests[0])
        wall, cpu = time.perf_counter(), time.process_time()
        for request in requests[1:]:
            step(request)
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    return count / wall, 100 * cpu / wall


def one_ping_per_candle(port, spacing, seconds):
    """Sends "ping" every `spacing` seconds and reads its reply, for `seconds`."""
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection.sendall(b"ping\n")
        connection.recv(100)
        start = next_send = time.perf_counter()
        while next_send - start < seconds:
            connection.sendall(b"ping\n")
            connection.recv(100)
            next_send += spacing
            time.sleep(max(0.0, next_send - time.perf_counter()))


def run_child(kind, port, count, wait, host_pid):
    child = subprocess.Popen([sys.executable, __file__, "--step", kind, "--port", str(port), "--candles", str(count),
                              "--wait", str(wait)], stdout=subprocess.PIPE, text=True)
    try:
        line = child.stdout.readline()
        if line.strip() != "start":
            raise RuntimeError(f"the stepping process said {line!r}")
        host_cpu, report = host_cpu_over(host_pid, child.stdout.readline)
    finally:
        child.wait(600)
    result = json.loads(report)
    result["host_cpu"] = host_cpu
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("host", nargs="?", default=os.environ.get("CORVANE_HOST"),
                        help="the corvane-host program (default: $CORVANE_HOST)")
    parser.add_argument("--launcher", default=os.environ.get("CORVANE_LAUNCHER") or None,
                        help="runs the program, e.g. cmake/wine-run for the Windows build")
    parser.add_argument("--rates", default="100,1000", help="calls per second, comma-separated")
    parser.add_argument("--seconds", type=float, default=10, help="seconds each run steps (at the ceiling)")
    parser.add_argument("--wait", type=float, default=2.0, help="seconds a wait may take")
    parser.add_argument("--step", choices=("Client", "AsyncClient", PER_CALL), help=argparse.SUPPRESS)
    parser.add_argument("--port", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--candles", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.step:
        step_in_this_process(options.step, options.port, options.candles, options.wait)
        return 0
    if not options.host:
        parser.error("give the corvane-host program, or set CORVANE_HOST")
    if not 1 <= options.seconds <= 600:
        parser.error("--seconds is 1..600")
    wine = options.launcher is not None

    print(f"{options.seconds:g} s of stepping per run; ceiling = calls/s / {CALLS_PER_MOVE} "
          "(a move from a paused replay takes 3 calls: stop, launch, pause); CPU in % of one core")
    print(f"{'client':>15} {'calls/s':>7} {'ceiling':>7} {'candles/s':>9} {'ratio':>5} {'false arr.':>10} "
          f"{'false t-o':>9} {'errors':>6} {'lines':>5} {'writes':>6} {'client CPU':>10} {'host CPU':>8} "
          f"{'host idle':>9}")
    missed = []
    for rate in (int(rate) for rate in options.rates.split(",")):
        port = PORTS.take()
        host = harness.HostProcess(options.host, port, ["--rate", str(rate), "--launch-delay", "0"], options.launcher)
        try:
            if not host.wait_serving():
                print(host.output(), file=sys.stderr)
                return 2
            pid = host.program_pid()
            if pid is None:
                print(f"no process runs {options.host}", file=sys.stderr)
                return 2
            idle, _ = host_cpu_over(pid, lambda: time.sleep(options.seconds))
            ceiling = rate / CALLS_PER_MOVE
            floor_rate, floor_client = bare_stepping(port, max(1, round(ceiling * options.seconds)))
            floor_host, _ = host_cpu_over(pid, lambda: one_ping_per_candle(port, 1 / ceiling, options.seconds))
            print(f"{'floor':>15} {rate:>7} {ceiling:>7.1f} {floor_rate:>9.1f} {floor_rate / ceiling:>5.2f} {'':>10} "
                  f"{'':>9} {'':>6} {2:>5.1f} {1:>6.1f} {floor_client:>10.1f} {floor_host:>8.1f} {idle:>9.1f}",
                  flush=True)
            shared_rate = None
            for kind in ("Client", "AsyncClient", PER_CALL):
                run = run_child(kind, port, max(1, round(ceiling * options.seconds)), options.wait, pid)
                ratio = run["candles_per_second"] / ceiling
                print(f"{kind:>15} {rate:>7} {ceiling:>7.1f} {run['candles_per_second']:>9.1f} {ratio:>5.2f} "
                      f"{run['false_arrivals']:>10} {run['false_timeouts']:>9} {run['errors']:>6} "
                      f"{run['lines']:>5.1f} {run['writes']:>6.1f} {run['cpu']:>10.1f} {run['host_cpu']:>8.1f} "
                      f"{idle:>9.1f}", flush=True)
                where = f"{kind} at {rate} calls/s"
                wire = (run["false_arrivals"] == 0 and run["false_timeouts"] == 0 and run["errors"] == 0,
                        "false arrivals, false time-outs or errors")
                sent = f"{run['lines']:.1f} lines in {run['writes']:.1f} writes per candle"
                host_cpu = (run["host_cpu"] - idle <= HOST_CPU_GOAL,
                            f"host CPU {run['host_cpu'] - idle:.1f} points above idle > {HOST_CPU_GOAL}")
                if kind == "Client":
                    shared_rate = run["candles_per_second"]
                if kind == PER_CALL:
                    to_shared = run["candles_per_second"] / shared_rate
                    print(f"{'':>15} {'':>7} {'':>7} {'':>9} {to_shared:>5.2f} of the kept Client's candles/s",
                          flush=True)
                    checks = [(to_shared >= PER_CALL_RATIO_GOAL,
                               f"{to_shared:.2f} of the kept Client's rate < {PER_CALL_RATIO_GOAL}"), wire,
                              (run["lines"] <= PER_CALL_LINES_GOAL and run["writes"] <= PER_CALL_WRITES_GOAL, sent),
                              host_cpu]
                else:
                    checks = [(ratio >= RATIO_GOAL[wine], f"ratio {ratio:.2f} < {RATIO_GOAL[wine]}"), wire,
                              (run["lines"] <= LINES_GOAL and run["writes"] <= WRITES_GOAL, sent),
                              (run["cpu"] <= CLIENT_CPU_GOAL[kind],
                               f"client CPU {run['cpu']:.1f} % > {CLIENT_CPU_GOAL[kind]}"),
                              host_cpu]
                missed += [f"{where}: {text}" for good, text in checks if not good]
        finally:
            host.interrupt()
            host.stop()
    print("goals: " + ("all met" if not missed else f"{len(missed)} missed"))
    for text in missed:
        print("  missed: " + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
