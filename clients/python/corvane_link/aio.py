"""The asyncio client: the shared protocol core driven over asyncio streams."""

import asyncio
import logging
import socket
import time
from datetime import datetime, tzinfo
from typing import Dict, List, Optional, Tuple, Type, TypeVar, Union, overload

from ._arrival import Arrival, arrival
from ._checks import seconds
from ._core import (GREETING, IDLE_RELEASE, Answer, Exchange, Lost, Pause, Result, Steps,
                    check_greeting, hello_fields, no_reply)
from ._lines import LineBuffer
from ._settings import Settings
from .errors import ProtocolError
from .client import DEFAULT_POLL_INTERVAL, RESET_ON_CLOSE, describe
from .replies import Info, Progress, Status, parse_info, parse_progress, parse_status
from .times import TimeValue

__all__ = ["AsyncClient"]

log = logging.getLogger("corvane_link")

T = TypeVar("T")


def _reset(writer: asyncio.StreamWriter) -> None:
    raw = writer.get_extra_info("socket")
    try:
        if raw is not None:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET_ON_CLOSE)
    except (OSError, ValueError):
        pass  # already closed
    writer.transport.abort()


# How long a close waits for the connection's end: only unsent data can hold it back.
_CLOSE_SECONDS = 1.0


async def _closed(writer: asyncio.StreamWriter) -> None:
    try:
        await asyncio.wait_for(writer.wait_closed(), _CLOSE_SECONDS)
    except asyncio.TimeoutError:
        writer.transport.abort()
        await asyncio.sleep(0)  # the transport closes its socket on the loop's next turn
    except OSError:
        pass  # ended with an error: ended all the same


class _Closed(Exception):
    """The server closed the connection before its reply."""


