"""A client of the Corvane Link study: steers a chart's replay from a Python backtest.

    from corvane_link import Client

    with Client() as chart:                     # 127.0.0.1:8767, the study's default Port
        chart.goto(datetime(2024, 1, 5, 10, 30))
        print(chart.wait_for_position(10))      # datetime(2024, 1, 5, 10, 30)

Standard library only. One connection is kept and reused; a connection that breaks is made
again once. Every read has a timeout.
"""

import re
import socket
import time
from dataclasses import dataclass
from datetime import datetime
from typing import Optional, Union

__all__ = [
    "Client", "Status", "CorvaneError", "NoServer", "NoReply", "CommandError", "ProtocolError",
    "NotArrived", "TARGET_FORM",
]

DEFAULT_PORT = 8767

# What the study reads from a goto target: "%d-%d-%dT%d:%d:%d"; text after it is ignored.
TARGET_FORM = "YYYY-MM-DDTHH:MM:SS"
_NUMBER = r"[ \t\n\v\f\r]*([+-]?[0-9]+)"
_TARGET = re.compile(_NUMBER + "-" + _NUMBER + "-" + _NUMBER + "T" + _NUMBER + ":" + _NUMBER + ":" + _NUMBER)
_INT32 = range(-2**31, 2**31)

_STATUS = re.compile(r"time=(\?|(-?[0-9]+)-([0-9]+)-([0-9]+)T([0-9]+):([0-9]+):([0-9]+)) replay=(on|off)")

# Short against the study's call interval, so that the brief status without a position that
# follows a goto is seen.
_WAIT_POLL_SECONDS = 0.005


class CorvaneError(Exception):
    """Anything that went wrong talking to the study."""


class NoServer(CorvaneError):
    """Nothing answers on 127.0.0.1 at the port."""


class NoReply(NoServer):
    """Connected, but no reply came in time: another client is being served, or another
    program holds the port."""


class CommandError(CorvaneError):
    """The study answered "err ..."; `reply` holds the whole line."""

    def __init__(self, reply: str):
        super().__init__(reply)
        self.reply = reply


class ProtocolError(CorvaneError):
    """A reply that the study does not send: most likely another program holds the port."""


class NotArrived(CorvaneError):
    """wait_for_position ran out of time; `last_status` is the last status seen."""

    def __init__(self, message: str, last_status: "Status"):
        super().__init__(message)
        self.last_status = last_status


@dataclass(frozen=True)
class Status:
    """The study's status: the replay's position (None while it shows none) and whether a
    replay is on the chart or being put there."""
    position: Optional[datetime]
    replay: bool
    text: str


def parse_status(text: str) -> Status:
    """Reads a status text such as "time=2024-01-05T10:30:00 replay=on"."""
    match = _STATUS.fullmatch(text)
    if match is None:
        raise ProtocolError(f"not a status text: {text!r}")
    replay = match.group(8) == "on"
    if match.group(1) == "?":
        return Status(None, replay, text)
    if not replay:
        raise ProtocolError(f"a position without a replay: {text!r}")
    fields = [int(match.group(i)) for i in range(2, 8)]
    try:
        return Status(datetime(*fields), replay, text)
    except ValueError as error:
        raise ProtocolError(f"position outside what datetime holds: {text!r}") from error


def target_text(target: Union[datetime, str]) -> str:
    """The goto argument for `target`; ValueError for one that the study would drop."""
    if isinstance(target, datetime):
        if target.utcoffset() is not None:
            raise ValueError("the study has no time zone: pass a naive datetime in the chart's time")
        return (f"{target.year:04d}-{target.month:02d}-{target.day:02d}"
                f"T{target.hour:02d}:{target.minute:02d}:{target.second:02d}")
    if "\n" in target:
        raise ValueError("a target must not hold a line end")
    match = _TARGET.match(target)
    if match is None or any(int(number) not in _INT32 for number in match.groups()):
        raise ValueError(f"the study would drop {target!r}: it reads {TARGET_FORM}, six whole numbers "
                         "that fit in 32 bits, as in 2024-01-05T10:30:00")
    return target


