"""The blocking client: one kept connection, shared safely between threads."""

import logging
import socket
import threading
import time
from datetime import datetime, tzinfo
from typing import Any, Dict, Optional, Type, Union

from ._arrival import UNKNOWN_PROGRESS, SerialWatch, StatusWatch, lost_connection, timed_out
from .errors import ONE_CLIENT_HINT, CommandError, NoReply, NoServer, NotArrived, ProtocolError
from .replies import Progress, Status, parse_progress, parse_status
from .times import TimeValue, target_fields, target_text

__all__ = ["Client", "DEFAULT_PORT", "DEFAULT_POLL_INTERVAL"]

DEFAULT_PORT = 8767

# A round trip costs 30-160 us and the study is called every 1-10 ms: this finds an arrival
# well within one call without spinning a core.
DEFAULT_POLL_INTERVAL = 0.0003

# A restarting study takes a moment to listen again; the tries stay within the client's timeout.
_FIRST_BACK_OFF = 0.005
_LAST_BACK_OFF = 0.25

log = logging.getLogger("corvane_link")

Watch = Union[SerialWatch, StatusWatch]


class _Closed(Exception):
    """The server closed the connection before its reply."""


def reply_text(reply: str, port: int) -> str:
    """The text after "ok" (and its blank); CommandError or ProtocolError for anything else."""
    if reply == "ok" or reply.startswith("ok "):
        return reply[3:]
    if reply.startswith("err "):
        raise CommandError(reply)
    raise ProtocolError(f"unexpected reply from 127.0.0.1:{port}: {reply!r}")


def hello_fields(text: str) -> Dict[str, str]:
    return dict(item.split("=", 1) for item in text.split() if "=" in item)


def no_server(port: int, error: Any) -> NoServer:
    return NoServer(f"no server on 127.0.0.1:{port} (is the study on a chart, and is its Port "
                    f"{port}?): {error}")


def no_reply(port: int, timeout: float) -> NoReply:
    return NoReply(f"no reply from 127.0.0.1:{port} within {timeout} s; {ONE_CLIENT_HINT}")


