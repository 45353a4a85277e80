"""AsyncClient against a real native corvane-host, and against other programs."""

import asyncio
import os
import time
import unittest
from datetime import datetime, timedelta

import support
import ports
from corvane_link import Arrival, AsyncClient, Client, NoReply, NoServer, NotArrived, NotExact, Status, UnknownCommand
from test_client import (CALENDAR, LANDINGS, LATER_OUTCOME, MOVES, a_later_release, arrivals, connections_made,
                         refused, said, shown, study_that_waits, study_without_progress, time_wait_count,
                         waiting_cases)

PORTS = ports.Block(ports.PYTHON_ASYNC)

harness = support.harness


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 60))


class AgainstTheStudy(unittest.TestCase):
    def test_commands_and_waits(self):
        for rate in ("100", "1000"):
            port = PORTS.take()
            support.start_host(self, port, "--rate", rate, "--launch-delay", "0")

            async def steps():
                async with AsyncClient(port) as chart:
                    self.assertEqual(await chart.ping(), "pong")
                    self.assertEqual((await chart.hello())["name"], "SierraChart")
                    info = await chart.info()
                    self.assertEqual((info.version, info.charts), (support.repository_version(), 1))
                    self.assertIn("progress-ms", info.additions)
                    self.assertIsNone(await chart.power())
                    self.assertEqual(await chart.status(), Status(None, False, "time=? replay=off"))
                    for pause in (None, 0.05):
                        for target, position in MOVES:
                            with self.subTest(rate=rate, pause=pause, target=target):
                                if pause is None:
                                    self.assertEqual(await chart.goto(target, wait=5), position)
                                else:
                                    self.assertIsNone(await chart.goto(target))
                                    await asyncio.sleep(pause)
                                    self.assertEqual(await chart.wait_for_position(5), position)
                                self.assertEqual(await chart.status(), shown(position))
                    self.assertEqual((await chart.progress()).outcome, "arrived")
                async with AsyncClient(port, chart_tz="UTC") as chart:
                    for target, expected in arrivals():
                        with self.subTest(rate=rate, target=target, call="arrive"):
                            self.assertEqual(await chart.arrive(target, wait=5), expected)
            run(steps())

    def test_landings_elsewhere(self):
        port = PORTS.take()
        support.start_host(self, port, "--rate", "1000", *CALENDAR)
        times = [target for target, _, _ in LANDINGS]

        async def steps():
            async with AsyncClient(port) as chart:
                arrivals = [arrival async for arrival in chart.follow(times, wait=10)]
                self.assertEqual([arrival.position for arrival in arrivals], [position for _, position, _ in LANDINGS])
                following = chart.follow(times[1:], wait=10, exact=True)
                self.assertEqual((await following.__anext__()).position, LANDINGS[1][1])
                with self.assertRaises(NotExact) as raised:
                    await following.__anext__()
                self.assertEqual(raised.exception.arrival, Arrival(datetime(2024, 1, 8, 9, 31, 20),
                                                                   datetime(2024, 1, 8, 9, 31), False))
                self.assertTrue(str(raised.exception).startswith("follow, at item 1 ('2024-01-08T09:31:20')"))
                with self.assertRaises(NotExact):
                    await chart.arrive(times[0], wait=10, exact=True)
        with self.assertLogs("corvane_link", "DEBUG") as logs:
            run(steps())
        warned = said(logs, "WARNING")
        self.assertEqual(len(warned), 1, warned)
        self.assertTrue(warned[0].startswith("the chart shows 2024-01-08 09:30:00, not 2024-01-06 12:00:00"))
        self.assertIn("follow ended: 5 of its 7 times landed on another bar than their own, the first at item 0",
                      said(logs, "INFO"))

    def test_the_loop_runs_on_while_waiting(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "20")

        async def steps():
            ticks = 0
            stop = asyncio.Event()

            async def ticker():
                nonlocal ticks
                while not stop.is_set():
                    ticks += 1
                    await asyncio.sleep(0.005)

            task = asyncio.ensure_future(ticker())
            async with AsyncClient(port) as chart:
                started = time.monotonic()
                # 20 calls of launch delay at 100 calls/s: a wait of about 0.2 s.
                self.assertEqual(await chart.goto("2024-01-05T10:30:00", wait=5), datetime(2024, 1, 5, 10, 30))
                waited = time.monotonic() - started
                stop.set()
                await task
                self.assertGreater(waited, 0.1)
                self.assertGreater(ticks, waited / 0.005 / 3)
                with self.assertRaises(ValueError):
                    await chart.goto("2024-02-30T10:30:00", wait=5)
                self.assertEqual((await chart.progress()).queued, 1)
                # Back to back on one client: served in turn, the second goto goes once the
                # first has arrived.
                first = asyncio.ensure_future(chart.goto("2024-01-05T11:00:00", wait=5))
                await asyncio.sleep(0)
                second = asyncio.ensure_future(chart.goto("2024-01-05T12:00:00", wait=5))
                self.assertEqual(await first, datetime(2024, 1, 5, 11))
                self.assertFalse(second.done())
                self.assertEqual(await second, datetime(2024, 1, 5, 12))
                # A goto whose waiting task is cancelled stays queued, and the next one replaces it.
                given_up = asyncio.ensure_future(chart.goto("2024-01-05T13:00:00", wait=5))
                await asyncio.sleep(0.05)
                given_up.cancel()
                with self.assertRaises(asyncio.CancelledError):
                    await given_up
                self.assertEqual(await chart.goto("2024-01-05T14:00:00", wait=5), datetime(2024, 1, 5, 14))
                progress = await chart.progress()
                self.assertEqual((progress.queued, progress.settled), (5, 5))
        run(steps())

    def test_a_chart_that_does_not_arrive(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "1000000")

        async def steps():
            async with AsyncClient(port) as chart:
                with self.assertRaises(NotArrived) as raised:
                    await chart.goto("2024-01-05T10:30:00", wait=0.3)
                self.assertEqual(raised.exception.last_status, Status(None, True, "time=? replay=on"))
        run(steps())


