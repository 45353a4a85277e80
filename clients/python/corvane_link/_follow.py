"""Stepping the chart through a backtest's times: what Client.follow and AsyncClient.follow give."""

import logging
from collections.abc import Iterable, Sized
from typing import AsyncIterator, Awaitable, Iterator, Optional, Protocol

from ._arrival import Arrival
from ._checks import flag, seconds
from .errors import BadArgumentType, CorvaneError
from .times import TimeValue

__all__ = ["Following", "AsyncFollowing"]

log = logging.getLogger("corvane_link")


class Arrive(Protocol):
    def __call__(self, target: TimeValue, wait: float, *, exact: bool) -> Arrival: ...


class AsyncArrive(Protocol):
    def __call__(self, target: TimeValue, wait: float, *, exact: bool) -> Awaitable[Arrival]: ...


class _Times:
    """The times to follow, the wait for each and whether each must be exact, checked where
    follow is called; what came of them so far."""

    def __init__(self, times: "Iterable[TimeValue]", wait: float, exact: bool) -> None:
        # A text is iterable too, by its characters.
        if isinstance(times, str) or not isinstance(times, Iterable):
            raise BadArgumentType(f"follow takes times to step through (a DatetimeIndex, a Series of times, a list), "
                                  f"not {type(times).__name__}: for one time use arrive")
        limit = seconds(wait, "wait", no_limit=False)
        assert limit is not None
        self.wait = limit
        self.exact = flag(exact, "exact")
        self.count: Optional[int] = len(times) if isinstance(times, Sized) else None
        self.each = iter(times)
        self.arrived = self.elsewhere = 0
        self.first_elsewhere: Optional[int] = None

    def landed(self, arrival: Arrival) -> None:
        if not arrival.exact:
            self.elsewhere += 1
            if self.first_elsewhere is None:
                self.first_elsewhere = self.arrived
        self.arrived += 1

    def ended(self) -> None:
        if self.elsewhere:
            log.info("follow ended: %d of its %d times landed on another bar than their own, the first at item %d",
                     self.elsewhere, self.arrived, self.first_elsewhere)

    def __len__(self) -> int:
        if self.count is None:
            raise TypeError("follow has no len(): the times it was given have none")
        return self.count


def _name_in(error: CorvaneError, index: int, time: TimeValue) -> None:
    # The same exception, so that handlers of its class still catch it, saying which time it was.
    error.args = (f"follow, at item {index} ({time!r}): {error.args[0]}",) + error.args[1:]


def _arrivals(arrive: Arrive, times: _Times) -> Iterator[Arrival]:
    for index, time in enumerate(times.each):
        try:
            arrival = arrive(time, times.wait, exact=times.exact)
        except CorvaneError as error:
            _name_in(error, index, time)
            raise
        times.landed(arrival)
        yield arrival
    times.ended()


async def _async_arrivals(arrive: AsyncArrive, times: _Times) -> AsyncIterator[Arrival]:
    for index, time in enumerate(times.each):
        try:
            arrival = await arrive(time, times.wait, exact=times.exact)
        except CorvaneError as error:
            _name_in(error, index, time)
            raise
        times.landed(arrival)
        yield arrival
    times.ended()


class Following(Iterator[Arrival]):
    """The Arrival of each time, in order, each once the chart is there; an error ends it. len()
    is the number of times, when what was given has one (so tqdm shows a true bar)."""

    def __init__(self, arrive: Arrive, times: "Iterable[TimeValue]", wait: float, exact: bool) -> None:
        self._times = _Times(times, wait, exact)
        self._arrivals = _arrivals(arrive, self._times)

    def __next__(self) -> Arrival:
        return next(self._arrivals)

    def __len__(self) -> int:
        return len(self._times)

    def __bool__(self) -> bool:
        # Without it, truth would ask len(), which times without one refuse.
        return True


class AsyncFollowing(AsyncIterator[Arrival]):
    """Following for AsyncClient, for `async for`."""

    def __init__(self, arrive: AsyncArrive, times: "Iterable[TimeValue]", wait: float, exact: bool) -> None:
        self._times = _Times(times, wait, exact)
        self._arrivals = _async_arrivals(arrive, self._times)

    async def __anext__(self) -> Arrival:
        return await self._arrivals.__anext__()

    def __len__(self) -> int:
        return len(self._times)

    def __bool__(self) -> bool:
        # Without it, truth would ask len(), which times without one refuse.
        return True
