#!/usr/bin/env python3
"""How fast a backtest can step candles with the Python client, against the ceiling.

    tests/bench/stepping_bench.py build/native/corvane-host
    CORVANE_HOST=build/windows/corvane-host.exe tests/bench/stepping_bench.py --launcher cmake/wine-run

Starts corvane-host on 127.0.0.1 (with --launch-delay 0) at each call rate, and steps N candles
with Client.goto(target, wait=...): consecutive 60-second bars, every fourth target inside the
bar already shown. The ceiling is calls per second / 3: a move from a paused replay takes three
calls of the study (it stops the replay, launches the new one, pauses it once running), so no
client can step faster. A false arrival is a goto whose wait returned a position other than the
bar of its target; a false time-out is a wait that ran out although the chart always arrives.
"""

import argparse
import os
import sys
import time
from datetime import datetime, timedelta

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "clients", "tests"))
sys.path.insert(0, os.path.join(REPO, "clients", "python"))

import harness  # noqa: E402
from corvane_link import Client, CorvaneError, NotArrived  # noqa: E402

CALLS_PER_MOVE = 3
GOALS = {100: 0.95, 1000: 0.7}
BAR = timedelta(seconds=60)
START = datetime(2024, 1, 5, 9, 30)


def targets(count):
    """(target, the bar the chart shows for it)."""
    for step in range(count):
        if step % 4 == 3:
            bar = START + (step - 1) * BAR
            yield bar + timedelta(seconds=30), bar
        else:
            bar = START + step * BAR
            yield bar, bar


def step_candles(port, count, wait, use_progress):
    """(candles per second, false arrivals, false time-outs, other errors)."""
    false_arrivals = false_timeouts = errors = 0
    with Client(port, timeout=3, use_progress=use_progress) as chart:
        # The first move starts from no replay (two calls, not three) and opens the connection.
        chart.goto(START - BAR, wait=wait)
        started = time.perf_counter()
        for target, bar in targets(count):
            try:
                if chart.goto(target, wait=wait) != bar:
                    false_arrivals += 1
            except NotArrived:
                false_timeouts += 1
            except CorvaneError:
                errors += 1
        elapsed = time.perf_counter() - started
    return count / elapsed, false_arrivals, false_timeouts, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("host", nargs="?", default=os.environ.get("CORVANE_HOST"),
                        help="the corvane-host program (default: $CORVANE_HOST)")
    parser.add_argument("--launcher", default=os.environ.get("CORVANE_LAUNCHER") or None,
                        help="runs the program, e.g. cmake/wine-run for the Windows build")
    parser.add_argument("--rates", default="100,1000", help="calls per second, comma-separated")
    parser.add_argument("--candles", type=int, default=300, help="candles stepped per rate")
    parser.add_argument("--wait", type=float, default=2.0, help="seconds a wait may take")
    parser.add_argument("--status-only", action="store_true",
                        help="also step judging arrival from status alone, as with a study without progress")
    options = parser.parse_args()
    if not options.host:
        parser.error("give the corvane-host program, or set CORVANE_HOST")
    if not 1 <= options.candles <= 100000:
        parser.error("--candles is 1..100000")

    print(f"{options.candles} candles per run; ceiling = calls/s / {CALLS_PER_MOVE} "
          "(a move from a paused replay takes 3 calls: stop, launch, pause)")
    print(f"{'client':>12} {'calls/s':>8} {'ceiling':>9} {'candles/s':>10} {'ratio':>6} {'goal':>6} "
          f"{'false arrivals':>15} {'false time-outs':>16} {'errors':>7}")
    missed = False
    modes = [("progress", True)] + ([("status only", False)] if options.status_only else [])
    for rate in (int(rate) for rate in options.rates.split(",")):
        for name, use_progress in modes:
            port = harness.free_port()
            host = harness.HostProcess(options.host, port, ["--rate", str(rate), "--launch-delay", "0"],
                                       options.launcher)
            try:
                if not host.wait_serving():
                    print(host.output(), file=sys.stderr)
                    return 2
                speed, false_arrivals, false_timeouts, errors = step_candles(port, options.candles, options.wait,
                                                                             use_progress)
            finally:
                host.interrupt()
                host.stop()
            ceiling = rate / CALLS_PER_MOVE
            goal = GOALS.get(rate)
            if use_progress and goal is not None and (speed / ceiling < goal or false_arrivals or false_timeouts):
                missed = True
            print(f"{name:>12} {rate:>8} {ceiling:>9.1f} {speed:>10.1f} {speed / ceiling:>6.2f} "
                  f"{'' if goal is None else f'{goal:.2f}':>6} {false_arrivals:>15} {false_timeouts:>16} {errors:>7}",
                  flush=True)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
