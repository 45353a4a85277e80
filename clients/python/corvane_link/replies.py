"""Reading the study's status, progress and info texts."""

import re
from dataclasses import dataclass, field
from datetime import datetime
from typing import Dict, Literal, Optional, Tuple, Union, get_args

from .errors import ProtocolError

__all__ = ["Status", "Progress", "Info", "OUTCOMES", "Outcome", "parse_status", "parse_progress", "parse_info"]

# The study writes the year with "%04d": a year before 1 shows as "-001" or "0000".
_STATUS = re.compile(r"time=(\?|(-?[0-9]+)-([0-9]+)-([0-9]+)T([0-9]+):([0-9]+):([0-9]+)) replay=(on|off)")
_COUNT = re.compile(r"[0-9]+")
_WORD = re.compile(r"[\x21-\x7e]+")
_PROGRESS_KEYS = ("queued", "settled", "outcome", "time", "replay")


@dataclass(frozen=True)
class Status:
    """The study's status: the replay's position (None while it shows none) and whether a
    replay is on the chart or being put there.

    `fields` holds the six numbers of the position as the study wrote them (None while it shows
    none). They are there even when `position` is None because no datetime holds them: a
    position before year 1, such as "time=0000-01-01T00:00:00 replay=on".

    `aware_position` is the position as an aware datetime in the chart's time zone, from a
    client with a chart_tz (None without one, and while no position is shown): the moment the
    naive `position` names there (see Client.status)."""
    position: Optional[datetime]
    replay: bool
    text: str
    fields: Optional[Tuple[int, int, int, int, int, int]] = field(default=None, compare=False)
    aware_position: Optional[datetime] = field(default=None, compare=False, repr=False)


# The outcome words of this release, in the order of their values: how the latest settled goto
# ended, "none" while none has. A newer study may send a word not here: a move that has ended,
# not as arrived.
KnownOutcome = Literal["none", "arrived", "dropped"]
OUTCOMES: Tuple[str, ...] = get_args(KnownOutcome)
Outcome = Union[KnownOutcome, str]


@dataclass(frozen=True)
class Progress:
    """One "progress" reply: a snapshot of the study's gotos and its status at that moment.

    `queued` is the serial of the latest goto the server stored (0 before any), `settled` the
    serial of the latest one whose move has ended (never goes back), `outcome` how it ended:
    "arrived", "dropped", or "none" while nothing has ended (OUTCOMES); a newer study may send
    another word, kept as it came, for a move that ended otherwise than arrived."""
    queued: int
    settled: int
    outcome: Outcome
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
    "queued=3 settled=2 outcome=arrived time=2024-01-05T10:30:00 replay=on".

    Fields this client does not know, which a newer study may add, are left out, wherever they
    stand; an outcome word it does not know is kept."""
    fields: Dict[str, str] = {}
    for item in text.split(" "):
        key, equals, value = item.partition("=")
        if not equals or not key:
            raise ProtocolError(f"not a progress text: {text!r}")
        if key in _PROGRESS_KEYS:
            if key in fields:
                raise ProtocolError(f"not a progress text: {text!r} (two {key})")
            fields[key] = value
    missing = [key for key in _PROGRESS_KEYS if key not in fields]
    if missing:
        raise ProtocolError(f"not a progress text: {text!r} (no {', '.join(missing)})")
    queued, settled, outcome = fields["queued"], fields["settled"], fields["outcome"]
    if _COUNT.fullmatch(queued) is None or _COUNT.fullmatch(settled) is None or _WORD.fullmatch(outcome) is None:
        raise ProtocolError(f"not a progress text: {text!r}")
    status = parse_status(f"time={fields['time']} replay={fields['replay']}")
    if int(settled) > int(queued) or (outcome == "none") != (int(settled) == 0):
        raise ProtocolError(f"a progress that does not add up: {text!r}")
    return Progress(int(queued), int(settled), outcome, status)


# A value of an info field: each byte outside 0x21..0x7E, and "%" itself, written as %XX.
_INFO_VALUE = re.compile(r"(?:[\x21-\x24\x26-\x7e]|%[0-9A-Fa-f]{2})*")
_INFO_NUMBER = re.compile(r"[0-9]+")
_INFO_KEYS = ("version", "process", "pid", "charts", "commands", "additions")


@dataclass(frozen=True)
class Info:
    """Who serves on the port, from the study's "info" reply (libraries from 0.4.0 on).

    `version` is the library's file version, `process` the file name of the program it is
    loaded in (such as "Platform_64.exe") and `pid` that process's id; `charts` the charts the
    study is on in that process (it belongs on one). `commands` are the command words it answers,
    `additions` what it has beyond the basic protocol: "progress", "progress-ms" (the held
    "progress MS"), "info". `fields` holds every field of the reply, decoded, those this client
    does not know included (one of those whose value it cannot decode is left out)."""
    version: str
    process: str
    pid: int
    charts: int
    commands: Tuple[str, ...]
    additions: Tuple[str, ...]
    fields: Dict[str, str] = field(default_factory=dict, compare=False, repr=False)


def _info_value(key: str, written: str, text: str) -> str:
    if _INFO_VALUE.fullmatch(written) is None:
        raise ProtocolError(f"not an info text: {text!r} (the value of {key})")
    raw = bytearray()
    at = 0
    while at < len(written):
        if written[at] == "%":
            raw.append(int(written[at + 1:at + 3], 16))
            at += 3
        else:
            raw.append(ord(written[at]))
            at += 1
    return raw.decode("utf-8", errors="replace")


def _info_number(key: str, value: str, text: str) -> int:
    if _INFO_NUMBER.fullmatch(value) is None or int(value) >= 1 << 32:
        raise ProtocolError(f"not an info text: {text!r} (the value of {key})")
    return int(value)


def _info_list(value: str) -> Tuple[str, ...]:
    return tuple(value.split(",")) if value else ()


def parse_info(text: str) -> Info:
    """Reads an info reply (after "ok "), such as "version=0.4.0 process=corvane-host.exe
    pid=4242 charts=1 commands=ping,hello,status,goto,power,progress,info
    additions=progress,progress-ms,info". Fields it does not know are kept in `fields` only."""
    fields: Dict[str, str] = {}
    for item in text.split(" "):
        key, equals, written = item.partition("=")
        if not equals:
            continue
        try:
            fields[key] = _info_value(key, written, text)
        except ProtocolError:
            if key in _INFO_KEYS:
                raise
    missing = [key for key in _INFO_KEYS if key not in fields]
    if missing:
        raise ProtocolError(f"not an info text: {text!r} (no {', '.join(missing)})")
    return Info(fields["version"], fields["process"], _info_number("pid", fields["pid"], text),
                _info_number("charts", fields["charts"], text), _info_list(fields["commands"]),
                _info_list(fields["additions"]), fields)
