"""A call interrupted anywhere in a goto-and-wait leaves no connection out of step: it resets the
connection, the exception goes on unchanged, and the next call gets its own replies. Against a
real corvane-host, and against a listener that sees the reset arrive."""

import asyncio
import logging
import os
import signal
import socket
import threading
import time
import unittest
from datetime import datetime, timedelta

import support
import ports
from corvane_link import AsyncClient, Client, NoReply, NoServer, NotArrived, Status

PORTS = ports.Block(ports.PYTHON_INTERRUPTIONS)


TARGET = datetime(2024, 1, 5, 10, 30)


class HandlerError(Exception):
    """What a caller's own signal handler might raise."""


# (the call, which of its calls in the goto-and-wait, before or after the real one). The goto and
# its wait leave in one write, and the study holds both replies until the move ends, so the first
# receive is the one inside the wait.
POINTS = [("send", 1, "before"), ("send", 1, "after"), ("receive", 1, "before"), ("receive", 1, "after")]
ERRORS = [KeyboardInterrupt, lambda: TimeoutError("raised by a signal handler"), lambda: HandlerError("handler")]
ASYNC_ERRORS = [asyncio.CancelledError, lambda: TimeoutError("raised by a signal handler"),
                lambda: HandlerError("handler")]


class Trap:
    """A real socket or stream end that raises `error` at one point of its use."""

    def __init__(self, real, point, error):
        self.real, self.error = real, error
        self.call, self.number, self.when = point
        self.counts = {"send": 0, "receive": 0}
        self.fired = []

    def __getattr__(self, name):
        return getattr(self.real, name)

    def _at(self, call, when):
        if call == self.call and self.counts[call] == self.number and when == self.when and not self.fired:
            self.fired.append(True)
            raise self.error()

    def _count(self, call):
        self.counts[call] += 1
        self._at(call, "before")

    def sendall(self, data):
        self._count("send")
        self.real.sendall(data)
        self._at("send", "after")

    def write(self, data):
        self._count("send")
        self.real.write(data)
        self._at("send", "after")

    def recv(self, size):
        self._count("receive")
        data = self.real.recv(size)
        self._at("receive", "after")
        return data

    async def read(self, size):
        self._count("receive")
        data = await self.real.read(size)
        self._at("receive", "after")
        return data


def bar(step):
    return TARGET + timedelta(minutes=step)


class BlockingClient(unittest.TestCase):
    def setUp(self):
        self.port = PORTS.take()
        # A move over several calls leaves the wait a long window to be interrupted in.
        support.start_host(self, self.port, "--launch-delay", "5")

    def assert_in_step(self, client, step):
        self.assertEqual(client.ping(), "pong")
        self.assertIsInstance(client.status(), Status)
        self.assertEqual(client.goto(bar(step), wait=5), bar(step))
        progress = client.progress()
        self.assertEqual(progress.settled, progress.queued)

    def test_at_every_point(self):
        step = 0
        with Client(self.port) as client:
            for point in POINTS:
                for error in ERRORS:
                    step += 1
                    with self.subTest(point=point, error=error().__class__.__name__):
                        client.ping()
                        trap = client._socket = Trap(client._socket, point, error)
                        try:
                            with self.assertRaises(error().__class__):
                                client.goto(bar(step), wait=5)
                        finally:
                            if client._socket is trap:
                                client._socket = trap.real
                        self.assertTrue(trap.fired, "the goto-and-wait made fewer calls than the point's")
                        self.assertIsNone(client._socket)
                        step += 1
                        self.assert_in_step(client, step)

    def test_a_signal_at_any_moment(self):
        def interrupt(number, frame):
            raise HandlerError("from the handler")
        previous = signal.signal(signal.SIGALRM, interrupt)
        self.addCleanup(signal.signal, signal.SIGALRM, previous)
        step = 0
        with Client(self.port) as client:
            for delay in (0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.04):
                step += 1
                with self.subTest(delay=delay):
                    signal.setitimer(signal.ITIMER_REAL, delay)
                    try:
                        with self.assertRaises(HandlerError):
                            client.goto(bar(step), wait=5)
                    finally:
                        signal.setitimer(signal.ITIMER_REAL, 0)
                    step += 1
                    self.assert_in_step(client, step)


