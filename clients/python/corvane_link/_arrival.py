"""When a goto has arrived: the decisions shared by Client and AsyncClient, without any I/O."""

from dataclasses import dataclass
from datetime import datetime
from typing import NamedTuple, Optional, Tuple

from .errors import NotArrived, Superseded, TargetDropped
from .replies import Progress, Status

UNKNOWN_PROGRESS = "err unknown command: progress"


class Arrival(NamedTuple):
    """Where a goto took the chart. `target` is the chart time the goto sent (to the second,
    after any chart_tz conversion), `position` the one the chart shows after the move (the
    start of a bar), and `exact` whether the two are the same second. A target inside a bar, or
    in a gap of the chart's data (the replay starts at the next bar there is), is not exact.
    Both are naive for a naive target; for one with a zone they are aware, in chart_tz (pandas
    Timestamps for a Timestamp), the moments the chart times name."""
    target: datetime
    position: datetime
    exact: bool


def arrival(target: datetime, position: datetime) -> Arrival:
    return Arrival(target, position, position == target)


def elsewhere(landed: Arrival) -> str:
    """What a landing on another bar than the target's own says."""
    if landed.position > landed.target:
        why = "the chart has no bar there (a gap in its data, or a time before its first bar) and shows the next one"
    else:
        why = "the time is inside the bar shown, or past the chart's last bar"
    return f"the chart shows {landed.position}, not {landed.target}: {why}"


def replaced_own(previous: object, progress: Progress, epoch: int, text: str) -> Optional[str]:
    """What to say when the goto to `text`, whose progress is `progress`, replaced the client's
    own goto `previous` (its watch, if any) before the chart got there; None when it did not."""
    if not isinstance(previous, SerialWatch) or previous.epoch != epoch or progress.settled >= previous.serial:
        return None
    return (f"the goto to {text!r} replaced this client's goto to {previous.target!r} before the chart got there, "
            "so the chart did not stop on it: a goto without wait does not wait for the chart. To step candle by "
            "candle use goto(t, wait=...), arrive or follow (said once per client)")


@dataclass
class SerialWatch:
    """A goto known by its serial, from the "progress" sent with it in one write: exact,
    whatever the chart showed before. `epoch` counts the connections lost before it: a serial
    is only good while the study that gave it is still there."""
    serial: int
    target: str
    epoch: int

    def check(self, progress: Progress) -> Optional[datetime]:
        """The position reached, None while the move goes on; raises once it cannot arrive."""
        status = progress.status
        if progress.queued < self.serial:
            raise NotArrived(f"the study lost the goto to {self.target!r} (it counts fewer gotos "
                             "than before: it restarted); send it again", status)
        if progress.settled < self.serial:
            return None
        if progress.settled > self.serial:
            raise Superseded(f"the goto to {self.target!r} was replaced by a later goto before the "
                             f"chart arrived; last status: {status.text}", status, self.target)
        if progress.outcome == "dropped":
            raise TargetDropped(f"the study dropped the goto to {self.target!r}: it does not have the "
                                f"form it reads; last status: {status.text}", status, self.target)
        if progress.outcome != "arrived":
            # A word of a newer study: the move has ended, and not as arrived.
            raise NotArrived(f"the goto to {self.target!r} ended as {progress.outcome!r}, a word this client does "
                             f"not know (the study is newer): not as arrived; last status: {status.text}", status)
        # Arrived, but the chart may have been moved on since (a later goto being carried out
        # shows no position): only a position shown under this very serial counts.
        return status.position


def lost_in_wait(port: int, reason: str) -> NotArrived:
    return NotArrived(f"127.0.0.1:{port} closed the connection during the wait and nothing took it again before "
                      f"the wait's end ({reason}): the study may have restarted and lost the goto; send it again",
                      None)


def lost_connection(watch: SerialWatch, status: Optional[Status]) -> NotArrived:
    return NotArrived(f"the connection to the study broke while waiting for the goto to "
                      f"{watch.target!r}: the study may have restarted and lost it; send it again",
                      status)


@dataclass
class StatusWatch:
    """A goto judged from status alone, for a study without "progress". Until the study's next
    call takes the target, status still shows the position from before, so a position counts
    only when the status before the goto had none, when a status without a position has come
    since, or when it is the target itself."""
    target: Optional[Tuple[int, ...]]
    old_may_show: bool

    def check(self, status: Status) -> Optional[datetime]:
        """The position taken as the new one, or None to go on waiting."""
        if status.fields is None:
            self.old_may_show = False
            return None
        if not self.old_may_show or status.fields == self.target:
            return status.position
        return None


def timed_out(timeout: Optional[float], status: Optional[Status]) -> NotArrived:
    text = status.text if status is not None else "none"
    return NotArrived(f"no new position within {timeout} s; last status: {text}", status)
