"""The clients' arguments, checked where they are given."""

import math
import numbers
import os
from datetime import tzinfo
from typing import Optional

__all__ = ["DEFAULT_PORT", "PORT_VARIABLE", "port_number", "seconds", "chart_zone", "flag"]

DEFAULT_PORT = 8767
PORT_VARIABLE = "CORVANE_PORT"


def port_number(value: Optional[int]) -> int:
    """`value`, or without it CORVANE_PORT (when set and not empty), else 8767."""
    if value is None:
        text = os.environ.get(PORT_VARIABLE, "")
        if text == "":
            return DEFAULT_PORT
        if not (text.isascii() and text.isdigit() and 1 <= int(text) <= 65535):
            raise ValueError(f"bad value for {PORT_VARIABLE}: {text!r} (a port is 1 to 65535)")
        return int(text)
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"port is a whole number 1 to 65535, not {type(value).__name__}")
    if not 1 <= value <= 65535:
        raise ValueError(f"port {value} is outside 1 to 65535")
    return value


def seconds(value: Optional[float], name: str, *, no_limit: bool, zero: bool = True) -> Optional[float]:
    """`value` as seconds: a finite real number >= 0 (above 0 unless `zero`); None only where
    `no_limit` lets it mean no limit."""
    if value is None:
        if no_limit:
            return None
        raise TypeError(f"{name} is a number of seconds, not None")
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} is a number of seconds, not {type(value).__name__}")
    number = float(value)
    if math.isnan(number) or math.isinf(number):
        raise ValueError(f"{name} is a finite number of seconds, not {value!r}"
                         + (" (None means no limit)" if no_limit else ""))
    if number < 0 or (number == 0 and not zero):
        least = "0 or more" if zero else "more than 0"
        raise ValueError(f"{name} is {least} seconds, not {value!r}")
    return number


def chart_zone(value: Optional[tzinfo]) -> Optional[tzinfo]:
    if value is not None and not isinstance(value, tzinfo):
        raise TypeError(f"chart_tz is a tzinfo such as zoneinfo.ZoneInfo({value!r}), not "
                        f"{type(value).__name__}" if isinstance(value, str) else
                        f"chart_tz is a tzinfo (or None), not {type(value).__name__}")
    return value


def flag(value: bool, name: str) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} is True or False, not {type(value).__name__}")
    return value
