"""The blocking client: the shared protocol core driven over a plain socket."""

import selectors
import socket
import threading
import time
import warnings
import weakref
from datetime import datetime, tzinfo
from typing import Dict, Iterable, Optional, Type, TypeVar, Union, overload

from ._arrival import Arrival
from ._checks import DEFAULT_PORT
from ._follow import Following
from . import _same_process as same_process
from . import _sockets as sockets
from ._core import (DEFAULT_POLL_INTERVAL, IDLE_RELEASE, RESTART_GRACE, Action, Answer, Close, Connect, Done,
                    Exchange, Lost, Outcome, Pause, Result, Send, Steps, advance, hello_fields, start)
from ._settings import Settings
from .replies import Info, Progress, Status, parse_info
from .times import TimeValue

__all__ = ["Client", "DEFAULT_PORT", "DEFAULT_POLL_INTERVAL"]

T = TypeVar("T")


class Client(Settings):
    """One connection to the study on 127.0.0.1:`port` (by default CORVANE_PORT when set, else 8767).

    `timeout` (seconds above 0, or None for no limit) bounds every connect, every reply, and the
    time spent making a broken connection again. `chart_tz`, the chart's time zone (an IANA name
    such as "America/New_York", or a tzinfo), converts targets that have a zone; without it they
    are refused. A name other than "UTC" needs Python's zone database, which Windows lacks
    (NoTimeZoneData: install tzdata). `poll_interval` (at least 0.001 s) paces a wait on a study
    that cannot wait itself; `use_progress=False` judges arrival from status alone.
    `restart_grace` (seconds, or None): a study whose connection broke and that refuses every
    connect this long has gone, and the call or wait ends with NoServer; one that listens again
    sooner (a restart) is connected to again, and a wait's goto sent to it again.

    The connection is kept while calls come and closed after 0.25 s without one, so that another
    client is served; a client of this process that connects to the same port has it closed at
    once (between this client's calls). A Client dropped while it holds a connection closes it
    with a ResourceWarning, as a socket does: close it, or use `with`. A call interrupted between
    a request and its reply (Ctrl-C, a time-out, a signal handler's exception) resets it: no
    reply is ever paired with the wrong request. One lock is held around each exchange, so
    threads may share a Client; with threads use goto(target, wait=...), since
    wait_for_position() follows the last goto of any thread.
    """

    def __init__(self, port: Optional[int] = None, timeout: Optional[float] = 3.0, *,
                 chart_tz: Union[tzinfo, str, None] = None, poll_interval: float = DEFAULT_POLL_INTERVAL,
                 use_progress: bool = True, restart_grace: Optional[float] = RESTART_GRACE) -> None:
        super().__init__(port, timeout, chart_tz, poll_interval, use_progress, restart_grace)
        self._lock = threading.Lock()
        self._socket: Optional[socket.socket] = None
        self._readable: Optional[selectors.BaseSelector] = None
        self._idle_watch = False

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: object) -> None:
        self.close()

    def close(self) -> None:
        """Closes the connection; the next request makes a new one."""
        with self._lock:
            self._close(reset=False)

    def __del__(self) -> None:
        if getattr(self, "_socket", None) is not None:
            unclosed = f"unclosed {self!r}, made at {self.made_at}"
            # Closed first: a filter that makes the warning an error ends this call at the warning.
            self._close(reset=False)
            warnings.warn(unclosed, ResourceWarning, source=self)

    def ping(self) -> str:
        """"pong" when the study is there."""
        return self._run(self._session.ask("ping", str))

    def hello(self) -> Dict[str, str]:
        """The study's fields, e.g. {"name": "SierraChart", "v": "1", "caps": "goto,power"}."""
        return self._run(self._session.ask("hello", hello_fields))

    def status(self) -> Status:
        """The replay's position and whether a replay is on, as the study shows them now. With
        chart_tz, `aware_position` is that position as an aware time there."""
        return self._run(self._session.ask("status", self._status))

    def power(self) -> None:
        """Sends "power"; the study answers "ok" and changes nothing."""
        self._run(self._session.ask("power", str))

    def progress(self) -> Progress:
        """The study's goto counters and status in one snapshot; UnknownCommand from a study
        that predates the command."""
        return self._run(self._session.ask("progress", self._progress))

    def info(self) -> Info:
        """Who serves on the port: the library's version, the program and process it is loaded in,
        the charts the study is on and what it understands; UnknownCommand from a library older
        than 0.4.0, which has no "info"."""
        return self._run(self._session.ask("info", parse_info))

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
        Superseded when a later goto replaced it. A target with a time zone gives an aware
        position (see arrive)."""
        if wait is not None:
            return self.arrive(target, wait).position
        return self._run(self._goto_steps(target))

    def arrive(self, target: TimeValue, wait: float, *, exact: bool = False) -> Arrival:
        """As goto(target, wait=...), and says whether the chart reached the target itself:
        Arrival(target, position, exact), `target` being the chart time sent. `exact` is False
        for a target inside a bar, and for one where the chart's data has no bar (a gap, past
        the end), where the replay starts at another bar: the first such landing of a client
        is logged at WARNING, later ones at DEBUG. With exact=True such a landing raises
        NotExact, which holds the Arrival, instead.

        A naive target gives naive chart times. A target with a time zone (an aware datetime,
        a Timestamp of an index with a zone, a text ending in "Z") gives the target and the
        position as aware times in chart_tz, pandas Timestamps for a Timestamp, so that
        `arrival.position == target` holds exactly when the chart shows the target's bar."""
        return self._run(self._arrive_steps(target, wait, exact))

    def follow(self, times: Iterable[TimeValue], wait: float, *, exact: bool = False) -> Following:
        """Steps the chart to each of `times` in order (a DatetimeIndex, a Series of times, a
        list, any iterable of what goto takes), yielding arrive(t, wait) of each once the chart
        is there:

            for arrival in chart.follow(frame.index, wait=10):
                ...

        Each time is taken as it is, so a DatetimeIndex with a zone keeps it (chart_tz converts
        it). len() is the number of times when `times` has one, as tqdm(chart.follow(idx))
        wants. An error ends the iteration with that exception, its message naming the time;
        with exact=True the first landing on another bar than its time's own ends it with
        NotExact. A follow that has gone through its times with landings elsewhere sums them up
        at INFO."""
        return Following(self.arrive, times, wait, exact)

    def wait_for_position(self, timeout: Optional[float]) -> datetime:
        """After a goto, returns the position that goto reached; without one, the first position
        the chart shows. The position from before the goto never counts. `timeout` is seconds
        (0 looks once) or None for no limit. Raises NotArrived (or TargetDropped, Superseded) as
        goto(wait=...) does; after a plain time-out a later call goes on waiting for the same
        goto. After a target with a time zone the position is aware, as arrive gives it."""
        return self._run(self._wait_steps(timeout))

    @property
    def _connected(self) -> bool:
        return self._socket is not None

    def _run(self, steps: "Steps[T]") -> T:
        step = start(steps)
        while not isinstance(step, Done):
            result: Result = self._pause(step.seconds) if isinstance(step, Pause) else self._exchange(step)
            step = advance(steps, result)
        return step.value

    def _pause(self, seconds: float) -> float:
        time.sleep(seconds)
        return time.monotonic()

    def _exchange(self, exchange: Exchange) -> Union[Answer, Lost]:
        with self._lock:
            talk = self._link.talk(exchange, self._socket is not None, self._holders, time.monotonic())
            try:
                action = start(talk)
                while not isinstance(action, Done):
                    outcome = self._carry_out(action)
                    action = advance(talk, (outcome, time.monotonic()))
            except BaseException as error:
                # A signal handler's exception may come anywhere in here.
                self._close(reset=True, why=error)
                raise
            return action.value

    def _carry_out(self, action: Action) -> Outcome:
        if isinstance(action, Connect):
            return self._connect()
        if isinstance(action, Close):
            self._close(action.reset)
            return None
        assert self._socket is not None and self._readable is not None
        if isinstance(action, Send):
            return sockets.send(self._socket, action.data)
        return sockets.receive(self._socket, self._readable, action.deadline)

    def _connect(self) -> Optional[str]:
        same_process.make_room(self)
        # Held from the start: whatever interrupts the connect, the caller closes it.
        connection = self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        failure = sockets.connect(connection, self.port, self.timeout)
        if failure is not None:
            self._close(reset=False)
            return failure
        self._readable = selectors.DefaultSelector()
        self._readable.register(connection, selectors.EVENT_READ)
        if not self._idle_watch:
            self._idle_watch = True
            # Holding only a weak reference, so that a client dropped unclosed is seen as such.
            threading.Thread(target=_release_when_idle, args=(weakref.ref(self),), name="corvane_link idle release",
                             daemon=True).start()
        return None

    def _close(self, reset: bool, why: Optional[BaseException] = None) -> None:
        connection, self._socket = self._socket, None
        self._link.closing(connection is not None, why)
        if self._readable is not None:
            self._readable.close()
            self._readable = None
        if connection is not None:
            sockets.close(connection, reset)

    def _look_at_idle(self) -> Optional[float]:
        """For the idle watch: seconds until it looks again, or None once it has ended."""
        held = self._lock.acquire(blocking=False)
        try:
            pause = self._link.idle(not held, held and self._socket is not None, time.monotonic())
            if pause is not None and pause <= 0:
                self._close(reset=False)
                pause = None
            self._idle_watch = pause is not None
            return pause
        finally:
            if held:
                self._lock.release()

    def let_go_if_idle(self) -> None:
        """As Settings.let_go_if_idle: at once, if no call holds the client's lock."""
        if self._socket is not None and self._lock.acquire(blocking=False):
            try:
                self._link.let_go(self._socket is not None)
                self._close(reset=False)
            finally:
                self._lock.release()

    def holding(self) -> Optional[str]:
        """As Settings.holding."""
        if self._socket is None:
            return None
        return "in a call" if self._lock.locked() else "between calls"


def _release_when_idle(client: "weakref.ref[Client]") -> None:
    pause: Optional[float] = IDLE_RELEASE
    while pause is not None:
        time.sleep(max(0.0, pause))
        alive = client()
        pause = None if alive is None else alive._look_at_idle()
        del alive
