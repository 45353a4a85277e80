"""What a client says to the study and how it reads the answers, without any I/O.

Client and AsyncClient drive the same sequences over their own sockets, as h11 separates HTTP
from sockets, at two levels, each a generator that `advance` steps on:

- a call's steps (Session): an `Exchange` (lines to send in one write, whose replies it wants)
  or a `Pause`; the driver sends back an `Answer` or `Lost` for an Exchange, and the clock after
  a Pause. It returns its result or raises the client's error;
- an exchange's I/O (Link.talk): `Connect`, `Send`, `Receive`, `Close`, which the driver carries
  out on its connection, holding its lock from the first to the last, answering each with what
  came of it and its clock once done.

Nothing here reads a clock: every time comes from the driver, in seconds of its steady clock,
so that a test can drive a whole exchange or wait on a clock of its own.
"""

import logging
import math
import os
import struct
from dataclasses import dataclass
from datetime import datetime
from typing import Callable, Dict, Generator, Generic, List, Optional, Tuple, TypeVar, Union

from ._arrival import (UNKNOWN_PROGRESS, Arrival, SerialWatch, StatusWatch, arrival, lost_connection, lost_in_wait,
                       replaced_own, timed_out)
from ._lines import LineBuffer
from ._state import STUDY_MOVES, WAIT_MOVES, Read, Seen, Study, Wait, move
from .errors import (ONE_CLIENT_HINT, UNKNOWN_COMMAND_PREFIX, CommandError, NoReply, NoServer, NotArrived,
                     ProtocolError, UnknownCommand)
from .replies import Progress, parse_progress, parse_status
from .times import ChartTarget, target_fields

__all__ = ["Exchange", "Pause", "Answer", "Lost", "Steps", "Session", "Link", "Connect", "Send", "Receive", "Close",
           "Broken", "Carried", "Done", "start", "advance", "describe", "refused", "IDLE_RELEASE", "MAX_WAIT_MS",
           "DEFAULT_POLL_INTERVAL", "RESET_ON_CLOSE", "RESTART_GRACE"]

log = logging.getLogger("corvane_link")

# A wait the server holds at most; longer waits ask again. The study's own tests and this
# package's read it from one table, tests/cases/progress_requests.tsv.
MAX_WAIT_MS = 60000

# The least pause between two questions to a study that cannot wait itself: below 1 ms a
# Windows sleep does not sleep, and the poll would spin.
LEAST_POLL_INTERVAL = 0.001

DEFAULT_POLL_INTERVAL = LEAST_POLL_INTERVAL

# SO_LINGER on, 0 s: a close sends a reset. Windows reads the first two 16-bit halves of this,
# which little-endian are the same 1 and 0.
RESET_ON_CLOSE = struct.pack("ii", 1, 0)

# A client quiet this long closes its connection, so that the study serves another; a backtest
# stepping back to back never goes quiet this long.
IDLE_RELEASE = 0.25

# A restarting study takes a moment to listen again; the tries stay within the client's timeout.
_FIRST_BACK_OFF = 0.005
_LAST_BACK_OFF = 0.25

# A study removed from its chart and added again, or recalculated, listens again within
# milliseconds, and a program that loads it anew within a second or two: refused this long, a
# broken connection's study has gone, and a wait for it ends then rather than at its own end.
RESTART_GRACE = 5.0


@dataclass(frozen=True)
class Exchange:
    """Send `lines` in one write and return their replies. `server_wait` is how long the
    server may hold the last reply back on purpose, on top of the client's timeout."""
    lines: Tuple[str, ...]
    server_wait: float = 0.0


@dataclass(frozen=True)
class Pause:
    seconds: float


@dataclass(frozen=True)
class Answer:
    """The reply lines of an Exchange, one for each line sent, and when they went and came."""
    replies: Tuple[str, ...]
    sent: float
    received: float


