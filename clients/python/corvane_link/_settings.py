"""What both clients are made with: checked where it is given, and read back as properties."""

import logging
import time
from datetime import datetime, tzinfo
from typing import List, Optional, Union

from . import _same_process as same_process
from ._arrival import Arrival
from ._checks import chart_zone, flag, port_number, seconds
from ._core import LEAST_POLL_INTERVAL, Link, Session, Steps
from .errors import BadArgument
from .times import ChartTarget, TimeValue, chart_target

log = logging.getLogger("corvane_link")


class Settings:
    """The port, time-out, chart time zone and waiting rules of one client."""

    def __init__(self, port: Optional[int], timeout: Optional[float], chart_tz: Union[tzinfo, str, None],
                 poll_interval: float, use_progress: bool, restart_grace: Optional[float]) -> None:
        interval = seconds(poll_interval, "poll_interval", no_limit=False)
        assert interval is not None
        if interval < LEAST_POLL_INTERVAL:
            raise BadArgument(f"poll_interval is at least {LEAST_POLL_INTERVAL} seconds, not {poll_interval!r}")
        self._session = Session(port_number(port), seconds(timeout, "timeout", no_limit=True, zero=False),
                                interval, flag(use_progress, "use_progress"),
                                seconds(restart_grace, "restart_grace", no_limit=True))
        self._chart_tz = chart_zone(chart_tz)
        self._told_repeat = False
        self._link = Link(self._session.port, self._session.timeout)
        self.made_at = same_process.made_at()
        same_process.join(self)

    def __repr__(self) -> str:
        state = "connected" if self._connected else "not connected"
        return (f"<{type(self).__name__} 127.0.0.1:{self.port} timeout={self.timeout} chart_tz={self._chart_tz!r} "
                f"{state}>")

    @property
    def _connected(self) -> bool:
        raise NotImplementedError

    # What the other clients of this process call, from any thread (_same_process.Neighbour).

    def let_go_if_idle(self) -> None:
        """Closes the connection now unless a call of this client is under way; another client
        of this process calls it before it connects to the same port."""
        raise NotImplementedError

    def holding(self) -> Optional[str]:
        """None when this client holds no connection; else how it holds one ("in a call",
        "between calls"), for the message of another client of this process whose reply does
        not come."""
        raise NotImplementedError

    def _holders(self) -> List[str]:
        return same_process.holders(self)

    @property
    def port(self) -> int:
        """The study's Port."""
        return self._session.port

    @property
    def timeout(self) -> Optional[float]:
        """Seconds allowed for a connect or a reply; None: no limit."""
        return self._session.timeout

    @property
    def restart_grace(self) -> Optional[float]:
        """Seconds that connects may be refused after a connection broke before the study counts
        as gone (NoServer); None: to the end of the wait, or of the timeout."""
        return self._session.restart_grace

    @property
    def chart_tz(self) -> Optional[tzinfo]:
        """The chart's time zone, for targets that have one."""
        return self._chart_tz

    def _target(self, target: TimeValue) -> ChartTarget:
        sent = chart_target(target, self._chart_tz)
        if sent.repeated and not self._told_repeat:
            self._told_repeat = True
            log.warning("%r falls in the hour that %s repeats when its clocks go back: the chart time %s exists "
                        "twice, so two different moments go to one position (said once per client)",
                        target, self._chart_tz, sent.text)
        return sent

    # The calls' steps, each checking its arguments before anything is sent.

    def _goto_steps(self, target: TimeValue) -> "Steps[Optional[datetime]]":
        return self._session.goto(self._target(target).text, None, time.monotonic())

    def _arrive_steps(self, target: TimeValue, wait: float) -> "Steps[Arrival]":
        sent = self._target(target)
        limit = seconds(wait, "wait", no_limit=False)
        assert limit is not None
        return self._session.arrive(sent, limit, time.monotonic())

    def _wait_steps(self, timeout: Optional[float]) -> "Steps[datetime]":
        return self._session.wait_for_position(seconds(timeout, "timeout", no_limit=True), time.monotonic())
