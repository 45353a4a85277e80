"""The clients' arguments, checked where they are given."""

import logging
import math
import numbers
import os
import threading
import zoneinfo
from datetime import datetime, timezone, tzinfo
from typing import Optional, Set, Union

from .errors import BadArgument, BadArgumentType, NoTimeZoneData

__all__ = ["DEFAULT_PORT", "PORT_VARIABLE", "port_number", "seconds", "chart_zone", "flag"]

log = logging.getLogger("corvane_link")

DEFAULT_PORT = 8767
PORT_VARIABLE = "CORVANE_PORT"


def port_number(value: Optional[int]) -> int:
    """`value`, or without it CORVANE_PORT (when set and not empty), else 8767."""
    if value is None:
        text = os.environ.get(PORT_VARIABLE, "")
        if text == "":
            return DEFAULT_PORT
        if not (text.isascii() and text.isdigit() and 1 <= int(text) <= 65535):
            raise BadArgument(f"bad value for {PORT_VARIABLE}: {text!r} (a port is 1 to 65535)")
        return int(text)
    if isinstance(value, bool) or not isinstance(value, int):
        raise BadArgumentType(f"port is a whole number 1 to 65535, not {type(value).__name__}")
    if not 1 <= value <= 65535:
        raise BadArgument(f"port {value} is outside 1 to 65535")
    return value


def seconds(value: Optional[float], name: str, *, no_limit: bool, zero: bool = True) -> Optional[float]:
    """`value` as seconds: a finite real number >= 0 (above 0 unless `zero`); None only where
    `no_limit` lets it mean no limit."""
    if value is None:
        if no_limit:
            return None
        raise BadArgumentType(f"{name} is a number of seconds, not None")
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise BadArgumentType(f"{name} is a number of seconds, not {type(value).__name__}")
    number = float(value)
    if math.isnan(number) or math.isinf(number):
        raise BadArgument(f"{name} is a finite number of seconds, not {value!r}"
                         + (" (None means no limit)" if no_limit else ""))
    if number < 0 or (number == 0 and not zero):
        least = "0 or more" if zero else "more than 0"
        raise BadArgument(f"{name} is {least} seconds, not {value!r}")
    return number


# Where Python finds no zone database of the system (Windows), the tzdata package is it.
TZDATA_HINT = "install the tzdata package: pip install tzdata, or the tzdata wheel in the kit's python folder"


# US zone abbreviations, and the zone of a place that keeps that time. EST, MST and HST are zones
# too, but of a fixed offset: with summer time their places' clocks move and they do not. The
# others name no zone at all.
_ABBREVIATIONS = {
    "EST": "'America/New_York'", "EDT": "'America/New_York'", "CST": "'America/Chicago'",
    "CDT": "'America/Chicago'", "MST": "'America/Denver' ('America/Phoenix' in Arizona, which keeps no summer time)",
    "MDT": "'America/Denver'", "PST": "'America/Los_Angeles'", "PDT": "'America/Los_Angeles'",
    "HST": "'Pacific/Honolulu'",
}

_questioned: Set[str] = set()
_questioned_lock = threading.Lock()


def chart_zone(value: Union[tzinfo, str, None]) -> Optional[tzinfo]:
    """`value` as a tzinfo; an IANA zone name is looked up ("UTC" needs no zone database)."""
    if isinstance(value, str):
        zone = named_zone(value)
        _question_fixed(value, zone)
        return zone
    if value is not None and not isinstance(value, tzinfo):
        raise BadArgumentType(f"chart_tz is a tzinfo or an IANA zone name such as 'America/New_York' (or None), "
                              f"not {type(value).__name__}")
    if isinstance(value, zoneinfo.ZoneInfo) and value.key is not None:
        _question_fixed(value.key, value)
    return value


def _question_fixed(name: str, zone: tzinfo) -> None:
    """A warning, once a process for each name, for an abbreviation that is a fixed offset."""
    place = _ABBREVIATIONS.get(name)
    january, july = (zone.utcoffset(datetime(2024, month, 1)) for month in (1, 7))
    if place is None or january != july or january is None:
        return
    with _questioned_lock:
        if name in _questioned:
            return
        _questioned.add(name)
    hours = -january.total_seconds() / 3600
    log.warning("chart_tz %r is a fixed offset, UTC%s all year, which keeps no summer time: it is the chart's time "
                "only where clocks never change. Give the zone of the chart's exchange by its place, such as %s; "
                "a fixed offset on purpose is 'Etc/GMT%+d' (said once)", name, _offset_text(january.total_seconds()),
                place, hours)


def _offset_text(seconds: float) -> str:
    minutes = int(abs(seconds)) // 60
    return f"{'-' if seconds < 0 else '+'}{minutes // 60:02d}:{minutes % 60:02d}"


def named_zone(name: str) -> tzinfo:
    if name == "UTC":
        return timezone.utc
    try:
        return zoneinfo.ZoneInfo(name)
    except zoneinfo.ZoneInfoNotFoundError:
        if _has_zone_data():
            place = _ABBREVIATIONS.get(name)
            raise BadArgument(f"chart_tz {name!r} is no time zone that Python knows: give an IANA name such as "
                              + (f"{place}, the zone of a place that keeps {name}" if place else "'America/New_York'")
                              ) from None
        raise NoTimeZoneData(f"chart_tz {name!r}: this Python has no time zone database (Windows has none); "
                             f"{TZDATA_HINT}") from None
    except ValueError as error:  # not a zone key at all, such as an absolute path
        raise BadArgument(f"chart_tz {name!r} is no IANA zone name: {error}") from None


def _has_zone_data() -> bool:
    try:
        zoneinfo.ZoneInfo("Etc/UTC")
    except Exception:  # not found, or a database that cannot be read
        return False
    return True


def flag(value: bool, name: str) -> bool:
    if not isinstance(value, bool):
        raise BadArgumentType(f"{name} is True or False, not {type(value).__name__}")
    return value
