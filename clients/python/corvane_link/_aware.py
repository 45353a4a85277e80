"""Chart times given back as moments: the chart's clock has no zone, the caller's times may.

A chart time names one moment of the chart's zone, two in the hour repeated when its clocks go
back, and none in the hour they skip going forward. Only the zone's conversion from UTC
(`astimezone`) is relied on, so that any tzinfo (zoneinfo, pytz, dateutil, fixed) gives the
same moments.
"""

from datetime import datetime, timedelta, timezone, tzinfo
from typing import Any, List, Optional

from ._arrival import Arrival

__all__ = ["moment_of", "like", "aware_arrival"]

_DAY = timedelta(days=1)
_SECOND = timedelta(seconds=1)


def _offset_at(moment: datetime, zone: tzinfo) -> timedelta:
    offset = moment.astimezone(zone).utcoffset()
    assert offset is not None
    return offset


def moment_of(chart_time: datetime, zone: tzinfo, near: Optional[datetime] = None) -> datetime:
    """The moment (aware, in UTC) that the naive `chart_time` names in `zone`. In the repeated
    hour, of its two the one nearer `near` (an aware moment; without it the first). In the
    skipped hour, which names none, the moment the clocks jump: a bar that starts there starts,
    in the zone's time, when the clocks go on, and the order of chart times is kept."""
    as_utc = chart_time.replace(tzinfo=timezone.utc)
    try:
        offsets = {_offset_at(as_utc + shift, zone) for shift in (-_DAY, timedelta(0), _DAY)}
        candidates: List[datetime] = []
        for offset in offsets:
            moment = as_utc - offset
            if moment.astimezone(zone).replace(tzinfo=None) == chart_time:
                candidates.append(moment)
        if not candidates:
            return _jump(as_utc - max(offsets), as_utc - min(offsets), zone)
    except OverflowError:
        # Within a day of the first or last year a datetime holds: the chart time as it reads.
        return chart_time.replace(tzinfo=zone)
    if near is None or len(candidates) == 1:
        return min(candidates)
    reference = near
    return min(sorted(candidates), key=lambda moment: abs(moment - reference))


def _jump(before: datetime, after: datetime, zone: tzinfo) -> datetime:
    """The first moment of (before, after] whose offset is that of `after`: where the clocks
    jump, to the second."""
    offset = _offset_at(after, zone)
    while after - before > _SECOND:
        middle = before + (after - before) // 2 // _SECOND * _SECOND
        if _offset_at(middle, zone) == offset:
            after = middle
        else:
            before = middle
    return after


def like(value: object, moment: datetime, zone: tzinfo) -> datetime:
    """`moment` in `zone`, as a pandas Timestamp when `value` is one: pandas compares and looks
    up its own Timestamps by the moment, whereas Python's datetimes of two zones are never equal
    in a repeated hour, and an index is looked up without a warning."""
    if type(value).__module__.startswith("pandas.") and isinstance(value, datetime):
        timestamp: Any = type(value)
        try:
            moment = timestamp(moment.astimezone(timezone.utc))
        except (OverflowError, ValueError):
            pass  # outside the years a Timestamp holds (1677..2262): a datetime
    try:
        return moment.astimezone(zone)
    except OverflowError:  # within a day of the years a datetime holds
        return moment


def aware_arrival(arrival: Arrival, target: datetime, value: object, zone: tzinfo) -> Arrival:
    """`arrival` of the aware `target` (in `zone`) that `value` gave, its position the moment
    nearest it."""
    position = moment_of(arrival.position, zone, target)
    return Arrival(like(value, target, zone), like(value, position, zone), arrival.exact)
