#!/usr/bin/env python3
"""Steps a backtest's candles and keeps the chart's replay on the candle being decided.

    python3 examples/step_backtest.py --port 8767            # Enter goes to the next candle
    python3 examples/step_backtest.py --port 8767 --auto     # one candle after another

The candles come from a CSV file (time,open,high,low,close,volume; the times in the chart's own
time), read with pandas when it is installed and with the csv module otherwise. The strategy is a
toy (a close above the mean of the last three closes is "long"); the point is where the two calls
go: go to the candle and wait for the chart (arrive), then decide. Where the chart has no bar at a
candle's time (a gap in its data, past its end) the replay starts at another bar: the line says
so, since the chart then does not show the candle being decided.
"""

import argparse
import csv
import importlib
import os
import sys
from typing import List, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
try:
    import corvane_link
except ImportError:  # run from the project's folder, without installing the package
    sys.path.insert(0, os.path.join(HERE, "..", "clients", "python"))
    import corvane_link


__all__ = ["corvane_link", "read_candles", "decide"]

Candle = Tuple["corvane_link.TimeValue", float]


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


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, help="the study's Port (default: CORVANE_PORT, else 8767)")
    parser.add_argument("--csv", default=os.path.join(HERE, "candles.csv"))
    parser.add_argument("--auto", action="store_true", help="go on at once instead of at Enter")
    parser.add_argument("--wait", type=float, default=10, help="seconds to wait for the chart per candle")
    parser.add_argument("--no-pandas", action="store_true", help="read the file with the csv module")
    options = parser.parse_args()

    candles = read_candles(options.csv, not options.no_pandas)
    closes: List[float] = []
    try:
        with corvane_link.Client(options.port) as chart:
            for time, close in candles:
                arrival = chart.arrive(time, wait=options.wait)
                closes.append(close)
                off = "" if arrival.exact else f"  (not the candle: it is at {arrival.target:%Y-%m-%d %H:%M:%S})"
                print(f"chart at {arrival.position:%Y-%m-%d %H:%M:%S}  close {close:8.2f}  {decide(closes)}{off}",
                      flush=True)
                if not options.auto:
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