def _target_fields(text: str):
    return tuple(int(number) for number in _TARGET.match(text).groups())


class Client:
    """One connection to the study on 127.0.0.1:`port`; `timeout` bounds every connect and read."""

    def __init__(self, port: int = DEFAULT_PORT, timeout: float = 3.0):
        self.port = port
        self.timeout = timeout
        self._socket: Optional[socket.socket] = None
        self._received = b""
        # Set by goto, so that wait_for_position does not take the position from before it.
        self._arrival: Optional[tuple] = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self) -> None:
        if self._socket is not None:
            self._socket.close()
        self._socket = None
        self._received = b""

    def ping(self) -> str:
        """"pong" when the study is there."""
        return self._ask("ping")

    def hello(self) -> dict:
        """The study's fields, e.g. {"name": "SierraChart", "v": "1", "caps": "goto,power"}."""
        return dict(field.split("=", 1) for field in self._ask("hello").split() if "=" in field)

    def status(self) -> Status:
        return parse_status(self._ask("status"))

    def goto(self, target: Union[datetime, str]) -> None:
        """Asks the study to move the chart's replay to `target`; returns once it is queued."""
        text = target_text(target)
        before = self.status()
        self._ask("goto " + text)
        self._arrival = (_target_fields(text), before.position is not None)

    def wait_for_position(self, timeout: float) -> datetime:
        """Polls status until the chart shows a position, and returns it. After a goto, only the
        new position counts: the one from before can show until the study's next call."""
        deadline = time.monotonic() + timeout
        target, old_may_show = self._arrival if self._arrival is not None else (None, False)
        while True:
            status = self.status()
            if status.position is None:
                old_may_show = False
            elif not old_may_show or _fields_of(status.position) == target:
                self._arrival = None
                return status.position
            if time.monotonic() >= deadline:
                self._arrival = (target, old_may_show) if self._arrival is not None else None
                raise NotArrived(f"no new position within {timeout} s; last status: {status.text}", status)
            time.sleep(_WAIT_POLL_SECONDS)

    def _ask(self, request: str) -> str:
        """Sends one request and returns the reply after "ok" (and its blank)."""
        try:
            reply = self._exchange(request)
        except (ConnectionError, _Closed):
            self.close()
            try:
                reply = self._exchange(request)
            except (ConnectionError, _Closed) as error:
                self.close()
                raise NoServer(f"127.0.0.1:{self.port} closed the connection: {error}") from None
        if reply == "ok" or reply.startswith("ok "):
            return reply[3:]
        if reply.startswith("err "):
            raise CommandError(reply)
        raise ProtocolError(f"unexpected reply from 127.0.0.1:{self.port}: {reply!r}")

    def _exchange(self, request: str) -> str:
        if self._socket is None:
            self._connect()
        self._socket.sendall(request.encode("latin-1") + b"\n")
        deadline = time.monotonic() + self.timeout
        while b"\n" not in self._received:
            left = deadline - time.monotonic()
            if left <= 0:
                self.close()
                raise NoReply(f"no reply from 127.0.0.1:{self.port} within {self.timeout} s")
            self._socket.settimeout(left)
            try:
                chunk = self._socket.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                raise _Closed("no reply")
            self._received += chunk
        line, self._received = self._received.split(b"\n", 1)
        return line.decode("latin-1")

    def _connect(self) -> None:
        try:
            self._socket = socket.create_connection(("127.0.0.1", self.port), timeout=self.timeout)
        except OSError as error:
            raise NoServer(f"no server on 127.0.0.1:{self.port} (is the study on a chart, and is its "
                           f"Port {self.port}?): {error}") from None
        self._socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._received = b""


def _fields_of(position: datetime) -> tuple:
    return (position.year, position.month, position.day, position.hour, position.minute, position.second)


class _Closed(Exception):
    """The server closed the connection before its reply."""