class Asyncio(unittest.TestCase):
    def setUp(self):
        self.port = PORTS.take()
        support.start_host(self, self.port, "--launch-delay", "5")

    async def assert_in_step(self, chart, step):
        self.assertEqual(await chart.ping(), "pong")
        self.assertIsInstance(await chart.status(), Status)
        self.assertEqual(await chart.goto(bar(step), wait=5), bar(step))
        progress = await chart.progress()
        self.assertEqual(progress.settled, progress.queued)

    def test_at_every_point(self):
        async def steps():
            step = 0
            async with AsyncClient(self.port) as chart:
                for point in POINTS:
                    for error in ASYNC_ERRORS:
                        step += 1
                        with self.subTest(point=point, error=error().__class__.__name__):
                            await chart.ping()
                            writer, reader = Trap(chart._writer, point, error), Trap(chart._reader, point, error)
                            reader.counts, reader.fired = writer.counts, writer.fired
                            chart._writer, chart._reader = writer, reader
                            try:
                                with self.assertRaises(error().__class__):
                                    await chart.goto(bar(step), wait=5)
                            finally:
                                if chart._writer is writer:
                                    chart._writer, chart._reader = writer.real, reader.real
                            self.assertTrue(writer.fired, "the goto-and-wait made fewer calls than the point's")
                            self.assertIsNone(chart._writer)
                            step += 1
                            await self.assert_in_step(chart, step)
        asyncio.run(asyncio.wait_for(steps(), 120))

    def test_cancelled_at_any_moment(self):
        async def steps():
            step = 0
            async with AsyncClient(self.port) as chart:
                for delay in (0, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.04):
                    step += 1
                    with self.subTest(delay=delay):
                        await chart.ping()
                        try:
                            arrived = await asyncio.wait_for(chart.goto(bar(step), wait=5), delay)
                        except asyncio.TimeoutError:
                            pass
                        else:
                            # A loop that woke late finds the move ended first: wait_for then
                            # gives the goto's result, there being nothing left to cancel.
                            self.assertEqual(arrived, bar(step))
                        step += 1
                        await self.assert_in_step(chart, step)
        asyncio.run(asyncio.wait_for(steps(), 120))


class RestartedInAWait(unittest.TestCase):
    """A goto's wait ends by its own limit from the first request, however its study goes: one
    that comes back within it gets the goto again, asked for the time left, and the chart
    arrives; one that never does ends the wait with NotArrived at its limit."""

    # The move takes longer than the first study lives in the wait: calls at 100 a second.
    LAUNCH_DELAY = ["--launch-delay", "400"]
    # A wait that arrives ends then: its limit leaves room for a Wine program's slow start.
    GONE_AT, GONE_WAIT, BACK_WAIT = 0.5, 2.5, 30.0

    def go(self, port, way, begun):
        """Ends the study `way`, GONE_AT seconds after the goto went out: the final call and the
        study added again at once (corvane-host does it itself, from the launch the goto asked
        for), or killed and started anew, or killed for good."""
        if way == "stopped":
            return
        begun.wait(30)
        time.sleep(self.GONE_AT)
        killed = self.host
        os.kill(killed.program_pid(), signal.SIGKILL)
        killed.wait_end()
        if way == "killed":
            self.again = support.host_process(self, port, *self.LAUNCH_DELAY)

    def test_each_way_a_study_goes(self):
        async def arrive_async(port, wait):
            async with AsyncClient(port) as chart:
                return await chart.goto(TARGET, wait=wait)

        def arrive(port, wait):
            with Client(port) as chart:
                return chart.goto(TARGET, wait=wait)

        clients = [("Client", arrive), ("AsyncClient", lambda *given: asyncio.run(arrive_async(*given)))]
        for way in ("stopped", "killed", "gone"):
            for name, call in clients:
                with self.subTest(way=way, client=name):
                    self.one_case(way, call)

    def one_case(self, way, call):
        port = PORTS.take()
        again_at = ["--add-again-after-launch", str(self.GONE_AT)] if way == "stopped" else []
        self.host = support.start_host(self, port, *self.LAUNCH_DELAY, *again_at)
        wait = self.GONE_WAIT if way == "gone" else self.BACK_WAIT
        begun = threading.Event()
        going = threading.Thread(target=self.go, args=(port, way, begun))
        logger = logging.getLogger("corvane_link")
        with self.assertLogs(logger, logging.DEBUG) as logs:
            logger.setLevel(logging.DEBUG)
            self.addCleanup(logger.setLevel, logging.NOTSET)
            # The study goes once it serves the goto, whatever the connect and greeting took.
            went_out = logging.Handler(logging.DEBUG)
            went_out.emit = lambda record: record.getMessage().startswith(f"to {port}: goto ") and begun.set()
            logger.addHandler(went_out)
            going.start()
            started = time.monotonic()
            try:
                result = call(port, wait)
            except NotArrived as error:
                result = error
            took = time.monotonic() - started
        going.join(30)
        sent = [record.getMessage() for record in logs.records if record.getMessage().startswith(f"to {port}: goto ")]
        asked = [int(message.rsplit(" ", 1)[1]) for message in sent]
        if way == "gone":
            self.assertIs(type(result), NotArrived, result)
            self.assertIn("nothing took it again before the wait's end", str(result))
            self.assertGreaterEqual(took, wait - 0.05)
            self.assertLess(took, wait + 0.5)
            self.assertEqual(len(asked), 1, sent)
            return
        self.assertEqual(result, TARGET, sent)
        self.assertLess(took, wait)
        self.assertEqual(asked[0], wait * 1000)
        # Sent again once the study served again; asking for no more than what was left.
        self.assertEqual(len(asked), 2, sent)
        self.assertLessEqual(asked[1], (wait - self.GONE_AT) * 1000)
        if way == "killed":
            with Client(port) as check:
                self.assertEqual(check.progress().queued, 1)


