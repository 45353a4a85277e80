"""Reading the study's status and progress texts."""

import re
from dataclasses import dataclass, field
from datetime import datetime
from typing import Optional, Tuple

from .errors import ProtocolError

__all__ = ["Status", "Progress", "parse_status", "parse_progress"]

# The study writes the year with "%04d": a year before 1 shows as "-001" or "0000".
_STATUS = re.compile(r"time=(\?|(-?[0-9]+)-([0-9]+)-([0-9]+)T([0-9]+):([0-9]+):([0-9]+)) replay=(on|off)")
_PROGRESS = re.compile(r"queued=([0-9]+) settled=([0-9]+) outcome=(arrived|dropped|none) (.*)", re.DOTALL)


@dataclass(frozen=True)
class Status:
    """The study's status: the replay's position (None while it shows none) and whether a
    replay is on the chart or being put there.

    `fields` holds the six numbers of the position as the study wrote them (None while it shows
    none). They are there even when `position` is None because no datetime holds them: a
    position before year 1, such as "time=0000-01-01T00:00:00 replay=on"."""
    position: Optional[datetime]
    replay: bool
    text: str
    fields: Optional[Tuple[int, int, int, int, int, int]] = field(default=None, compare=False)

    @property
    def shows_position(self) -> bool:
        """True when the study shows a position, whether or not a datetime can hold it."""
        return self.fields is not None


@dataclass(frozen=True)
class Progress:
    """One "progress" reply: a snapshot of the study's gotos and its status at that moment.

    `queued` is the serial of the latest goto the server stored (0 before any), `settled` the
    serial of the latest one whose move has ended (never goes back), `outcome` how it ended:
    "arrived", "dropped", or "none" while nothing has ended."""
    queued: int
    settled: int
    outcome: str
    status: Status


def parse_status(text: str) -> Status:
    """Reads a status text such as "time=2024-01-05T10:30:00 replay=on".

    Any position the study can write is read; one that no datetime holds gives position None
    with its `fields`. ProtocolError only for a text that the study does not send."""
    match = _STATUS.fullmatch(text)
    if match is None:
        raise ProtocolError(f"not a status text: {text!r}")
    replay = match.group(8) == "on"
    if match.group(1) == "?":
        return Status(None, replay, text)
    if not replay:
        raise ProtocolError(f"a position without a replay: {text!r}")
    fields: Tuple[int, int, int, int, int, int] = tuple(int(match.group(i)) for i in range(2, 8))  # type: ignore[assignment]
    try:
        position: Optional[datetime] = datetime(*fields)
    except ValueError:
        position = None
    return Status(position, replay, text, fields)


def parse_progress(text: str) -> Progress:
    """Reads a progress reply (after "ok "), such as
    "queued=3 settled=2 outcome=arrived time=2024-01-05T10:30:00 replay=on"."""
    match = _PROGRESS.fullmatch(text)
    if match is None:
        raise ProtocolError(f"not a progress text: {text!r}")
    queued, settled = int(match.group(1)), int(match.group(2))
    outcome = match.group(3)
    if settled > queued or (outcome == "none") != (settled == 0):
        raise ProtocolError(f"a progress that does not add up: {text!r}")
    return Progress(queued, settled, outcome, parse_status(match.group(4)))