class AsyncClient(Settings):
    """Client for asyncio: the same arguments, methods (as coroutines), connection handling
    and exceptions.

        async with AsyncClient(port=8767) as chart:
            print(await chart.goto("2024-01-05T10:30:00", wait=10))

    Nothing blocks the event loop: connects, reads and the pauses of a wait are awaited. A bad
    target raises BadTarget (a ValueError) before anything is sent. One asyncio.Lock is held around each
    exchange, so tasks may share one AsyncClient. A cancelled call resets the connection (see
    Client). An AsyncClient belongs to the event loop of its first call until close().
    """

    def __init__(self, port: Optional[int] = None, timeout: Optional[float] = 3.0, *,
                 chart_tz: Union[tzinfo, str, None] = None, poll_interval: float = DEFAULT_POLL_INTERVAL,
                 use_progress: bool = True) -> None:
        super().__init__(port, timeout, chart_tz, poll_interval, use_progress)
        # Made on first use: before Python 3.10 a lock binds the loop current at its creation.
        self._loop: Optional[asyncio.AbstractEventLoop] = None
        self._lock_made: Optional[asyncio.Lock] = None
        self._reader: Optional[asyncio.StreamReader] = None
        self._writer: Optional[asyncio.StreamWriter] = None
        self._lines = LineBuffer()
        self._last_used = 0.0
        self._idle_timer: Optional[asyncio.TimerHandle] = None
        self._idle_release: Optional["asyncio.Task[None]"] = None
        self._lost: Optional[str] = None

    def __repr__(self) -> str:
        state = "connected" if self._writer is not None else "not connected"
        return f"<AsyncClient 127.0.0.1:{self.port} timeout={self.timeout} chart_tz={self._chart_tz!r} {state}>"

    async def __aenter__(self) -> "AsyncClient":
        return self

    async def __aexit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                        trace: object) -> None:
        await self.close()

    async def close(self) -> None:
        """Closes the connection; the next request makes a new one, on any event loop."""
        if self._loop is None:
            return
        if self._loop is asyncio.get_running_loop():
            async with self._lock():
                await self._close_connection()
        else:
            # Its loop has ended or runs elsewhere: the connection is given up where it is.
            try:
                self._drop(reset=False)
            except RuntimeError:
                pass
        self._loop = None
        self._lock_made = None

    async def ping(self) -> str:
        """"pong" when the study is there."""
        return await self._ask("ping")

    async def hello(self) -> Dict[str, str]:
        """The study's fields, e.g. {"name": "SierraChart", "v": "1", "caps": "goto,power"}."""
        return hello_fields(await self._ask("hello"))

    async def status(self) -> Status:
        """The replay's position and whether a replay is on, as the study shows them now."""
        return parse_status(await self._ask("status"))

    async def power(self) -> None:
        """Sends "power"; the study answers "ok" and changes nothing."""
        await self._ask("power")

    async def progress(self) -> Progress:
        """The study's goto counters and status in one snapshot; UnknownCommand from a study
        that predates the command."""
        return parse_progress(await self._ask("progress"))

    async def info(self) -> Info:
        """Who serves on the port: the library's version, the program and process it is loaded in,
        the charts the study is on and what it understands; UnknownCommand from a library older
        than 0.4.0, which has no "info"."""
        return parse_info(await self._ask("info"))

    @overload
    async def goto(self, target: TimeValue, wait: None = None) -> None: ...

    @overload
    async def goto(self, target: TimeValue, wait: float) -> datetime: ...

    async def goto(self, target: TimeValue, wait: Optional[float] = None) -> Optional[datetime]:
        """As Client.goto: queues `target`, and with `wait` returns the position it reached,
        (await arrive(target, wait)).position."""
        if wait is not None:
            return (await self.arrive(target, wait)).position
        await self._run(self._session.goto(self._target(target).text, None, time.monotonic()))
        return None

    async def arrive(self, target: TimeValue, wait: float) -> Arrival:
        """As Client.arrive: Arrival(target, position, exact) of a goto and its wait."""
        sent = self._target(target)
        limit = seconds(wait, "wait", no_limit=False)
        assert limit is not None
        position = await self._run(self._session.goto(sent.text, limit, time.monotonic()))
        assert position is not None
        return arrival(sent.time, position)

    async def wait_for_position(self, timeout: Optional[float]) -> datetime:
        """As Client.wait_for_position: the position the last goto reached."""
        limit = seconds(timeout, "timeout", no_limit=True)
        return await self._run(self._session.wait_for_position(limit, time.monotonic()))

    async def _ask(self, request: str) -> str:
        return await self._run(self._session.ask(request))

    def _lock(self) -> asyncio.Lock:
        loop = asyncio.get_running_loop()
        if self._loop is None:
            self._loop, self._lock_made = loop, asyncio.Lock()
        elif self._loop is not loop:
            raise RuntimeError("this AsyncClient belongs to another event loop (an earlier asyncio.run?): "
                               "close it there (async with AsyncClient(...)) or make one for this loop")
        assert self._lock_made is not None
        return self._lock_made

    async def _run(self, sequence: "Steps[T]") -> T:
        lock = self._lock()
        result: Result = None
        while True:
            try:
                step = sequence.send(result)
            except StopIteration as done:
                value: T = done.value
                return value
            if isinstance(step, Pause):
                await asyncio.sleep(step.seconds)
                result = time.monotonic()
            else:
                async with lock:
                    result = await self._exchange(step)

    async def _exchange(self, exchange: Exchange) -> Union[Answer, Lost]:
        if self._writer is None:
            failure = await self._connect()
            if failure is not None:
                return failure
            greeted = await self._talk((GREETING,), 0.0)
            if isinstance(greeted, Lost):
                return greeted
            try:
                check_greeting(greeted.replies[0], self.port)
            except ProtocolError:
                self._drop(reset=True)
                raise
        return await self._talk(exchange.lines, exchange.server_wait)

    async def _talk(self, lines: Tuple[str, ...], server_wait: float) -> Union[Answer, Lost]:
        assert self._writer is not None
        timeout = self.timeout
        try:
            if log.isEnabledFor(logging.DEBUG):
                log.debug("to %d: %s", self.port, " | ".join(lines))
            sent = time.monotonic()
            self._writer.write("".join(line + "\n" for line in lines).encode("utf-8"))
            deadline = None if timeout is None else sent + timeout + server_wait
            replies = await self._receive(len(lines), deadline)
        except (ConnectionError, _Closed) as error:
            self._lose(describe(error))
            return Lost(describe(error), False, time.monotonic())
        except BaseException as error:
            # Given up (cancelled, interrupted) between a request and its reply: what is still
            # on the way must never be paired with a later request.
            self._drop(reset=True, reason=describe(error))
            raise
        if replies is None:
            self._drop(reset=True, reason=f"no reply within {timeout} s")
            raise no_reply(self.port, timeout)
        received = time.monotonic()
        self._last_used = received
        if log.isEnabledFor(logging.DEBUG):
            log.debug("from %d: %s", self.port, " | ".join(replies))
        return Answer(replies, sent, received)

    async def _receive(self, count: int, deadline: Optional[float]) -> Optional[Tuple[str, ...]]:
        """`count` reply lines, or None once `deadline` has passed."""
        assert self._reader is not None and self._loop is not None
        # A timer that resets the connection, not asyncio.wait_for: that one can swallow a
        # cancellation that comes as the read ends, and a TimeoutError of its own is not told
        # apart from one that a signal handler raised.
        expired: List[bool] = []
        timer = None if deadline is None else self._loop.call_later(
            max(0.0, deadline - time.monotonic()), self._expire, expired)
        replies: List[str] = []
        try:
            while len(replies) < count:
                line = self._lines.next_line()
                if line is not None:
                    replies.append(line)
                    continue
                chunk = await self._reader.read(65536)
                if expired:
                    return None
                if not chunk:
                    raise _Closed("the study closed the connection before its reply")
                self._lines.feed(chunk)
        finally:
            if timer is not None:
                timer.cancel()
        return tuple(replies)

    def _expire(self, expired: List[bool]) -> None:
        expired.append(True)
        if self._writer is not None:
            _reset(self._writer)

    async def _connect(self) -> Optional[Lost]:
        connecting = asyncio.ensure_future(asyncio.open_connection("127.0.0.1", self.port))
        try:
            done, _ = await asyncio.wait({connecting}, timeout=self.timeout)
        except BaseException:
            connecting.cancel()
            raise
        if not done:
            connecting.cancel()
            return Lost(f"no connection within {self.timeout} s", True, time.monotonic())
        try:
            reader, writer = connecting.result()
        except OSError as error:
            return Lost(describe(error), True, time.monotonic())
        raw = writer.get_extra_info("socket")
        if raw is not None:
            raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._reader, self._writer = reader, writer
        self._lines.clear()
        self._last_used = time.monotonic()
        if self._lost is not None:
            log.info("connected again to 127.0.0.1:%d (the connection before was lost: %s)", self.port, self._lost)
            self._lost = None
        else:
            log.info("connected to 127.0.0.1:%d", self.port)
        self._watch_idle(IDLE_RELEASE)
        return None

    def _lose(self, reason: str) -> None:
        log.info("lost the connection to 127.0.0.1:%d: %s", self.port, reason)
        self._drop(reset=True)
        self._lost = reason

    def _drop(self, reset: bool, reason: Optional[str] = None) -> None:
        writer, self._reader, self._writer = self._writer, None, None
        self._lines.clear()
        if self._idle_timer is not None:
            self._idle_timer.cancel()
            self._idle_timer = None
        if writer is None:
            return
        if reason is not None:
            log.info("reset the connection to 127.0.0.1:%d: %s", self.port, reason)
        if reset:
            _reset(writer)
        else:
            writer.close()

    def _watch_idle(self, pause: float) -> None:
        assert self._loop is not None
        self._idle_timer = self._loop.call_later(pause, self._release_if_idle)

    def _release_if_idle(self) -> None:
        assert self._loop is not None
        self._idle_timer = None
        self._idle_release = self._loop.create_task(self._release_when_idle())

    async def _release_when_idle(self) -> None:
        lock = self._lock_made
        if self._writer is None or lock is None:
            return
        # A call under way keeps the connection; it is looked at again later.
        if lock.locked():
            self._watch_idle(IDLE_RELEASE)
            return
        async with lock:
            left = self._last_used + IDLE_RELEASE - time.monotonic()
            if left > 0:
                self._watch_idle(left)
                return
            log.debug("closing the idle connection to 127.0.0.1:%d, so that others are served", self.port)
            await self._close_connection()

    async def _close_connection(self) -> None:
        """Closes the connection, returning once it is closed: the study may serve another at once."""
        writer = self._writer
        self._drop(reset=False)
        if writer is not None:
            await _closed(writer)
