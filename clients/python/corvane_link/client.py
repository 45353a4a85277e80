"""The blocking client: the shared protocol core driven over a plain socket."""

import logging
import selectors
import socket
import struct
import threading
import time
from datetime import datetime, tzinfo
from typing import Dict, List, Optional, Tuple, Type, TypeVar, Union, overload

from ._arrival import Arrival, arrival
from ._checks import DEFAULT_PORT, seconds
from ._core import (GREETING, IDLE_RELEASE, LEAST_POLL_INTERVAL, Answer, Exchange, Lost, Pause, Result, Steps,
                    check_greeting, hello_fields, no_reply)
from ._lines import LineBuffer
from ._settings import Settings
from .replies import Info, Progress, Status, parse_info, parse_progress, parse_status
from .times import TimeValue

__all__ = ["Client", "DEFAULT_PORT", "DEFAULT_POLL_INTERVAL"]

DEFAULT_POLL_INTERVAL = LEAST_POLL_INTERVAL

# SO_LINGER on, 0 s: close sends a reset. Windows reads the first two 16-bit halves of this,
# which little-endian are the same 1 and 0.
RESET_ON_CLOSE = struct.pack("ii", 1, 0)

# What socket.timeout says; a TimeoutError saying anything else was raised by someone else.
_OWN_TIMEOUT = ("timed out",)

log = logging.getLogger("corvane_link")

T = TypeVar("T")


class _Closed(Exception):
    """The server closed the connection before its reply."""


def describe(error: BaseException) -> str:
    text = str(error)
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