class Sharing(unittest.TestCase):
    def test_a_second_client_while_the_first_idles(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "0")
        cli = os.environ.get("CORVANE_CLIENT")

        async def steps():
            loop = asyncio.get_running_loop()
            async with AsyncClient(port) as first:
                for _ in range(3):
                    await first.goto("2024-01-05T10:30:00", wait=5)
                    await asyncio.sleep(0.5)
                    # Without the first's release the second would wait for good; how soon it is
                    # served is a figure for a quiet machine, not for a test on a loaded one.
                    async with AsyncClient(port, timeout=2) as second:
                        self.assertIsInstance(await second.status(), Status)
                    if cli:
                        await asyncio.sleep(0.5)
                        code, out, err = await loop.run_in_executor(None, harness.run_client, cli, [
                            "--port", str(port), "--timeout", "2", "status"], os.environ.get("CORVANE_LAUNCHER") or None)
                        self.assertEqual(code, 0, out + err)
                    self.assertEqual((await first.status()).position, datetime(2024, 1, 5, 10, 30))
        run(steps())

    def test_closed_when_close_returns(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "0")

        async def steps():
            for how in ("async with", "close", "aclose"):
                with self.subTest(how=how):
                    if how == "async with":
                        async with AsyncClient(port) as chart:
                            await chart.ping()
                    else:
                        chart = AsyncClient(port)
                        await chart.ping()
                        await getattr(chart, how)()
                    # The loop does not turn while this blocks: the connection must be gone already.
                    with Client(port, timeout=1) as blocking:
                        self.assertEqual(blocking.ping(), "pong")
        run(steps())

    def test_stepping_keeps_one_connection(self):
        port = PORTS.take()
        support.start_host(self, port, "--rate", "1000", "--launch-delay", "0")
        before = time_wait_count(port)

        async def steps():
            async with AsyncClient(port) as chart:
                count = connections_made(self, chart)
                for step in range(600):
                    target = datetime(2024, 1, 5, 9, 30) + step * timedelta(minutes=1)
                    self.assertEqual(await chart.goto(target, wait=5), target)
                self.assertEqual(count(), 1)
        run(steps())
        # As for Client: the goal's rate, with room for the harness's own checks counted late.
        self.assertLess(time_wait_count(port) - before, 600 // 100)


class AgainstOtherPrograms(unittest.TestCase):
    def test_a_study_that_waits(self):
        cases, target = waiting_cases()
        for move, wait, expected, received in cases:
            with self.subTest(move=move):
                port = PORTS.take()

                async def steps():
                    async with AsyncClient(port, timeout=0.3) as chart:
                        if isinstance(expected, datetime):
                            self.assertEqual(await chart.goto(target, wait=wait), expected)
                        else:
                            with self.assertRaises(expected):
                                await chart.goto(target, wait=wait)
                started = time.monotonic()
                with harness.StandInServer(port, study_that_waits(move)) as server:
                    run(steps())
                self.assertEqual(server.received, received)
                self.assertLess(time.monotonic() - started, (move or wait) + 0.4)

    def test_a_study_of_a_later_release(self):
        port = PORTS.take()

        async def follow(chart):
            return [arrival async for arrival in chart.follow(["2024-01-05T10:29:00", "2024-01-05T10:30:00"], wait=2)]
        waits = [lambda chart: chart.goto("2024-01-05T10:30:00", wait=2),
                 lambda chart: chart.arrive("2024-01-05T10:30:00", wait=2), follow]

        async def steps():
            async with AsyncClient(port) as chart:
                for index, wait in enumerate(waits):
                    with self.subTest(index), self.assertRaises(NotArrived) as raised:
                        await wait(chart)
                    self.assertIs(type(raised.exception), NotArrived)
                    self.assertIn(repr(LATER_OUTCOME), str(raised.exception))
                self.assertEqual((await chart.progress()).outcome, LATER_OUTCOME)
                self.assertEqual(await chart.goto("2024-01-05T10:31:00", wait=2), datetime(2024, 1, 5, 10, 31))
        with harness.StandInServer(port, a_later_release(study_that_waits(0))):
            run(steps())

    def test_a_study_without_progress(self):
        port = PORTS.take()

        async def steps():
            async with AsyncClient(port) as chart:
                self.assertEqual(await chart.goto("2024-01-05T10:30:00", wait=2), datetime(2024, 1, 5, 10, 30))
                self.assertEqual(await chart.goto("2024-01-05T10:31:00", wait=2), datetime(2024, 1, 5, 10, 31))
        with harness.StandInServer(port, study_without_progress()) as server:
            run(steps())
        self.assertEqual([line for line in server.received if line.startswith("progress")], ["progress 2000"])

    def test_errors(self):
        for replies, call, error, message in [
                (harness.library_0_3, AsyncClient.info, UnknownCommand, "older than the command 'info'"),
                (harness.silent, AsyncClient.ping, NoReply, "is another connected?"),
                (None, AsyncClient.ping, NoServer, refused)]:
            port = PORTS.take()

            async def steps():
                async with AsyncClient(port, timeout=0.3) as chart:
                    await call(chart)
            with self.subTest(error=error.__name__), self.assertRaises(error) as raised:
                if replies is None:
                    run(steps())
                else:
                    with harness.StandInServer(port, replies):
                        run(steps())
            if callable(message):
                self.assertEqual(str(raised.exception), message(port))
            else:
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
