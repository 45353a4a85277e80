#!/usr/bin/env python3
"""Puts the chart on each trade's entry in turn, to review the trades of a backtest.

    python3 examples/review_trades.py --port 8767 --chart-tz America/New_York
    python3 examples/review_trades.py --port 8767 --chart-tz America/New_York --auto

The trades come from a CSV file (entry_time,exit_time,side,quantity,entry_price,exit_price).
Their times end in "Z" (UTC), as many backtests write them, so the client must know the chart's
time zone to put them on the chart's clock: --chart-tz. A zone name other than UTC needs Python's
time zone database, which Windows lacks: install the tzdata package (pip install tzdata, or the
tzdata wheel in the kit's python folder). Enter goes to the next trade; --auto goes on by itself
after --hold seconds.
"""

import argparse
import csv
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The examples' folder, which "python -I" leaves off the path.
sys.path.insert(0, HERE)
from find_corvane_link import make_importable  # noqa: E402

make_importable()
import corvane_link  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, help="the study's Port (default: CORVANE_PORT, else 8767)")
    parser.add_argument("--trades", default=os.path.join(HERE, "trades.csv"))
    parser.add_argument("--chart-tz", help="the chart's time zone, e.g. America/New_York (on Windows with tzdata)")
    parser.add_argument("--auto", action="store_true", help="go on by itself instead of at Enter")
    parser.add_argument("--hold", type=float, default=0, help="seconds on each trade with --auto")
    parser.add_argument("--wait", type=float, default=10, help="seconds to wait for the chart per trade")
    options = parser.parse_args()

    with open(options.trades, newline="") as source:
        trades = list(csv.DictReader(source))
    try:
        with corvane_link.Client(options.port, chart_tz=options.chart_tz) as chart:
            entries = chart.follow([trade["entry_time"] for trade in trades], wait=options.wait)
            for number, (trade, arrival) in enumerate(zip(trades, entries), 1):
                gain = (float(trade["exit_price"]) - float(trade["entry_price"])) * float(trade["quantity"])
                if trade["side"] == "short":
                    gain = -gain
                print(f"trade {number}: {trade['side']} {trade['quantity']} at {trade['entry_price']}, "
                      f"out {trade['exit_time']}: {gain:+.2f}; chart at {arrival.position:%Y-%m-%d %H:%M:%S}",
                      flush=True)
                if options.auto:
                    time.sleep(options.hold)
                else:
                    input("Enter for the next trade ")
    except ValueError as error:  # BadArgument: a trade time refused ("Z" and no --chart-tz), a bad port, no tzdata
        print(f"review_trades: {error}", file=sys.stderr)
        return 3
    except corvane_link.CorvaneError as error:
        print(f"review_trades: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
