"""Goto targets: how the study reads one, and turning Python time values into one it reads.

Two layers. `read_target` is the study's own reader, byte for byte in meaning: how many of the
six numbers of "%d-%d-%dT%d:%d:%d" it reads. `target_text` sits on top: it takes a time value
(datetime, date, ISO text, pandas.Timestamp, numpy.datetime64), refuses what names no time of
the chart's calendar, and gives the text that a goto sends.
"""

import re
from datetime import date, datetime, timedelta, timezone, tzinfo
from typing import Any, List, NamedTuple, Optional, Protocol, Tuple, Union

from ._checks import chart_zone
from .errors import BadArgumentType, BadTarget

__all__ = ["TARGET_FORM", "TimeValue", "read_target", "target_text", "target_fields", "ChartTarget", "chart_target"]

# What the study reads from a goto target; text after it is ignored by the study.
TARGET_FORM = "YYYY-MM-DDTHH:MM:SS"



class Datetime64(Protocol):
    """What the checker takes for a numpy.datetime64 (a value with a dtype) without numpy; at
    run time the type itself is checked."""

    @property
    def dtype(self) -> object: ...


# Anything goto accepts; pandas.Timestamp is a datetime.
TimeValue = Union[datetime, date, str, Datetime64]

Fields = Tuple[int, int, int, int, int, int]

_SPACE = " \t\n\v\f\r"
_DIGITS = "0123456789"
_SEPARATORS = "--T::"
_INT32_LIMIT = 2**31

# What may follow the six numbers of the study's form: a fraction, then an offset.
_TAIL = re.compile(r"(?:[.,][0-9]+)?(?P<offset>[Zz]|[+-][0-9]{2}(?::?[0-9]{2})?)?[ \t]*")
# ISO texts that the study does not read as they are: a blank between date and time, no seconds,
# no time at all. [0-9] and not \d: \d would take other scripts' digits.
_ISO = re.compile(r"(?P<y>[0-9]{4,9})-(?P<mo>[0-9]{2})-(?P<d>[0-9]{2})"
                  r"(?:[T ](?P<h>[0-9]{2}):(?P<mi>[0-9]{2})(?::(?P<s>[0-9]{2})(?:[.,][0-9]+)?)?)?"
                  r"(?P<offset>[Zz]|[+-][0-9]{2}(?::?[0-9]{2})?)?")

_FIELD_NAMES = ("year", "month", "day", "hour", "minute", "second")


def _read_number(text: str, at: int) -> Tuple[Optional[int], int]:
    i = at
    while i < len(text) and text[i] in _SPACE:
        i += 1
    negative = False
    if i < len(text) and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    start = i
    while i < len(text) and text[i] in _DIGITS:
        i += 1
    if i == start:
        return None, at
    magnitude = int(text[start:i])
    if magnitude > _INT32_LIMIT or (magnitude == _INT32_LIMIT and not negative):
        return None, at
    return (-magnitude if negative else magnitude), i


def read_target(text: str) -> Tuple[int, Tuple[int, ...]]:
    """Reads `text` as the study does, with "%d-%d-%dT%d:%d:%d" (each number after optional
    white space and a sign, fitting in 32 bits; reading stops at the first mismatch). Returns
    how many numbers were read and those numbers; the study takes a target only when all six
    are read."""
    numbers, _ = _read_prefix(text)
    return len(numbers), tuple(numbers)


def _read_prefix(text: str) -> Tuple[List[int], int]:
    numbers: List[int] = []
    at = 0
    for index in range(6):
        if index > 0:
            if at >= len(text) or text[at] != _SEPARATORS[index - 1]:
                break
            at += 1
        number, at = _read_number(text, at)
        if number is None:
            break
        numbers.append(number)
    return numbers, at


def target_fields(text: str) -> Optional[Fields]:
    """The six numbers that the study reads from `text`, or None when it would drop it."""
    count, numbers = read_target(text)
    return numbers if count == 6 else None  # type: ignore[return-value]