@dataclass(frozen=True)
class Lost:
    """The connection broke before all replies came (`connecting`: it could not be made)."""
    reason: str
    connecting: bool
    clock: float


Step = Union[Exchange, Pause]
Result = Union[Answer, Lost, float]
T = TypeVar("T")
S = TypeVar("S")
R = TypeVar("R")
Steps = Generator[Step, Result, T]
Watch = Union[SerialWatch, StatusWatch]


@dataclass(frozen=True)
class Done(Generic[T]):
    """What a generator returned."""
    value: T


def start(steps: Generator[S, R, T]) -> Union[S, Done[T]]:
    """The first step of `steps`, or what it returned before any."""
    try:
        return next(steps)
    except StopIteration as done:
        return Done(done.value)


def advance(steps: Generator[S, R, T], result: R) -> Union[S, Done[T]]:
    """The next step of `steps` once it has `result`, or what it returned."""
    try:
        return steps.send(result)
    except StopIteration as done:
        return Done(done.value)


def describe(error: BaseException) -> str:
    text = str(error)
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def reply_text(reply: str, port: int) -> str:
    """The text after "ok" (and its blank); CommandError (UnknownCommand from a library older than
    the command) or ProtocolError for anything else."""
    if reply == "ok" or reply.startswith("ok "):
        return reply[3:]
    if reply.startswith(UNKNOWN_COMMAND_PREFIX):
        raise UnknownCommand(reply)
    if reply.startswith("err "):
        raise CommandError(reply)
    raise ProtocolError(f"unexpected reply from 127.0.0.1:{port}: {reply!r}")


# Sent alone on a new connection, and answered, before any request: until the study serves the
# connection its lines wait in the backlog, and a line the client gave up on there would still
# be read later (a reset does not take back what the peer's system has received).
GREETING, GREETING_REPLY = "ping", "ok pong"


def check_greeting(reply: str, port: int) -> None:
    if reply != GREETING_REPLY:
        raise ProtocolError(f"unexpected reply from 127.0.0.1:{port}: {reply!r}")


def hello_fields(text: str) -> Dict[str, str]:
    return dict(item.split("=", 1) for item in text.split() if "=" in item)


def refused(port: int) -> str:
    """Why a connect was refused: on Windows also a study whose backlog is full (elsewhere a full
    backlog holds the connect back until the timeout), in the words the corvane command uses."""
    if os.name == "nt":
        return (f"nothing listens on 127.0.0.1:{port}, or the study is busy and its queue is full (it serves one "
                "client at a time)")
    return f"nothing listens on 127.0.0.1:{port} (is the study on a chart, with its Port input at {port}?)"


def no_server(port: int, reason: str) -> NoServer:
    if reason == refused(port):
        return NoServer(reason)
    return NoServer(f"no server on 127.0.0.1:{port} (is the study on a chart, and is its Port "
                    f"{port}?): {reason}")


def gone(port: int, grace: float, waiting: bool) -> NoServer:
    during, lost = (" during the wait", "; the goto it was moving to is lost: send it again") if waiting else ("", "")
    return NoServer(f"the study on 127.0.0.1:{port} has gone: it closed the connection{during}, and every connect "
                    f"since was refused for {grace:g} s, longer than a study takes to restart (restart_grace). "
                    f"Put it back on its chart{lost}")


def no_reply(port: int, timeout: Optional[float], holders: List[str]) -> NoReply:
    if not holders:
        return NoReply(f"no reply from 127.0.0.1:{port} within {timeout} s; {ONE_CLIENT_HINT}")
    return NoReply(f"no reply from 127.0.0.1:{port} within {timeout} s; the study serves one client at a time, "
                   f"and another client of this process holds it: {'; '.join(holders)}. Make this call with that "
                   "client, or close it first")


