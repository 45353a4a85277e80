"""A client of the Corvane Link study: steers a chart's replay from a Python backtest.

    from datetime import datetime
    from corvane_link import Client

    with Client() as chart:                     # 127.0.0.1:8767, the study's default Port
        print(chart.goto(datetime(2024, 1, 5, 10, 30), wait=10))   # 2024-01-05 10:30:00

Standard library only. `Client` blocks and may be shared between threads; `AsyncClient` has the
same methods as coroutines. The "corvane_link" logger (with a NullHandler) says at INFO when a
client first connects and when a connection is lost and made again, and at DEBUG each request
and its reply; at WARNING the first wait of a client that lands on another bar than its
target's own.
"""

import logging

from ._version import __version__
from .aio import AsyncClient
from ._checks import DEFAULT_PORT
from .client import DEFAULT_POLL_INTERVAL, Client
from ._arrival import Arrival
from ._follow import AsyncFollowing, Following
from .errors import (BadArgument, BadArgumentType, BadTarget, CommandError, CorvaneError, NoReply, NoServer,
                     NoTimeZoneData, NotArrived, NotExact, ProtocolError, Superseded, TargetDropped,
                     UnknownCommand)
from .replies import Info, Progress, Status, parse_info, parse_progress, parse_status
from .times import TARGET_FORM, TimeValue, read_target, target_text

logging.getLogger("corvane_link").addHandler(logging.NullHandler())

__all__ = [
    "__version__", "Client", "AsyncClient", "DEFAULT_PORT", "DEFAULT_POLL_INTERVAL",
    "Arrival", "Following", "AsyncFollowing", "Status", "Progress", "Info", "parse_status", "parse_progress",
    "parse_info", "target_text",
    "read_target",
    "TARGET_FORM", "TimeValue", "CorvaneError", "BadArgument", "BadArgumentType", "BadTarget", "NoTimeZoneData",
    "NoServer", "NoReply", "CommandError", "UnknownCommand",
    "ProtocolError", "NotArrived", "TargetDropped", "Superseded", "NotExact",
]
