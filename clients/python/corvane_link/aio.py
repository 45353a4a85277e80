"""The asyncio client: Client's methods as coroutines on asyncio streams."""

import asyncio
import socket
import time
from datetime import datetime, tzinfo
from typing import Any, Dict, Optional, Type, Union

from ._arrival import UNKNOWN_PROGRESS, SerialWatch, StatusWatch, lost_connection, timed_out
from .client import (_FIRST_BACK_OFF, _LAST_BACK_OFF, DEFAULT_POLL_INTERVAL, DEFAULT_PORT, hello_fields, log,
                     no_reply, no_server, reply_text)
from .errors import CommandError, NoReply, NoServer, NotArrived, ProtocolError
from .replies import Progress, Status, parse_progress, parse_status
from .times import TimeValue, target_fields, target_text

__all__ = ["AsyncClient"]

Watch = Union[SerialWatch, StatusWatch]


class _Closed(Exception):
    """The server closed the connection before its reply."""


class AsyncClient:
    """Client for asyncio: the same arguments, methods (as coroutines) and exceptions.

        async with AsyncClient(port=8767) as chart:
            print(await chart.goto("2024-01-05T10:30:00", wait=10))

    Nothing blocks the event loop: connects, reads and the pauses of a wait are awaited. A bad
    target raises ValueError before anything is sent. One asyncio.Lock is held around each
    exchange, so tasks may share one AsyncClient; it belongs to one event loop.
    """

    def __init__(self, port: int = DEFAULT_PORT, timeout: float = 3.0, *, chart_tz: Optional[tzinfo] = None,
                 poll_interval: float = DEFAULT_POLL_INTERVAL, use_progress: bool = True) -> None:
        self.port = port
        self.timeout = timeout
        self.chart_tz = chart_tz
        self.poll_interval = poll_interval
        self.use_progress = use_progress
        # Made on first use: before Python 3.10 a lock binds the loop current at its creation.
        self._lock_made: Optional[asyncio.Lock] = None
        self._reader: Optional[asyncio.StreamReader] = None
        self._writer: Optional[asyncio.StreamWriter] = None
        self._connection = 0
        self._has_progress: Optional[bool] = None
        self._watch: Optional[Watch] = None

    async def __aenter__(self) -> "AsyncClient":
        return self

    async def __aexit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                        trace: Any) -> None:
        await self.close()

    @property
    def _lock(self) -> asyncio.Lock:
        if self._lock_made is None:
            self._lock_made = asyncio.Lock()
        return self._lock_made

    async def close(self) -> None:
        """Closes the connection; the next request makes a new one."""
        async with self._lock:
            await self._drop()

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
        """The study's goto counters and status in one snapshot; CommandError from a study
        that predates the command."""
        return parse_progress(await self._ask("progress"))

    async def goto(self, target: TimeValue, wait: Optional[float] = None) -> Optional[datetime]:
        """As Client.goto: queues `target`, and with `wait` returns the position it reached."""
        text = target_text(target, self.chart_tz)
        async with self._lock:
            watch = await self._send_goto(text)
            self._watch = watch
        if wait is None:
            return None
        return await self._wait(watch, wait)

    async def wait_for_position(self, timeout: float) -> datetime:
        """As Client.wait_for_position: the position the last goto reached."""
        async with self._lock:
            watch = self._watch
        return await self._wait(watch if watch is not None else StatusWatch(None, False), timeout)

    async def _wait(self, watch: Watch, timeout: float) -> datetime:
        deadline = time.monotonic() + timeout
        status: Optional[Status] = None
        while True:
            async with self._lock:
                try:
                    if isinstance(watch, SerialWatch):
                        try:
                            reply = parse_progress(await self._ask_locked("progress"))
                        except CommandError:
                            # The study came back as a build without "progress".
                            if self._connection != watch.connection:
                                raise lost_connection(watch, status) from None
                            raise
                        status = reply.status
                        if self._connection != watch.connection:
                            raise lost_connection(watch, status)
                        position = watch.check(reply)
                    else:
                        status = parse_status(await self._ask_locked("status"))
                        position = watch.check(status)
                except NotArrived:
                    if self._watch is watch:
                        self._watch = None
                    raise
                if position is not None:
                    if self._watch is watch:
                        self._watch = None
                    return position
            if time.monotonic() >= deadline:
                raise timed_out(timeout, status)
            await asyncio.sleep(self.poll_interval)

    async def _send_goto(self, text: str) -> Watch:
        request = "goto " + text
        for _ in range(3):
            if await self._progress_known():
                await self._ask_locked(request)
                connection = self._connection
                queued = parse_progress(await self._ask_locked("progress")).queued
                if self._connection == connection:
                    return SerialWatch(queued, text, connection)
                continue
            before = parse_status(await self._ask_locked("status"))
            await self._ask_locked(request)
            return StatusWatch(target_fields(text), before.fields is not None)
        raise NoServer(f"127.0.0.1:{self.port} keeps closing the connection")

    async def _progress_known(self) -> bool:
        if not self.use_progress:
            return False
        if self._has_progress is None:
            try:
                await self._ask_locked("progress")
                self._has_progress = True
            except CommandError as error:
                if error.reply != UNKNOWN_PROGRESS:
                    raise
                self._has_progress = False
        return self._has_progress

    async def _ask(self, request: str) -> str:
        async with self._lock:
            return await self._ask_locked(request)

    async def _ask_locked(self, request: str) -> str:
        try:
            reply = await self._exchange(request)
        except (ConnectionError, _Closed):
            await self._drop()
            reply = await self._exchange_again(request)
        return reply_text(reply, self.port)

    async def _exchange_again(self, request: str) -> str:
        deadline = time.monotonic() + self.timeout
        pause = _FIRST_BACK_OFF
        while True:
            try:
                return await self._exchange(request)
            except (NoReply, CommandError):
                raise
            except (NoServer, ConnectionError, _Closed) as error:
                await self._drop()
                if time.monotonic() + pause > deadline:
                    raise NoServer(f"127.0.0.1:{self.port} closed the connection and nothing took it "
                                   f"again within {self.timeout} s: {error}") from None
                await asyncio.sleep(pause)
                pause = min(pause * 2, _LAST_BACK_OFF)

    async def _exchange(self, request: str) -> str:
        if self._writer is None:
            await self._connect()
        assert self._reader is not None and self._writer is not None
        log.debug("to %d: %s", self.port, request)
        self._writer.write(request.encode("utf-8") + b"\n")
        try:
            await asyncio.wait_for(self._writer.drain(), self.timeout)
            line = await asyncio.wait_for(self._reader.readline(), self.timeout)
        except asyncio.TimeoutError:
            await self._drop()
            raise no_reply(self.port, self.timeout) from None
        except ValueError:
            await self._drop()
            raise ProtocolError(f"a reply line from 127.0.0.1:{self.port} longer than the study sends") from None
        if not line.endswith(b"\n"):
            raise _Closed("closed before its reply")
        reply = line[:-1].decode("latin-1")
        log.debug("from %d: %s", self.port, reply)
        return reply

    async def _connect(self) -> None:
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", self.port), self.timeout)
        except (OSError, asyncio.TimeoutError) as error:
            raise no_server(self.port, error) from None
        self._reader, self._writer = reader, writer
        raw = writer.get_extra_info("socket")
        if raw is not None:
            raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._connection += 1
        self._has_progress = None

    async def _drop(self) -> None:
        writer, self._reader, self._writer = self._writer, None, None
        self._has_progress = None
        if writer is not None:
            writer.close()
            try:
                await writer.wait_closed()
            except (OSError, ConnectionError):
                pass