def wait_question(left: Optional[float]) -> Tuple[str, int]:
    """The progress question for a wait with `left` seconds (None: no limit), and its ms."""
    if left is not None and left <= 0:
        return "progress", 0
    # Rounded to the microsecond first: a deadline less the clock is a few ulps off the wait.
    ms = MAX_WAIT_MS if left is None else min(MAX_WAIT_MS, max(1, math.ceil(round(left * 1000, 3))))
    return f"progress {ms}", ms


# The wait's states in which the study's move was last seen under way, or ended.
_MOVING = (Wait.MOVING, Wait.LATER_MOVING)
_SETTLED = (Wait.SETTLED, Wait.LATER_SETTLED)


class Session:
    """What a client knows of its study across calls: the settings, what it has seen of the
    study (its Study state), the client's last goto, and how many connections broke."""

    def __init__(self, port: int, timeout: Optional[float], poll_interval: float, use_progress: bool,
                 restart_grace: Optional[float] = RESTART_GRACE) -> None:
        self.port = port
        self.timeout = timeout
        self.restart_grace = restart_grace
        self.poll_interval = poll_interval
        self.use_progress = use_progress
        self.epoch = 0
        self.study = Study.UNKNOWN
        self.watch: Optional[Watch] = None
        self.told_replaced = False

    def ask(self, request: str, read: Callable[[str], T]) -> "Steps[T]":
        """One request; its reply's text after "ok", as `read` reads it."""
        answer, _ = yield from self._exchange((request,))
        return read(reply_text(answer.replies[0], self.port))

    def arrive(self, target: ChartTarget, wait: float, now: float) -> "Steps[Arrival]":
        position = yield from self.goto(target.text, wait, now)
        assert position is not None
        return arrival(target.time, position)

    def goto(self, text: str, wait: Optional[float], now: float) -> "Steps[Optional[datetime]]":
        """Queues `text`; with `wait`, the position it reached. The goto and the question that
        gives its serial (and waits for its move) leave in one write."""
        request = "goto " + text
        deadline = None if wait is None else now + wait
        if self.use_progress and self.study is not Study.STATUS_ONLY:
            waits = wait is not None
            answer, ms = yield from self._exchange((request,) if waits else (request, "progress"), deadline,
                                                   now if waits else None)
            reply_text(answer.replies[0], self.port)
            try:
                progress = parse_progress(reply_text(answer.replies[1], self.port))
            except CommandError as error:
                if error.reply != UNKNOWN_PROGRESS:
                    raise
                # The status from before is gone: only a position that cannot be the old one counts.
                self._see(Seen.NO_PROGRESS)
                status_watch = StatusWatch(target_fields(text), True)
                self.watch = status_watch
                if wait is None:
                    return None
                return (yield from self._await_status(status_watch, wait, deadline, answer.received))
            self._see(Seen.PROGRESS)
            watch = SerialWatch(progress.queued, text, self.epoch)
            if wait is None and not self.told_replaced:
                replaced = replaced_own(self.watch, progress, self.epoch, text)
                if replaced is not None:
                    self.told_replaced = True
                    log.warning("%s", replaced)
            self.watch = watch
            if wait is None:
                return None
            return (yield from self._await_serial(watch, wait, deadline, answer.received, (progress, answer, ms)))
        answer, _ = yield from self._exchange(("status", request))
        before = parse_status(reply_text(answer.replies[0], self.port))
        reply_text(answer.replies[1], self.port)
        status_watch = StatusWatch(target_fields(text), before.fields is not None)
        self.watch = status_watch
        if wait is None:
            return None
        return (yield from self._await_status(status_watch, wait, deadline, answer.received))

    def wait_for_position(self, timeout: Optional[float], now: float) -> "Steps[datetime]":
        """The position the last goto reached (any new position without one)."""
        deadline = None if timeout is None else now + timeout
        watch = self.watch
        if isinstance(watch, SerialWatch):
            return (yield from self._await_serial(watch, timeout, deadline, now, None))
        return (yield from self._await_status(watch or StatusWatch(None, False), timeout, deadline, now))

    def _await_serial(self, watch: SerialWatch, wait: Optional[float], deadline: Optional[float], now: float,
                      first: Optional[Tuple[Progress, Answer, int]]) -> "Steps[datetime]":
        """With `first`, the progress that went with the goto: the goto's own wait, which sends the
        goto again to a study that took the port again in it. Without, a later wait_for_position,
        which cannot know the goto was ever sent."""
        state = Wait.LATER_MOVING if first is None else Wait.REPLY_IN_HAND
        while True:
            if state is Wait.REPLY_IN_HAND:
                assert first is not None
                progress, answer, ms = first
            else:
                held = state in _MOVING and self.study is not Study.ANSWERS_AT_ONCE
                answer, ms = yield from self._exchange(() if held else ("progress",), deadline, now if held else None)
                try:
                    progress = parse_progress(reply_text(answer.replies[0], self.port))
                except CommandError:
                    # The study came back as a build without "progress".
                    if self.epoch != watch.epoch:
                        self._forget(watch)
                        raise lost_connection(watch, None) from None
                    raise
            if self.epoch != watch.epoch:
                self._forget(watch)
                state = move(WAIT_MOVES, state, Read.OTHER_STUDY)
                if state is Wait.LOST:
                    raise lost_connection(watch, progress.status)
                watch, first = yield from self._send_again(watch, deadline, answer.received)
                state = move(WAIT_MOVES, state, Read.SENT_AGAIN)
                continue
            try:
                position = watch.check(progress)
            except NotArrived:
                # This goto can no longer arrive: a later wait must not wait for it again.
                self._forget(watch)
                raise
            if position is not None:
                self._forget(watch)
                return position
            now = answer.received
            if ms > 0:
                # A study that waits answers an unsettled wait only once its time is up.
                self._see(Seen.HELD if answer.received - answer.sent >= ms / 2000 else Seen.AT_ONCE)
            if deadline is not None and now >= deadline:
                raise timed_out(wait, progress.status)
            # Ended without its position in the status (another chart's study was called last, or
            # a later goto is under way): a study that waits would answer at once, so pause.
            state = move(WAIT_MOVES, state, Read.ENDED if progress.settled >= watch.serial else Read.UNDER_WAY)
            if self.study is Study.ANSWERS_AT_ONCE or state in _SETTLED:
                now = yield from self._pause(deadline, now)

    def _send_again(self, lost: SerialWatch, deadline: Optional[float],
                    now: float) -> "Steps[Tuple[SerialWatch, Tuple[Progress, Answer, int]]]":
        """The goto of `lost` sent to the study that serves now, which may be another (a restart)
        or may have lost it with the connection, asking for what is left of the wait."""
        answer, ms = yield from self._exchange(("goto " + lost.target,), deadline, now)
        reply_text(answer.replies[0], self.port)
        try:
            progress = parse_progress(reply_text(answer.replies[1], self.port))
        except CommandError:
            # The study came back as a build without "progress".
            raise lost_connection(lost, None) from None
        self._see(Seen.PROGRESS)
        watch = SerialWatch(progress.queued, lost.target, self.epoch)
        self.watch = watch
        return watch, (progress, answer, ms)

    def _await_status(self, watch: StatusWatch, wait: Optional[float], deadline: Optional[float],
                      now: float) -> "Steps[datetime]":
        while True:
            answer, _ = yield from self._exchange(("status",), deadline)
            status = parse_status(reply_text(answer.replies[0], self.port))
            position = watch.check(status)
            if position is not None:
                self._forget(watch)
                return position
            now = answer.received
            if deadline is not None and now >= deadline:
                raise timed_out(wait, status)
            now = yield from self._pause(deadline, now)

    def _pause(self, deadline: Optional[float], now: float) -> "Steps[float]":
        return (yield from self._pause_for(self.poll_interval if deadline is None
                                           else min(self.poll_interval, deadline - now)))

    def _forget(self, watch: Watch) -> None:
        if self.watch is watch:
            self.watch = None

    def _exchange(self, lines: Tuple[str, ...], until: Optional[float] = None,
                  held_from: Optional[float] = None) -> "Steps[Tuple[Answer, int]]":
        """The replies to `lines` and, with `held_from` (the clock now), to a "progress MS" after
        them that the server holds until `until` at most (None: its cap); also that MS. A
        connection that breaks is made again, with a short back-off, within the client's timeout
        or, in a wait, up to `until`, its deadline (a study that comes back within the wait is
        waited for), and the lines are sent again on it, the MS then being what is left. The
        last try is made at that limit, or once connects have been refused for the restart
        grace, when the study has gone."""
        held = held_from is not None
        clock = 0.0 if held_from is None else held_from
        pause = _FIRST_BACK_OFF
        limit: Optional[float] = None
        gone_at = math.inf
        while True:
            question, ms = wait_question(None if until is None else until - clock) if held else ("", 0)
            result = yield Exchange(lines + (question,) if held else lines, ms / 1000)
            if isinstance(result, Answer):
                assert len(result.replies) == len(lines) + held
                return result, ms
            assert isinstance(result, Lost)
            if limit is None:
                if result.connecting:
                    raise no_server(self.port, result.reason)
                self.lose()
                if until is not None:
                    # Tried again once whatever the wait: the connection broken may be one from before.
                    limit = max(until, result.clock + _FIRST_BACK_OFF)
                else:
                    limit = math.inf if self.timeout is None else result.clock + self.timeout
            if not (result.connecting and result.reason == refused(self.port)):
                gone_at = math.inf  # something listens: a restart under way, or a study busy
            elif gone_at == math.inf and self.restart_grace is not None:
                gone_at = result.clock + self.restart_grace
            if result.clock >= gone_at:
                assert self.restart_grace is not None
                raise gone(self.port, self.restart_grace, until is not None)
            if result.clock >= limit:
                if until is not None:
                    raise lost_in_wait(self.port, result.reason)
                raise NoServer(f"127.0.0.1:{self.port} closed the connection and nothing took it "
                               f"again within {self.timeout} s: {result.reason}")
            clock = yield from self._pause_for(min(pause, limit - result.clock, gone_at - result.clock))
            pause = min(pause * 2, _LAST_BACK_OFF)

    def _pause_for(self, seconds: float) -> "Steps[float]":
        clock = yield Pause(seconds)
        assert isinstance(clock, float)
        return clock

    def lose(self) -> None:
        """The connection broke: what the study said about itself may no longer hold."""
        self.epoch += 1
        self._see(Seen.LOST)

    def _see(self, seen: Seen) -> None:
        self.study = move(STUDY_MOVES, self.study, seen)