def _days_in_month(year: int, month: int) -> int:
    if month == 2:
        return 29 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 28
    return 30 if month in (4, 6, 9, 11) else 31


def _check_calendar(fields: Fields, shown: str) -> None:
    """BadTarget naming the first field that makes no time a chart can have."""
    year, month, day, hour, minute, second = fields
    if year < 1:
        raise BadTarget(f"year {year} in {shown!r} is before year 1: no chart has data there")
    if year > 9999:
        raise BadTarget(f"year {year} in {shown!r} is past 9999, the last year a datetime holds")
    if not 1 <= month <= 12:
        raise BadTarget(f"month {month} in {shown!r} does not exist (1..12)")
    if not 1 <= day <= _days_in_month(year, month):
        raise BadTarget(f"day {day} in {shown!r} does not exist in {year:04d}-{month:02d} "
                         f"(1..{_days_in_month(year, month)})")
    for name, value, top in (("hour", hour, 23), ("minute", minute, 59), ("second", second, 59)):
        if not 0 <= value <= top:
            raise BadTarget(f"{name} {value} in {shown!r} does not exist (0..{top})")


def _offset(text: str) -> tzinfo:
    if text in ("Z", "z"):
        return timezone.utc
    sign = -1 if text[0] == "-" else 1
    digits = text[1:].replace(":", "")
    minutes = int(digits[:2]) * 60 + (int(digits[2:]) if len(digits) > 2 else 0)
    return timezone(sign * timedelta(minutes=minutes))


def _text(fields: Fields) -> str:
    return "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}".format(*fields)


class ChartTarget(NamedTuple):
    """A target as sent: its text, the chart time it names (to the second), whether that time
    was converted from another zone into an hour the chart's zone repeats, and for a value with
    a zone the moment it names (to the second, in the chart's zone), None for a naive one."""
    text: str
    time: datetime
    repeated: bool
    moment: Optional[datetime] = None


def _in_chart_zone(moment: datetime, chart_tz: Optional[tzinfo], shown: str) -> Optional[datetime]:
    """An aware `moment` in the chart's zone, None for a naive one."""
    if moment.utcoffset() is None:
        return None
    if chart_tz is None:
        raise BadTarget(f"{shown} has a time zone and the chart's is not known: give the client "
                        "the chart's time zone (Client(chart_tz=\"America/New_York\"), a zone name or a "
                        "tzinfo) or pass a naive value in the chart's own time")
    try:
        local = moment.astimezone(chart_tz)
    except (OverflowError, ValueError) as error:
        raise BadTarget(f"{shown} falls outside the years 1..9999 in the chart's time zone") from error
    return local.replace(microsecond=0)


def _fields_of(moment: datetime) -> Fields:
    return (moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second)


def _converted(moment: datetime, chart_tz: Optional[tzinfo], shown: str) -> ChartTarget:
    local = _in_chart_zone(moment, chart_tz, shown)
    if local is None:
        naive = moment.replace(microsecond=0)
        return ChartTarget(_text(_fields_of(naive)), naive, False)
    repeated = local.replace(fold=1 - local.fold).utcoffset() != local.utcoffset()
    chart_time = local.replace(tzinfo=None)
    return ChartTarget(_text(_fields_of(chart_time)), chart_time, repeated, local)


