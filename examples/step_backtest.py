#!/usr/bin/env python3
"""Steps a backtest's candles and keeps the chart's replay on the candle being decided.

    python3 examples/step_backtest.py --port 8767            # Enter goes to the next candle
    python3 examples/step_backtest.py --port 8767 --auto     # one candle after another

The candles come from a CSV file (time,open,high,low,close,volume; the times in the chart's own
time), read with pandas when it is installed and with the csv module otherwise. The strategy is a
toy (a close above the mean of the last three closes is "long"); the point is where the calls go:
follow the candles' times, and decide each candle once the chart is on it. Where the chart has no
bar at a candle's time (a gap in its data, past its end) the replay starts at another bar: the
line says so, since the chart then does not show the candle being decided. With --auto over more
than 100 candles, a line a second says how far the run is instead of a line per candle.
"""

import argparse
import csv
import importlib
import os
import sys
import time
from typing import List, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
# The examples' folder, which "python -I" leaves off the path.
sys.path.insert(0, HERE)
from find_corvane_link import make_importable  # noqa: E402

make_importable()
import corvane_link  # noqa: E402

__all__ = ["corvane_link", "read_candles", "decide", "Report", "options"]

Candle = Tuple[corvane_link.TimeValue, float]
# Runs longer than this, with --auto, show their progress rather than each candle.
LONG_RUN = 100


def read_candles(path: str, use_pandas: bool = True) -> List[Candle]:
    """(time, close) per candle, with pandas when it is there."""
    if use_pandas:
        try:
            pandas = importlib.import_module("pandas")
        except ImportError:
            pass
        else:
            frame = pandas.read_csv(path, parse_dates=["time"])
            return [(row.time, float(row.close)) for row in frame.itertuples()]
    with open(path, newline="") as source:
        return [(row["time"], float(row["close"])) for row in csv.DictReader(source)]


def decide(closes: List[float]) -> str:
    recent = closes[-3:]
    return "long" if closes[-1] > sum(recent) / len(recent) else "flat"


class Report:
    """What the run prints of each candle reached: a line each, or on a long run a line a second
    with how far it is (and each candle the chart does not show, still)."""

    def __init__(self, candles: int, auto: bool) -> None:
        self.candles = candles
        self.long_run = auto and candles > LONG_RUN
        self.closes: List[float] = []
        self.started = self.said = time.monotonic()

    def reached(self, arrival: corvane_link.Arrival, close: float) -> None:
        self.closes.append(close)
        off = "" if arrival.exact else f"  (not the candle: it is at {arrival.target:%Y-%m-%d %H:%M:%S})"
        if not self.long_run or off:
            print(f"chart at {arrival.position:%Y-%m-%d %H:%M:%S}  close {close:8.2f}  {decide(self.closes)}{off}",
                  flush=True)
        now = time.monotonic()
        done = len(self.closes)
        if self.long_run and (now - self.said >= 1 or done == self.candles):
            self.said = now
            rate = done / max(now - self.started, 1e-9)
            print(f"{done} of {self.candles} candles ({100 * done // self.candles} %), {rate:.1f} a second, "
                  f"{(self.candles - done) / rate:.0f} s to go", flush=True)


def options(description: str) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--port", type=int, metavar="N",
                        help="the study's Port input, 1 to 65535 (default: CORVANE_PORT if set, else 8767)")
    parser.add_argument("--csv", default=os.path.join(HERE, "candles.csv"), metavar="FILE",
                        help="the candles: a CSV file with the columns time,open,high,low,close,volume, the "
                             "times in the chart's own time (default: candles.csv beside this script)")
    parser.add_argument("--auto", action="store_true",
                        help="go on to the next candle at once instead of at Enter; over more than "
                             f"{LONG_RUN} candles, a line a second says how far the run is")
    parser.add_argument("--wait", type=float, default=10, metavar="S",
                        help="seconds to wait for the chart to reach each candle (default 10)")
    parser.add_argument("--no-pandas", action="store_true",
                        help="read the file with the csv module, even where pandas is installed")
    return parser.parse_args()


def main() -> int:
    given = options(__doc__.split("\n\n")[0])
    candles = read_candles(given.csv, not given.no_pandas)
    report = Report(len(candles), given.auto)
    try:
        with corvane_link.Client(given.port) as chart:
            # follow goes to each time once the loop asks for the next, so Enter paces it.
            for (_, close), arrival in zip(candles, chart.follow([moment for moment, _ in candles], wait=given.wait)):
                report.reached(arrival, close)
                if not given.auto:
                    input("Enter for the next candle ")
    except ValueError as error:  # BadArgument: a candle time the client refuses, a bad CORVANE_PORT
        print(f"step_backtest: {error}", file=sys.stderr)
        return 3
    except corvane_link.CorvaneError as error:
        print(f"step_backtest: {error}", file=sys.stderr)
        return 1
    print(f"{len(candles)} candles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
