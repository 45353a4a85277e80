"""Stepping the chart through a backtest's times: what Client.follow and AsyncClient.follow give."""

from collections.abc import Iterable, Sized
from typing import AsyncIterator, Awaitable, Callable, Iterator, Optional

from ._arrival import Arrival
from ._checks import seconds
from .errors import BadArgumentType, CorvaneError
from .times import TimeValue

__all__ = ["Following", "AsyncFollowing"]


class _Times:
    """The times to follow and the wait for each, checked where follow is called."""

    def __init__(self, times: "Iterable[TimeValue]", wait: float) -> None:
        # A text is iterable too, by its characters.
        if isinstance(times, str) or not isinstance(times, Iterable):
            raise BadArgumentType(f"follow takes times to step through (a DatetimeIndex, a Series of times, a list), "
                                  f"not {type(times).__name__}: for one time use arrive")
        limit = seconds(wait, "wait", no_limit=False)
        assert limit is not None
        self.wait = limit
        self.count: Optional[int] = len(times) if isinstance(times, Sized) else None
        self.each = iter(times)

    def __len__(self) -> int:
        if self.count is None:
            raise TypeError("follow has no len(): the times it was given have none")
        return self.count


def _name_in(error: CorvaneError, index: int, time: TimeValue) -> None:
    # The same exception, so that handlers of its class still catch it, saying which time it was.
    error.args = (f"follow, at item {index} ({time!r}): {error.args[0]}",) + error.args[1:]


def _arrivals(arrive: Callable[[TimeValue, float], Arrival], times: _Times) -> Iterator[Arrival]:
    for index, time in enumerate(times.each):
        try:
            arrival = arrive(time, times.wait)
        except CorvaneError as error:
            _name_in(error, index, time)
            raise
        yield arrival


async def _async_arrivals(arrive: Callable[[TimeValue, float], Awaitable[Arrival]],
                          times: _Times) -> AsyncIterator[Arrival]:
    for index, time in enumerate(times.each):
        try:
            arrival = await arrive(time, times.wait)
        except CorvaneError as error:
            _name_in(error, index, time)
            raise
        yield arrival


class Following(Iterator[Arrival]):
    """The Arrival of each time, in order, each once the chart is there; an error ends it. len()
    is the number of times, when what was given has one (so tqdm shows a true bar)."""

    def __init__(self, arrive: Callable[[TimeValue, float], Arrival], times: "Iterable[TimeValue]",
                 wait: float) -> None:
        self._times = _Times(times, wait)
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

    def __init__(self, arrive: Callable[[TimeValue, float], Awaitable[Arrival]], times: "Iterable[TimeValue]",
                 wait: float) -> None:
        self._times = _Times(times, wait)
        self._arrivals = _async_arrivals(arrive, self._times)

    async def __anext__(self) -> Arrival:
        return await self._arrivals.__anext__()

    def __len__(self) -> int:
        return len(self._times)

    def __bool__(self) -> bool:
        # Without it, truth would ask len(), which times without one refuse.
        return True