def _from_text(text: str, chart_tz: Optional[tzinfo]) -> ChartTarget:
    if "\n" in text:
        raise BadTarget("a target must not hold a line end")
    numbers, end = _read_prefix(text)
    if len(numbers) == 6:
        tail = _TAIL.fullmatch(text, end)
        if tail is None:
            raise BadTarget(f"{text!r} has {text[end:]!r} after the time; the study would ignore it, "
                            "so it is refused: pass the time alone, as in 2024-01-05T10:30:00")
        fields: Fields = tuple(numbers)  # type: ignore[assignment]
        _check_calendar(fields, text)
        if tail.group("offset") is None:
            return ChartTarget(text, datetime(*fields), False)
        return _converted(datetime(*fields, tzinfo=_offset(tail.group("offset"))), chart_tz, repr(text))
    iso = _ISO.fullmatch(text)
    if iso is None:
        raise BadTarget(f"the study would drop {text!r}: it reads {TARGET_FORM}, six whole numbers "
                        "that fit in 32 bits, as in 2024-01-05T10:30:00 (ISO text with a blank "
                        "between date and time is taken too)")
    fields = tuple(int(iso.group(name) or 0) for name in ("y", "mo", "d", "h", "mi", "s"))  # type: ignore[assignment]
    _check_calendar(fields, text)
    moment = datetime(*fields)
    if iso.group("offset") is not None:
        moment = moment.replace(tzinfo=_offset(iso.group("offset")))
    return _converted(moment, chart_tz, repr(text))


def _from_numpy(value: Any) -> datetime:
    # Casting on the value itself keeps numpy unimported here.
    seconds = value.astype("datetime64[s]").astype(object)
    if seconds is None:
        raise BadTarget("numpy.datetime64('NaT') is no time")
    if not isinstance(seconds, datetime):
        raise BadTarget(f"{value!r} is outside the years 1..9999")
    return seconds


def chart_target(target: TimeValue, chart_tz: Optional[tzinfo] = None) -> ChartTarget:
    """`target` as a goto sends it; see target_text, which also takes a zone name."""
    if isinstance(target, str):
        return _from_text(target, chart_tz)
    if type(target).__name__ == "NaTType":
        raise BadTarget("pandas.NaT is no time")
    if type(target).__module__ == "numpy" and type(target).__name__ == "datetime64":
        if chart_tz is not None:
            raise BadTarget(f"{target!r} has no time zone, and one from the .values of a DatetimeIndex with "
                            "a zone holds UTC: with chart_tz set, pass the index's own Timestamps "
                            "(idx[i], for t in idx, or chart.follow(idx)), not idx.values[i]")
        target = _from_numpy(target)
    if isinstance(target, datetime):
        # The offset of the value itself, not its tzinfo: pytz zones (pandas) give a wrong
        # offset when put on another datetime.
        offset = target.utcoffset()
        moment = datetime(target.year, target.month, target.day, target.hour, target.minute,
                          target.second, tzinfo=None if offset is None else timezone(offset))
        return _converted(moment, chart_tz, repr(target))
    if isinstance(target, date):
        midnight = datetime(target.year, target.month, target.day)
        return ChartTarget(_text(_fields_of(midnight)), midnight, False)
    raise BadArgumentType(f"a goto target is a datetime, date, text, pandas.Timestamp or numpy.datetime64, "
                          f"not {type(target).__name__}")


def target_text(target: TimeValue, chart_tz: Union[tzinfo, str, None] = None) -> str:
    """The goto argument for `target`, or BadTarget, a ValueError (BadArgumentType, a
    TypeError, for a type it does not take).

    `target` is a datetime (pandas.Timestamp included), a date (its midnight), a
    numpy.datetime64, or a text: the study's own form ("2024-01-05T10:30:00", sent as it is,
    a fraction after it allowed) or ISO text with "T" or a blank between date and time
    ("2024-01-05 10:30", "2024-01-05"). Sub-second parts are cut. A value with a time zone
    (an aware datetime, a text ending in "Z" or "+05:00") is converted to `chart_tz` (a tzinfo
    or a zone name, as Client takes), and refused when `chart_tz` is None. A numpy.datetime64
    has no zone and is chart time; with `chart_tz` it is refused, since one taken from an index
    with a zone holds UTC. Times that do not exist (month 13, 2023-02-29) and years outside
    1..9999 are refused with the field named.
    """
    return chart_target(target, chart_zone(chart_tz)).text