@dataclass(frozen=True)
class Connect:
    """Make the connection, within the client's timeout; the driver answers None once made, or
    why it could not be made."""


@dataclass(frozen=True)
class Send:
    data: bytes


@dataclass(frozen=True)
class Receive:
    """The bytes that come next (b"" once the peer has closed), or None once `deadline` passed."""
    deadline: Optional[float]


@dataclass(frozen=True)
class Close:
    reset: bool


@dataclass(frozen=True)
class Broken:
    """What the driver answers for a Send or Receive that the connection's end cut off."""
    reason: str


Action = Union[Connect, Send, Receive, Close]
Outcome = Union[None, bytes, str, Broken]
# What the driver answers for an Action: its outcome, and the clock once it was carried out.
Carried = Tuple[Outcome, float]
Talk = Generator[Action, Carried, Union[Answer, Lost]]

# Why a connection that the study ended first was lost.
_PEER_CLOSED = "the study closed the connection before its reply"


class Link:
    """What one client's connection carries, without I/O: the greeting that opens it, the lines
    of an exchange in one write, the reply lines cut out of what comes, what the log says, and
    when it is idle long enough to be let go. Any exception out of a talk leaves the connection
    to be reset by the driver: what is still on the way must never be paired with a later request."""

    def __init__(self, port: int, timeout: Optional[float]) -> None:
        self.port = port
        self.timeout = timeout
        self._lines = LineBuffer()
        self._last_used = 0.0
        self._lost: Optional[str] = None
        self._connected_before = False

    def talk(self, exchange: Exchange, connected: bool, holders: Callable[[], List[str]], now: float) -> Talk:
        """One exchange, from the clock `now`; on a new connection the greeting first. `holders`:
        the other clients of this process that hold a connection to the port, for a reply that
        does not come."""
        if not connected:
            failure, now = yield Connect()
            if isinstance(failure, str):
                return Lost(failure, True, now)
            self._opened(now)
            greeted = yield from self._say((GREETING,), 0.0, holders, now)
            if isinstance(greeted, Lost):
                return greeted
            check_greeting(greeted.replies[0], self.port)
            now = greeted.received
        return (yield from self._say(exchange.lines, exchange.server_wait, holders, now))

    def idle(self, busy: bool, connected: bool, now: float) -> Optional[float]:
        """For the watch on an idle connection at the clock `now`: how long until it is let go (0
        or less: now), or None when there is none to watch. A call under way keeps it."""
        if busy:
            return IDLE_RELEASE
        if not connected:
            return None
        left = self._last_used + IDLE_RELEASE - now
        if left <= 0:
            log.debug("closing the idle connection to 127.0.0.1:%d, so that others are served", self.port)
        return left

    def let_go(self, connected: bool) -> None:
        """Another client of this process connects to the port: this one's idle connection goes."""
        if connected:
            log.debug("closing the idle connection to 127.0.0.1:%d for another client of this process", self.port)

    def closing(self, connected: bool, why: Optional[BaseException]) -> None:
        """The driver closes the connection: reset for `why`, or at the client's wish (None)."""
        self._lines.clear()
        if connected and why is not None:
            log.info("reset the connection to 127.0.0.1:%d: %s", self.port, describe(why))

    def _opened(self, now: float) -> None:
        self._lines.clear()
        self._last_used = now
        if self._lost is not None:
            log.info("connected again to 127.0.0.1:%d (the connection before was lost: %s)", self.port, self._lost)
            self._lost = None
        elif self._connected_before:
            # After an idle release or a close: in a notebook, at every cell.
            log.debug("connected again to 127.0.0.1:%d", self.port)
        else:
            log.info("connected to 127.0.0.1:%d", self.port)
        self._connected_before = True

    def _say(self, lines: Tuple[str, ...], server_wait: float, holders: Callable[[], List[str]],
             sent: float) -> Talk:
        if log.isEnabledFor(logging.DEBUG):
            log.debug("to %d: %s", self.port, " | ".join(lines))
        outcome, now = yield Send("".join(line + "\n" for line in lines).encode("utf-8"))
        deadline = None if self.timeout is None else now + self.timeout + server_wait
        replies: List[str] = []
        while not isinstance(outcome, Broken) and len(replies) < len(lines):
            line = self._lines.next_line()
            if line is not None:
                replies.append(line)
                continue
            outcome, now = yield Receive(deadline)
            if outcome is None:
                raise no_reply(self.port, self.timeout, holders())
            if outcome == b"":
                outcome = Broken(_PEER_CLOSED)
            elif isinstance(outcome, bytes):
                self._lines.feed(outcome)
        if isinstance(outcome, Broken):
            log.info("lost the connection to 127.0.0.1:%d: %s", self.port, outcome.reason)
            yield Close(reset=True)
            self._lost = outcome.reason
            return Lost(outcome.reason, False, now)
        received = self._last_used = now
        if log.isEnabledFor(logging.DEBUG):
            log.debug("from %d: %s", self.port, " | ".join(replies))
        return Answer(tuple(replies), sent, received)
