#!/usr/bin/env python3
"""step_backtest.py with AsyncClient, for a backtest that runs on asyncio.

    python3 examples/step_backtest_async.py --port 8767 --auto

The wait for the chart is awaited, so other tasks (here a heartbeat) go on meanwhile.
"""

import argparse
import asyncio
import os
import sys
from typing import List

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from step_backtest import corvane_link, decide, read_candles  # noqa: E402


async def heartbeat(beats: List[None]) -> None:
    while True:
        beats.append(None)
        await asyncio.sleep(0.01)


async def step(options: argparse.Namespace) -> None:
    candles = read_candles(options.csv, not options.no_pandas)
    closes: List[float] = []
    beats: List[None] = []
    beating = asyncio.ensure_future(heartbeat(beats))
    try:
        async with corvane_link.AsyncClient(options.port) as chart:
            for time, close in candles:
                shown = await chart.goto(time, wait=options.wait)
                closes.append(close)
                print(f"chart at {shown:%Y-%m-%d %H:%M:%S}  close {close:8.2f}  {decide(closes)}", flush=True)
                if not options.auto:
                    # input() would stop the loop: it runs on a thread.
                    await asyncio.get_running_loop().run_in_executor(None, input, "Enter for the next candle ")
    finally:
        beating.cancel()
    print(f"{len(candles)} candles, {len(beats)} heartbeats meanwhile")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, help="the study's Port (default: CORVANE_PORT, else 8767)")
    parser.add_argument("--csv", default=os.path.join(HERE, "candles.csv"))
    parser.add_argument("--auto", action="store_true", help="go on at once instead of at Enter")
    parser.add_argument("--wait", type=float, default=10, help="seconds to wait for the chart per candle")
    parser.add_argument("--no-pandas", action="store_true", help="read the file with the csv module")
    options = parser.parse_args()
    try:
        asyncio.run(step(options))
    except ValueError as error:  # BadArgument: a candle time the client refuses, a bad CORVANE_PORT
        print(f"step_backtest_async: {error}", file=sys.stderr)
        return 3
    except corvane_link.CorvaneError as error:
        print(f"step_backtest_async: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
