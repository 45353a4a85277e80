"""The exceptions of corvane_link; every one derives from CorvaneError."""

from typing import TYPE_CHECKING, Any, Dict, Optional, Tuple, Type

if TYPE_CHECKING:
    from ._arrival import Arrival
    from .replies import Status

__all__ = ["CorvaneError", "BadArgument", "BadArgumentType", "BadTarget", "NoTimeZoneData", "NoServer", "NoReply",
           "CommandError", "UnknownCommand", "ProtocolError", "NotArrived", "TargetDropped", "Superseded", "NotExact"]

# Shown with every NoReply: by far the most common reason is a second client.
ONE_CLIENT_HINT = "the study serves one client at a time: is another connected?"


def _rebuilt(kind: "Type[CorvaneError]", args: Tuple[Any, ...], state: Dict[str, Any]) -> "CorvaneError":
    # Without __init__, whose arguments differ from class to class.
    error = kind.__new__(kind)
    error.args = args
    error.__dict__.update(state)
    return error


class CorvaneError(Exception):
    """Anything that went wrong talking to the study. Every one pickles with its attributes, so
    that it reaches the parent of a process pool's worker as it was raised. Its message is
    args[0]."""

    def __reduce__(self) -> Tuple[Any, ...]:
        return _rebuilt, (type(self), self.args, self.__dict__)


class BadArgument(CorvaneError, ValueError):
    """An argument with a value it may not have, such as port 0 or a wait of NaN seconds;
    nothing was sent."""


class BadArgumentType(CorvaneError, TypeError):
    """An argument of a type it may not have, such as a port given as text; nothing was sent."""


class BadTarget(BadArgument):
    """A goto target that names no time of the chart's calendar, that the study would drop,
    or that has a time zone while the chart's is not known; nothing was sent."""


class NoTimeZoneData(BadArgument):
    """A chart_tz named (such as "America/New_York") where Python has no time zone database, as
    on Windows: the tzdata package provides it."""


class NoServer(CorvaneError, ConnectionError):
    """Nothing answers on 127.0.0.1 at the port."""


class NoReply(NoServer, TimeoutError):
    """Connected, but no reply came in time: another client is being served, or another
    program holds the port. The client has reset the connection; the next call makes a new one.
    A TimeoutError too, for handlers of time-outs."""


class CommandError(CorvaneError):
    """The study answered "err ..."; `reply` holds the whole line."""

    def __init__(self, reply: str) -> None:
        super().__init__(reply)
        self.reply = reply


UNKNOWN_COMMAND_PREFIX = "err unknown command: "


class UnknownCommand(CommandError):
    """The study answered "err unknown command: ...": its library is older than the command,
    which `command` names (info came with 0.4.0, progress with 0.3.0)."""

    def __init__(self, reply: str) -> None:
        super().__init__(reply)
        self.command = reply[len(UNKNOWN_COMMAND_PREFIX):]
        self.args = (f"the study's library is older than the command {self.command!r}: {reply!r}",)


class ProtocolError(CorvaneError):
    """A reply that the study does not send: most likely another program holds the port."""


class NotArrived(CorvaneError, TimeoutError):
    """A wait for the position of a goto ended without it: it ran out of time (this class
    itself) or the goto can no longer arrive (the subclasses). `last_status` is the last status
    seen."""

    def __init__(self, message: str, last_status: "Optional[Status]") -> None:
        super().__init__(message)
        self.last_status = last_status


class TargetDropped(NotArrived):
    """The study took the goto's target and dropped it: the text did not have the form it
    reads. `target` is the text that was sent."""

    def __init__(self, message: str, last_status: "Optional[Status]", target: str) -> None:
        super().__init__(message, last_status)
        self.target = target


class Superseded(NotArrived):
    """Another goto (of this client or another) replaced or cut off this one before the chart
    arrived; `target` is the text of the one that was replaced."""

    def __init__(self, message: str, last_status: "Optional[Status]", target: str) -> None:
        super().__init__(message, last_status)
        self.target = target


class NotExact(CorvaneError):
    """A wait asked to be exact (arrive(..., exact=True), follow(..., exact=True)) ended on
    another bar than its target's own: a gap in the chart's data, a time before or past it, or a
    time inside a bar. The chart is there; `arrival` says where."""

    def __init__(self, message: str, arrival: "Arrival") -> None:
        super().__init__(message)
        self.arrival = arrival
