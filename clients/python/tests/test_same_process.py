"""Clients of one process share the study as one client would: a new connection to the port has
the others let go of their idle ones, a reply that one of them holds back names it, and a Client
dropped unclosed says so. Against a real native corvane-host with the real library."""

import asyncio
import gc
import inspect
import logging
import threading
import unittest
import warnings
from datetime import datetime, timedelta

import support
import ports
from corvane_link import AsyncClient, Client, NoReply, NotArrived, Status
from corvane_link import _core

PORTS = ports.Block(ports.PYTHON_SAME_PROCESS)

TARGET = datetime(2024, 1, 5, 10, 30)


def line_here():
    return inspect.currentframe().f_back.f_lineno


class LoopThread:
    """An event loop that runs in a thread of its own, as a GUI's or a server's does."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self.loop.run_forever)
        self._thread.start()

    def run(self, coroutine):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(30)

    def stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self._thread.join(30)
        self.loop.close()


class OneProcess(unittest.TestCase):
    def setUp(self):
        self.port = PORTS.take()
        # A client's own release after 0.25 s would hide whether the newcomer had it let go.
        self.addCleanup(setattr, _core, "IDLE_RELEASE", _core.IDLE_RELEASE)
        _core.IDLE_RELEASE = 600.0

    def serve(self, launch_delay="0"):
        support.start_host(self, self.port, "--launch-delay", launch_delay)

    def newcomer(self, kind):
        """A call of a new client of `kind`, made from where it runs: a blocking call blocks the
        loop it is made on, as a notebook cell does."""
        if kind == "Client":
            with Client(self.port, timeout=2) as chart:
                return chart.status()

        async def status():
            async with AsyncClient(self.port, timeout=2) as chart:
                return await chart.status()
        return status()

    def test_a_new_client_is_served_while_another_idles(self):
        self.serve()
        for holder in ("Client", "AsyncClient", "AsyncClient, its loop in another thread"):
            for newcomer in ("Client", "AsyncClient"):
                with self.subTest(holder=holder, newcomer=newcomer):
                    self.one_case(holder, newcomer)

    def one_case(self, holder, newcomer):
        async def in_the_loop(kind):
            called = self.newcomer(kind)
            return await called if asyncio.iscoroutine(called) else called

        if holder == "Client":
            with Client(self.port) as chart:
                self.assertEqual(chart.goto(TARGET, wait=5), TARGET)
                status = self.newcomer(newcomer)
                status = asyncio.run(status) if asyncio.iscoroutine(status) else status
                self.assertFalse(chart._connected)
                self.assertEqual(chart.status().position, TARGET)
        elif holder == "AsyncClient":
            async def steps():
                async with AsyncClient(self.port) as chart:
                    self.assertEqual(await chart.goto(TARGET, wait=5), TARGET)
                    status = await in_the_loop(newcomer)
                    self.assertFalse(chart._connected)
                    self.assertEqual((await chart.status()).position, TARGET)
                    return status
            status = asyncio.run(steps())
        else:
            elsewhere = LoopThread()
            self.addCleanup(elsewhere.stop)
            chart = AsyncClient(self.port)
            self.assertEqual(elsewhere.run(chart.goto(TARGET, wait=5)), TARGET)
            # Let go on its own loop, which it shares with nothing here.
            status = self.newcomer(newcomer)
            status = asyncio.run(status) if asyncio.iscoroutine(status) else status
            self.assertEqual(elsewhere.run(chart.status()).position, TARGET)
            elsewhere.run(chart.aclose())
        self.assertEqual(status, Status(TARGET, True, "time=2024-01-05T10:30:00 replay=on"))

    def test_a_new_client_per_call_steps(self):
        self.serve()
        # As requests.get users write it; each one dropped while it holds the study. Also where
        # warnings are errors (pytest's filterwarnings = error), which end the drop at its warning.
        for action in ("ignore", "error"):
            with self.subTest(warnings=action), warnings.catch_warnings():
                warnings.simplefilter(action, ResourceWarning)
                for step in range(20):
                    target = TARGET + step * timedelta(minutes=1)
                    self.assertEqual(Client(self.port).goto(target, wait=5), target)

    def test_a_reply_held_back_by_a_client_of_this_process_names_it(self):
        self.serve("1000000")

        sent = self.goto_sent()

        async def with_async_holder():
            holder, line = AsyncClient(self.port), line_here()
            waiting = asyncio.ensure_future(holder.goto(TARGET, wait=30))
            while not sent.is_set():
                await asyncio.sleep(0.01)
            try:
                return self.held_back(), line
            finally:
                waiting.cancel()
                await holder.aclose()

        holder, line = Client(self.port), line_here()
        self.addCleanup(holder.close)
        outcome = []

        def wait_in_vain():
            try:
                holder.goto(TARGET, wait=4)
            except NotArrived as error:
                outcome.append(error)
        waiting = threading.Thread(target=wait_in_vain)
        waiting.start()
        self.assertTrue(sent.wait(10))
        self.assertIn(f"the Client made at {__file__}:{line} (in a call)", self.held_back())
        waiting.join(30)
        self.assertEqual(len(outcome), 1)
        sent.clear()
        message, line = asyncio.run(with_async_holder())
        self.assertIn(f"the AsyncClient made at {__file__}:{line} (in a call)", message)

    def goto_sent(self):
        """Set once a client's goto has gone out: its connection is the one the study serves (the
        greeting was answered), not one still on its way into the backlog."""
        sent = threading.Event()
        handler = logging.Handler(logging.DEBUG)
        handler.emit = lambda record: record.getMessage().startswith(f"to {self.port}: goto ") and sent.set()
        logger = logging.getLogger("corvane_link")
        logger.addHandler(handler)
        logger.setLevel(logging.DEBUG)
        self.addCleanup(logger.setLevel, logging.NOTSET)
        self.addCleanup(logger.removeHandler, handler)
        return sent

    def held_back(self):
        with self.assertRaises(NoReply) as raised:
            Client(self.port, timeout=0.3).ping()
        message = str(raised.exception)
        self.assertIn("another client of this process holds it", message)
        return message

    def test_a_client_dropped_unclosed(self):
        self.serve()
        with self.assertWarns(ResourceWarning) as warned:
            Client(self.port).ping()
            gc.collect()
        self.assertIn(f"unclosed <Client 127.0.0.1:{self.port} ", str(warned.warning))
        self.assertIn(f"made at {__file__}:", str(warned.warning))
        # Closed, or never connected: nothing held, nothing to say.
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            with Client(self.port) as chart:
                chart.ping()
            del chart
            Client(self.port)
            gc.collect()
        self.assertEqual([str(warning.message) for warning in seen if warning.category is ResourceWarning], [])


if __name__ == "__main__":
    unittest.main()