class Client(Settings):
    """One connection to the study on 127.0.0.1:`port`.

    `port` defaults to CORVANE_PORT when set, else 8767. `timeout` (seconds, more than 0, or
    None for no limit) bounds every connect and every reply, and the time spent making a
    broken connection again: a study that restarts is tried again with a short back-off until
    then. `chart_tz` is the chart's time zone, an IANA name such as "America/New_York" or a
    tzinfo: targets with a time zone are converted to it; without it they are refused. A name
    other than "UTC" needs Python's time zone database, which Windows lacks (the tzdata
    package): without it, NoTimeZoneData. `poll_interval` (at least 0.001 s) is the pause between two
    questions while waiting, used only with a study that cannot wait itself. `use_progress=False`
    never asks "progress" and judges arrival from status alone, as with a study that lacks it.

    The connection is kept while calls come, and closed after 0.25 s without one so that
    another client can be served; the next call connects again. A call interrupted between a
    request and its reply (Ctrl-C, a time-out, a signal handler's exception) resets the
    connection, and the next call makes a new one, so no reply is ever paired with the wrong
    request.

    Thread safety: one lock is held around each exchange, so threads may share one Client and
    each gets its own replies. With threads, use goto(target, wait=...): wait_for_position()
    follows the client's last goto, whichever thread sent it.
    """

    def __init__(self, port: Optional[int] = None, timeout: Optional[float] = 3.0, *,
                 chart_tz: Union[tzinfo, str, None] = None, poll_interval: float = DEFAULT_POLL_INTERVAL,
                 use_progress: bool = True) -> None:
        super().__init__(port, timeout, chart_tz, poll_interval, use_progress)
        self._lock = threading.Lock()
        self._socket: Optional[socket.socket] = None
        self._readable: Optional[selectors.BaseSelector] = None
        self._lines = LineBuffer()
        self._last_used = 0.0
        self._idle_watch = False
        self._lost: Optional[str] = None

    def __repr__(self) -> str:
        state = "connected" if self._socket is not None else "not connected"
        return f"<Client 127.0.0.1:{self.port} timeout={self.timeout} chart_tz={self._chart_tz!r} {state}>"

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: object) -> None:
        self.close()

    def close(self) -> None:
        """Closes the connection; the next request makes a new one."""
        with self._lock:
            self._drop(reset=False)

    def ping(self) -> str:
        """"pong" when the study is there."""
        return self._ask("ping")

    def hello(self) -> Dict[str, str]:
        """The study's fields, e.g. {"name": "SierraChart", "v": "1", "caps": "goto,power"}."""
        return hello_fields(self._ask("hello"))

    def status(self) -> Status:
        """The replay's position and whether a replay is on, as the study shows them now."""
        return parse_status(self._ask("status"))

    def power(self) -> None:
        """Sends "power"; the study answers "ok" and changes nothing."""
        self._ask("power")

    def progress(self) -> Progress:
        """The study's goto counters and status in one snapshot; UnknownCommand from a study
        that predates the command."""
        return parse_progress(self._ask("progress"))

    def info(self) -> Info:
        """Who serves on the port: the library's version, the program and process it is loaded in,
        the charts the study is on and what it understands; UnknownCommand from a library older
        than 0.4.0, which has no "info"."""
        return parse_info(self._ask("info"))

    @overload
    def goto(self, target: TimeValue, wait: None = None) -> None: ...

    @overload
    def goto(self, target: TimeValue, wait: float) -> datetime: ...

    def goto(self, target: TimeValue, wait: Optional[float] = None) -> Optional[datetime]:
        """Asks the study to move the chart's replay to `target` (see target_text for the values
        taken); refuses a bad target with BadTarget, a ValueError, before anything is sent.

        Without `wait` it returns None once the target is queued. With `wait` (seconds, 0 or
        more; 0 looks once) it then waits for this goto's arrival and returns the position
        reached, arrive(target, wait).position: the start of the bar the target falls in, or
        where the chart's data has no bar there, the bar the replay started at. A wait raises
        NotArrived when time runs out, TargetDropped when the study dropped the target,
        Superseded when a later goto replaced it."""
        if wait is not None:
            return self.arrive(target, wait).position
        self._run(self._session.goto(self._target(target).text, None, time.monotonic()))
        return None

    def arrive(self, target: TimeValue, wait: float) -> Arrival:
        """As goto(target, wait=...), and says whether the chart reached the target itself:
        Arrival(target, position, exact), `target` being the chart time sent. `exact` is False
        for a target inside a bar, and for one where the chart's data has no bar (a gap, past
        the end), where the replay starts at another bar."""
        sent = self._target(target)
        limit = seconds(wait, "wait", no_limit=False)
        assert limit is not None
        position = self._run(self._session.goto(sent.text, limit, time.monotonic()))
        assert position is not None
        return arrival(sent.time, position)

    def wait_for_position(self, timeout: Optional[float]) -> datetime:
        """After a goto, returns the position that goto reached; without one, the first position
        the chart shows. The position from before the goto never counts. `timeout` is seconds
        (0 looks once) or None for no limit. Raises NotArrived (or TargetDropped, Superseded) as
        goto(wait=...) does; after a plain time-out a later call goes on waiting for the same
        goto."""
        limit = seconds(timeout, "timeout", no_limit=True)
        return self._run(self._session.wait_for_position(limit, time.monotonic()))

    def _ask(self, request: str) -> str:
        return self._run(self._session.ask(request))

    def _run(self, sequence: "Steps[T]") -> T:
        result: Result = None
        while True:
            try:
                step = sequence.send(result)
            except StopIteration as done:
                value: T = done.value
                return value
            if isinstance(step, Pause):
                time.sleep(step.seconds)
                result = time.monotonic()
            else:
                result = self._exchange(step)

    def _exchange(self, exchange: Exchange) -> Union[Answer, Lost]:
        with self._lock:
            if self._socket is None:
                try:
                    failure = self._connect()
                    if failure is not None:
                        return failure
                    greeted = self._talk((GREETING,), 0.0)
                    if isinstance(greeted, Lost):
                        return greeted
                    check_greeting(greeted.replies[0], self.port)
                except BaseException:
                    # A signal handler's exception may come anywhere in here: a connection is
                    # used only once greeted, and never left open unused.
                    self._drop(reset=True)
                    raise
            return self._talk(exchange.lines, exchange.server_wait)

    def _talk(self, lines: Tuple[str, ...], server_wait: float) -> Union[Answer, Lost]:
        assert self._socket is not None
        data = "".join(line + "\n" for line in lines).encode("utf-8")
        timeout = self.timeout
        try:
            if log.isEnabledFor(logging.DEBUG):
                log.debug("to %d: %s", self.port, " | ".join(lines))
            sent = time.monotonic()
            self._socket.sendall(data)
            deadline = None if timeout is None else time.monotonic() + timeout + server_wait
            replies = self._receive(len(lines), deadline)
        except (ConnectionError, _Closed) as error:
            self._lose(describe(error))
            return Lost(describe(error), False, time.monotonic())
        except BaseException as error:
            # Given up between a request and its reply: what is still on the way must
            # never be paired with a later request.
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

    def _receive(self, count: int, deadline: Optional[float]) -> Optional[Tuple[str, ...]]:
        """`count` reply lines, or None once `deadline` has passed."""
        assert self._socket is not None and self._readable is not None
        replies: List[str] = []
        while len(replies) < count:
            line = self._lines.next_line()
            if line is not None:
                replies.append(line)
                continue
            # The socket blocks, and the wait for it is a select of its own: a time-out is then
            # an empty select, never an exception that a signal handler might have raised.
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and (left <= 0 or not self._readable.select(left)):
                return None
            chunk = self._socket.recv(65536)
            if not chunk:
                raise _Closed("the study closed the connection before its reply")
            self._lines.feed(chunk)
        return tuple(replies)

    def _connect(self) -> Optional[Lost]:
        # Held from the start: whatever interrupts the connect, the caller closes it.
        connection = self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            connection.settimeout(self.timeout)
            connection.connect(("127.0.0.1", self.port))
        except socket.timeout as error:
            if error.args != _OWN_TIMEOUT:
                raise
            self._drop(reset=False)
            return Lost(f"no connection within {self.timeout} s", True, time.monotonic())
        except OSError as error:
            self._drop(reset=False)
            return Lost(describe(error), True, time.monotonic())
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # Sends of a few lines never wait; replies are waited for with the selector.
        connection.settimeout(None)
        self._readable = selectors.DefaultSelector()
        self._readable.register(connection, selectors.EVENT_READ)
        self._lines.clear()
        self._last_used = time.monotonic()
        if self._lost is not None:
            log.info("connected again to 127.0.0.1:%d (the connection before was lost: %s)", self.port, self._lost)
            self._lost = None
        else:
            log.info("connected to 127.0.0.1:%d", self.port)
        if not self._idle_watch:
            self._idle_watch = True
            threading.Thread(target=self._release_when_idle, name="corvane_link idle release", daemon=True).start()
        return None

    def _lose(self, reason: str) -> None:
        log.info("lost the connection to 127.0.0.1:%d: %s", self.port, reason)
        self._drop(reset=True)
        self._lost = reason

    def _drop(self, reset: bool, reason: Optional[str] = None) -> None:
        connection, self._socket = self._socket, None
        self._lines.clear()
        if self._readable is not None:
            self._readable.close()
            self._readable = None
        if connection is None:
            return
        if reason is not None:
            log.info("reset the connection to 127.0.0.1:%d: %s", self.port, reason)
        if reset:
            try:
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET_ON_CLOSE)
            except OSError:
                pass
        connection.close()

    def _release_when_idle(self) -> None:
        pause = IDLE_RELEASE
        while True:
            time.sleep(pause)
            # A call under way keeps the connection; it is looked at again later.
            if not self._lock.acquire(blocking=False):
                pause = IDLE_RELEASE
                continue
            try:
                if self._socket is None:
                    self._idle_watch = False
                    return
                pause = self._last_used + IDLE_RELEASE - time.monotonic()
                if pause <= 0:
                    log.debug("closing the idle connection to 127.0.0.1:%d, so that others are served", self.port)
                    self._drop(reset=False)
                    self._idle_watch = False
                    return
            finally:
                self._lock.release()