class GoneForGood(unittest.TestCase):
    """A study removed for good while a follow steps through it (corvane-host's end makes the final
    call, as removing the study does, and nothing listens again) ends the follow with NoServer
    naming the item, once connects have been refused for the grace, not at the wait's end."""

    def test_both_clients(self):
        async def follow_async(port, times):
            async with AsyncClient(port) as chart:
                async for _ in chart.follow(times, wait=30):
                    pass

        def follow(port, times):
            with Client(port) as chart:
                for _ in chart.follow(times, wait=30):
                    pass

        clients = [("Client", follow), ("AsyncClient", lambda *given: asyncio.run(follow_async(*given)))]
        ports = [PORTS.take() for _ in clients]
        lost, ended = {}, {}
        logger = logging.getLogger("corvane_link")
        seen = logging.Handler(logging.INFO)
        seen.emit = lambda record: lost.setdefault(record.getMessage(), time.monotonic())
        logger.addHandler(seen)
        self.addCleanup(logger.removeHandler, seen)
        logger.setLevel(logging.INFO)
        self.addCleanup(logger.setLevel, logging.NOTSET)

        def run(port, call):
            try:
                call(port, [bar(step) for step in range(100)])
            except Exception as error:  # what the follow ended with, judged below
                ended[port] = (error, time.monotonic())
        # Both at once, each on a study of its own: the grace is the longest part of each.
        # Moves of 0.5 s at 100 calls a second: each study goes within one.
        runs = []
        for port, (_, call) in zip(ports, clients):
            support.start_host(self, port, "--launch-delay", "50", "--duration", "3")
            runs.append(threading.Thread(target=run, args=(port, call)))
            runs[-1].start()
        for each in runs:
            each.join(60)
        for port, (name, _) in zip(ports, clients):
            with self.subTest(client=name):
                error, at = ended[port]
                self.assertIsInstance(error, NoServer)
                self.assertRegex(str(error), r"^follow, at item [1-9][0-9]* \(datetime")
                self.assertIn("has gone: it closed the connection during the wait", str(error))
                went = [when for message, when in lost.items() if message.startswith(f"lost the connection to "
                                                                                     f"127.0.0.1:{port}:")]
                self.assertEqual(len(went), 1, lost)
                self.assertGreaterEqual(at - went[0], 5.0)
                self.assertLess(at - went[0], 5.0 + 1)


class GivenUpInTheBacklog(unittest.TestCase):
    """A goto that timed out while another program held the study never moves the chart later."""

    def test_both_clients(self):
        port = PORTS.take()
        support.start_host(self, port, "--launch-delay", "0")

        async def goto_async():
            async with AsyncClient(port, timeout=0.3) as chart:
                await chart.goto("2024-01-05T11:00:00")

        for name, give_up in [("Client", lambda: Client(port, timeout=0.3).goto("2024-01-05T10:30:00")),
                              ("AsyncClient", lambda: asyncio.run(goto_async()))]:
            with self.subTest(client=name):
                with socket.create_connection(("127.0.0.1", port)) as holder:
                    holder.sendall(b"ping\n")
                    self.assertEqual(holder.recv(64), b"ok pong\n")
                    with self.assertRaises(NoReply):
                        give_up()
                # The study serves what was behind the holder; a stored goto would count.
                time.sleep(0.2)
                with Client(port) as check:
                    self.assertEqual(check.progress().queued, 0)


class TheResetArrives(unittest.TestCase):
    """The other end sees a reset, not an orderly close, when a client gives up on a reply."""

    def test_both_clients(self):
        async def wait_in_vain(port):
            async with AsyncClient(port, timeout=0.2) as chart:
                await chart.ping()

        for name, give_up in [("Client", lambda port: Client(port, timeout=0.2).ping()),
                              ("AsyncClient", lambda port: asyncio.run(wait_in_vain(port)))]:
            with self.subTest(client=name), socket.socket() as listener:
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                seen = []

                def serve():
                    connection, _ = listener.accept()
                    with connection:
                        connection.settimeout(5)
                        seen.append(connection.recv(100))
                        try:
                            seen.append(connection.recv(100))
                        except ConnectionResetError:
                            seen.append("reset")
                server = threading.Thread(target=serve)
                server.start()
                with self.assertRaises(NoReply):
                    give_up(listener.getsockname()[1])
                server.join(10)
                self.assertEqual(seen, [b"ping\n", "reset"])


if __name__ == "__main__":
    unittest.main()
