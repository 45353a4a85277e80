"""The asyncio client: the shared protocol core driven over asyncio streams."""

import asyncio
import time
from datetime import datetime, tzinfo
from typing import Dict, Iterable, Optional, Type, TypeVar, Union, overload

from ._arrival import Arrival
from ._follow import AsyncFollowing
from ._core import (DEFAULT_POLL_INTERVAL, IDLE_RELEASE, RESTART_GRACE, Action, Answer, Connect, Done, Exchange,
                    Lost, Outcome, Pause, Receive, Result, Send, Steps, advance, hello_fields, start)
from . import _same_process as same_process
from . import _streams as streams
from ._settings import Settings
from .replies import Info, Progress, Status, parse_info
from .times import TimeValue

__all__ = ["AsyncClient"]

T = TypeVar("T")


class AsyncClient(Settings):
    """Client for asyncio: the same arguments, methods (as coroutines), connection handling
    and exceptions.

        async with AsyncClient(port=8767) as chart:
            print(await chart.goto("2024-01-05T10:30:00", wait=10))

    Nothing blocks the event loop: connects, reads and the pauses of a wait are awaited. A bad
    target raises BadTarget (a ValueError) before anything is sent. One asyncio.Lock is held
    around each exchange, so tasks may share one AsyncClient. A cancelled call resets the
    connection (see Client). close() (or aclose()) returns once the connection is closed. An
    AsyncClient belongs to the event loop of its first call until close(). Between its calls, a
    client of this process that connects to the same port has its connection closed at once
    from the thread of its loop (a notebook's cells), or on its loop from another thread.
    """

    def __init__(self, port: Optional[int] = None, timeout: Optional[float] = 3.0, *,
                 chart_tz: Union[tzinfo, str, None] = None, poll_interval: float = DEFAULT_POLL_INTERVAL,
                 use_progress: bool = True, restart_grace: Optional[float] = RESTART_GRACE) -> None:
        super().__init__(port, timeout, chart_tz, poll_interval, use_progress, restart_grace)
        # Made on first use: before Python 3.10 a lock binds the loop current at its creation.
        self._loop: Optional[asyncio.AbstractEventLoop] = None
        self._lock_made: Optional[asyncio.Lock] = None
        self._reader: Optional[asyncio.StreamReader] = None
        self._writer: Optional[asyncio.StreamWriter] = None
        self._idle_timer: Optional[asyncio.TimerHandle] = None
        self._idle_release: Optional["asyncio.Task[None]"] = None

    async def __aenter__(self) -> "AsyncClient":
        return self

    async def __aexit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                        trace: object) -> None:
        await self.close()

    async def close(self) -> None:
        """Closes the connection, returning once it is closed; the next request makes a new one,
        on any event loop."""
        if self._loop is asyncio.get_running_loop():
            async with self._lock():
                await self._close_connection()
        elif self._loop is not None:
            # Its loop has ended or runs elsewhere: the connection is given up where it is.
            try:
                self._close(reset=False)
            except RuntimeError:
                pass
        self._loop, self._lock_made = None, None

    async def aclose(self) -> None:
        """As close(), by the name that contextlib.aclosing and other async code call."""
        await self.close()

    async def ping(self) -> str:
        """"pong" when the study is there."""
        return await self._run(self._session.ask("ping", str))

    async def hello(self) -> Dict[str, str]:
        """As Client.hello: the study's fields."""
        return await self._run(self._session.ask("hello", hello_fields))

    async def status(self) -> Status:
        """As Client.status: the replay's position and whether a replay is on (and with chart_tz
        `aware_position`)."""
        return await self._run(self._session.ask("status", self._status))

    async def power(self) -> None:
        """Sends "power"; the study answers "ok" and changes nothing."""
        await self._run(self._session.ask("power", str))

    async def progress(self) -> Progress:
        """As Client.progress: the study's goto counters and status in one snapshot."""
        return await self._run(self._session.ask("progress", self._progress))

    async def info(self) -> Info:
        """As Client.info: who serves on the port (UnknownCommand before 0.4.0)."""
        return await self._run(self._session.ask("info", parse_info))

    @overload
    async def goto(self, target: TimeValue, wait: None = None) -> None: ...

    @overload
    async def goto(self, target: TimeValue, wait: float) -> datetime: ...

    async def goto(self, target: TimeValue, wait: Optional[float] = None) -> Optional[datetime]:
        """As Client.goto: queues `target`, and with `wait` returns the position it reached,
        (await arrive(target, wait)).position."""
        if wait is not None:
            return (await self.arrive(target, wait)).position
        return await self._run(self._goto_steps(target))

    async def arrive(self, target: TimeValue, wait: float, *, exact: bool = False) -> Arrival:
        """As Client.arrive: Arrival(target, position, exact) of a goto and its wait; NotExact
        with exact=True for a landing on another bar."""
        return await self._run(self._arrive_steps(target, wait, exact))

    def follow(self, times: Iterable[TimeValue], wait: float, *, exact: bool = False) -> AsyncFollowing:
        """As Client.follow, for `async for`:

            async for arrival in chart.follow(frame.index, wait=10):
                ..."""
        return AsyncFollowing(self.arrive, times, wait, exact)

    async def wait_for_position(self, timeout: Optional[float]) -> datetime:
        """As Client.wait_for_position: the position the last goto reached."""
        return await self._run(self._wait_steps(timeout))

    @property
    def _connected(self) -> bool:
        return self._writer is not None

    def _lock(self) -> asyncio.Lock:
        loop = asyncio.get_running_loop()
        if self._loop is None:
            self._loop, self._lock_made = loop, asyncio.Lock()
        elif self._loop is not loop:
            raise RuntimeError("this AsyncClient belongs to another event loop (an earlier asyncio.run?): "
                               "close it there (async with AsyncClient(...)) or make one for this loop")
        assert self._lock_made is not None
        return self._lock_made

    async def _run(self, steps: "Steps[T]") -> T:
        step = start(steps)
        while not isinstance(step, Done):
            waited = self._pause(step.seconds) if isinstance(step, Pause) else self._exchange(step)
            result: Result = await waited
            step = advance(steps, result)
        return step.value

    async def _pause(self, seconds: float) -> float:
        await asyncio.sleep(seconds)
        return time.monotonic()

    async def _exchange(self, exchange: Exchange) -> Union[Answer, Lost]:
        async with self._lock():
            talk = self._link.talk(exchange, self._writer is not None, self._holders, time.monotonic())
            try:
                action = start(talk)
                while not isinstance(action, Done):
                    outcome = await self._carry_out(action)
                    action = advance(talk, (outcome, time.monotonic()))
            except BaseException as error:
                # Given up (cancelled, interrupted) between a request and its reply.
                self._close(reset=True, why=error)
                raise
            return action.value

    async def _carry_out(self, action: Action) -> Outcome:
        if isinstance(action, Send):
            assert self._writer is not None
            self._writer.write(action.data)
            return None
        if isinstance(action, Receive):
            assert self._reader is not None and self._writer is not None
            return await streams.receive((self._reader, self._writer), action.deadline)
        if isinstance(action, Connect):
            return await self._connect()
        self._close(action.reset)
        return None

    async def _connect(self) -> Optional[str]:
        same_process.make_room(self)
        stream = await streams.connect(self.port, self.timeout)
        if isinstance(stream, str):
            return stream
        self._reader, self._writer = stream
        self._watch_idle(IDLE_RELEASE)
        return None

    def _close(self, reset: bool, why: Optional[BaseException] = None) -> None:
        writer, self._reader, self._writer = self._writer, None, None
        self._link.closing(writer is not None, why)
        if self._idle_timer is not None:
            self._idle_timer.cancel()
            self._idle_timer = None
        if writer is not None and reset:
            streams.reset(writer)
        elif writer is not None:
            writer.close()

    async def _close_connection(self) -> None:
        writer = self._writer
        self._close(reset=False)
        if writer is not None:
            await streams.close(writer)

    def _watch_idle(self, pause: float) -> None:
        assert self._loop is not None
        self._idle_timer = self._loop.call_later(pause, self._look_at_idle)

    def _look_at_idle(self) -> None:
        assert self._loop is not None
        self._idle_timer = None
        self._idle_release = self._loop.create_task(self._release_when_idle())

    async def _release_when_idle(self) -> None:
        lock = self._lock_made
        pause = None if lock is None else self._link.idle(lock.locked(), self._writer is not None, time.monotonic())
        if lock is None or pause is None:
            return
        if pause > 0:
            self._watch_idle(pause)
            return
        async with lock:  # free: taken at once, so nothing comes in between
            await self._close_connection()

    def let_go_if_idle(self) -> None:
        """As Settings.let_go_if_idle: at once when nothing of this client can run meanwhile (its
        loop waits for the caller, or is over), else on its loop at its next turn."""
        loop, lock = self._loop, self._lock_made
        if self._writer is None or loop is None or (lock is not None and lock.locked()):
            return
        try:
            running: Optional[asyncio.AbstractEventLoop] = asyncio.get_running_loop()
        except RuntimeError:
            running = None
        if loop is running or not loop.is_running():
            # Nothing of this client can run meanwhile: its loop waits for the caller, or is over.
            self._let_go()
        else:
            loop.call_soon_threadsafe(self._let_go_between_calls)

    def _let_go_between_calls(self) -> None:
        lock = self._lock_made
        if lock is not None and not lock.locked():
            self._let_go()

    def _let_go(self) -> None:
        writer = self._writer
        if writer is None:
            return
        self._link.let_go(True)
        # The study sees the end at once; the loop closes the socket on its next turn.
        streams.shut_down(writer)
        try:
            self._close(reset=False)
        except RuntimeError:
            pass  # its loop is closed: the connection ended all the same

    def holding(self) -> Optional[str]:
        """As Settings.holding."""
        if self._writer is None:
            return None
        lock = self._lock_made
        if lock is not None and lock.locked():
            return "in a call"
        return "between calls, on the event loop of another thread"