class Client:
    """One connection to the study on 127.0.0.1:`port`.

    `timeout` bounds every connect and every read, and the time spent making a broken
    connection again: a study that restarts is tried again with a short back-off until then.
    `chart_tz` is the chart's time zone (a tzinfo, e.g. zoneinfo.ZoneInfo("America/New_York")):
    targets with a time zone are converted to it; without it they are refused.
    `poll_interval` is the pause between two questions while waiting for an arrival.
    `use_progress=False` never asks "progress" and judges arrival from status alone, as with a
    study that lacks it.

    Thread safety: one lock is held around each exchange (a request and its reply, and a goto
    with the question that follows it), so threads may share one Client and each gets its own
    replies. A wait holds the lock only for each question, not while it sleeps. With threads,
    use goto(target, wait=...): wait_for_position() follows the client's last goto, whichever
    thread sent it.
    """

    def __init__(self, port: int = DEFAULT_PORT, timeout: float = 3.0, *, chart_tz: Optional[tzinfo] = None,
                 poll_interval: float = DEFAULT_POLL_INTERVAL, use_progress: bool = True) -> None:
        self.port = port
        self.timeout = timeout
        self.chart_tz = chart_tz
        self.poll_interval = poll_interval
        self.use_progress = use_progress
        self._lock = threading.Lock()
        self._socket: Optional[socket.socket] = None
        self._received = b""
        # Counts connections made, so that a wait can tell that its goto's serial belongs to a
        # connection (and a study) that is gone.
        self._connection = 0
        self._has_progress: Optional[bool] = None
        self._watch: Optional[Watch] = None

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException], trace: Any) -> None:
        self.close()

    def close(self) -> None:
        """Closes the connection; the next request makes a new one."""
        with self._lock:
            self._drop()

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
        """The study's goto counters and status in one snapshot; CommandError from a study
        that predates the command."""
        return parse_progress(self._ask("progress"))

    def goto(self, target: TimeValue, wait: Optional[float] = None) -> Optional[datetime]:
        """Asks the study to move the chart's replay to `target` (see target_text for the values
        taken); refuses a bad target with ValueError before anything is sent.

        Without `wait` it returns None once the target is queued. With `wait` (seconds) it then
        waits for this goto's arrival and returns the position reached, which is the start of
        the bar the target falls in. A wait raises NotArrived when time runs out, TargetDropped
        when the study dropped the target, Superseded when a later goto replaced it."""
        text = target_text(target, self.chart_tz)
        with self._lock:
            watch = self._send_goto(text)
            self._watch = watch
        if wait is None:
            return None
        return self._wait(watch, wait)

    def wait_for_position(self, timeout: float) -> datetime:
        """After a goto, returns the position that goto reached; without one, the first position
        the chart shows. The position from before the goto never counts. Raises NotArrived (or
        TargetDropped, Superseded) as goto(wait=...) does; after a plain time-out a later call
        goes on waiting for the same goto."""
        with self._lock:
            watch = self._watch
        if watch is None:
            return self._wait(StatusWatch(None, False), timeout)
        return self._wait(watch, timeout)

    def _forget(self, watch: Watch) -> None:
        with self._lock:
            if self._watch is watch:
                self._watch = None

    def _wait(self, watch: Watch, timeout: float) -> datetime:
        deadline = time.monotonic() + timeout
        status: Optional[Status] = None
        while True:
            with self._lock:
                try:
                    if isinstance(watch, SerialWatch):
                        try:
                            reply = parse_progress(self._ask_locked("progress"))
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
                        status = parse_status(self._ask_locked("status"))
                        position = watch.check(status)
                except NotArrived:
                    # This goto can no longer arrive: a later wait must not wait for it again.
                    if self._watch is watch:
                        self._watch = None
                    raise
            if position is not None:
                self._forget(watch)
                return position
            if time.monotonic() >= deadline:
                raise timed_out(timeout, status)
            time.sleep(self.poll_interval)

    def _send_goto(self, text: str) -> Watch:
        request = "goto " + text
        for _ in range(3):
            if self._progress_known():
                self._ask_locked(request)
                connection = self._connection
                queued = parse_progress(self._ask_locked("progress")).queued
                # A reconnect between the two would give the serial of another study.
                if self._connection == connection:
                    return SerialWatch(queued, text, connection)
                continue
            before = parse_status(self._ask_locked("status"))
            self._ask_locked(request)
            return StatusWatch(target_fields(text), before.fields is not None)
        raise NoServer(f"127.0.0.1:{self.port} keeps closing the connection")

    def _progress_known(self) -> bool:
        """Whether this connection's study answers "progress"; asked once per connection."""
        if not self.use_progress:
            return False
        if self._has_progress is None:
            # A reconnect inside the question clears the flag first, so the answer is always
            # the current connection's.
            try:
                self._ask_locked("progress")
                self._has_progress = True
            except CommandError as error:
                if error.reply != UNKNOWN_PROGRESS:
                    raise
                self._has_progress = False
        return self._has_progress

    def _ask(self, request: str) -> str:
        with self._lock:
            return self._ask_locked(request)

    def _ask_locked(self, request: str) -> str:
        """Sends one request and returns the reply after "ok"; makes a broken connection again."""
        try:
            reply = self._exchange(request)
        except (ConnectionError, _Closed):
            self._drop()
            reply = self._exchange_again(request)
        return reply_text(reply, self.port)

    def _exchange_again(self, request: str) -> str:
        deadline = time.monotonic() + self.timeout
        pause = _FIRST_BACK_OFF
        while True:
            try:
                return self._exchange(request)
            except (NoReply, CommandError):
                raise
            except (NoServer, ConnectionError, _Closed) as error:
                self._drop()
                if time.monotonic() + pause > deadline:
                    raise NoServer(f"127.0.0.1:{self.port} closed the connection and nothing took it "
                                   f"again within {self.timeout} s: {error}") from None
                time.sleep(pause)
                pause = min(pause * 2, _LAST_BACK_OFF)

    def _exchange(self, request: str) -> str:
        if self._socket is None:
            self._connect()
        assert self._socket is not None
        log.debug("to %d: %s", self.port, request)
        self._socket.sendall(request.encode("utf-8") + b"\n")
        deadline = time.monotonic() + self.timeout
        while b"\n" not in self._received:
            left = deadline - time.monotonic()
            if left <= 0:
                self._drop()
                raise no_reply(self.port, self.timeout)
            self._socket.settimeout(left)
            try:
                chunk = self._socket.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                raise _Closed("closed before its reply")
            self._received += chunk
        line, self._received = self._received.split(b"\n", 1)
        reply = line.decode("latin-1")
        log.debug("from %d: %s", self.port, reply)
        return reply

    def _connect(self) -> None:
        try:
            self._socket = socket.create_connection(("127.0.0.1", self.port), timeout=self.timeout)
        except OSError as error:
            raise no_server(self.port, error) from None
        self._socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._received = b""
        self._connection += 1
        self._has_progress = None

    def _drop(self) -> None:
        if self._socket is not None:
            self._socket.close()
        self._socket = None
        self._received = b""
        self._has_progress = None
