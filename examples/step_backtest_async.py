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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from step_backtest import Report, corvane_link, options, read_candles  # noqa: E402


async def heartbeat(beats: List[None]) -> None:
    while True:
        beats.append(None)
        await asyncio.sleep(0.01)


async def step(given: argparse.Namespace) -> None:
    candles = read_candles(given.csv, not given.no_pandas)
    report = Report(len(candles), given.auto)
    beats: List[None] = []
    beating = asyncio.ensure_future(heartbeat(beats))
    try:
        async with corvane_link.AsyncClient(given.port) as chart:
            closes = iter([close for _, close in candles])
            async for arrival in chart.follow([moment for moment, _ in candles], wait=given.wait):
                report.reached(arrival, next(closes))
                if not given.auto:
                    # input() would stop the loop: it runs on a thread.
                    await asyncio.get_running_loop().run_in_executor(None, input, "Enter for the next candle ")
    finally:
        beating.cancel()
    print(f"{len(candles)} candles, {len(beats)} heartbeats meanwhile")


def main() -> int:
    given = options(__doc__.split("\n\n")[0])
    try:
        asyncio.run(step(given))
    except ValueError as error:  # BadArgument: a candle time the client refuses, a bad CORVANE_PORT
        print(f"step_backtest_async: {error}", file=sys.stderr)
        return 3
    except corvane_link.CorvaneError as error:
        print(f"step_backtest_async: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
