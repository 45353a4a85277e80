"""AsyncClient's stream operations, each with the client's rules: a connect within a time-out, a
read bounded by a deadline, a reset, and a close that returns once the connection is closed."""

import asyncio
import socket
import time
from typing import List, Optional, Tuple, Union

from ._core import RESET_ON_CLOSE, Broken, Outcome, describe, refused

__all__ = ["connect", "receive", "shut_down", "reset", "close"]

Stream = Tuple[asyncio.StreamReader, asyncio.StreamWriter]

# How long a close waits for the connection's end: only unsent data can hold it back.
_CLOSE_SECONDS = 1.0


async def connect(port: int, timeout: Optional[float]) -> Union[Stream, str]:
    """A connection to 127.0.0.1:`port` within `timeout`, or why there is none."""
    connecting = asyncio.ensure_future(asyncio.open_connection("127.0.0.1", port))
    try:
        done, _ = await asyncio.wait({connecting}, timeout=timeout)
    except BaseException:
        connecting.cancel()
        raise
    if not done:
        connecting.cancel()
        return f"no connection within {timeout} s"
    try:
        reader, writer = connecting.result()
    except ConnectionRefusedError:
        return refused(port)
    except OSError as error:
        return describe(error)
    raw = writer.get_extra_info("socket")
    if raw is not None:
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return reader, writer


async def receive(stream: Stream, deadline: Optional[float]) -> Outcome:
    """What comes next, or None once `deadline` has passed (the connection is then reset)."""
    # A timer that resets the connection, not asyncio.wait_for: that one can swallow a
    # cancellation that comes as the read ends, and a TimeoutError of its own is not told
    # apart from one that a signal handler raised.
    expired: List[bool] = []

    def expire() -> None:
        expired.append(True)
        reset(stream[1])
    timer = None if deadline is None else asyncio.get_running_loop().call_later(
        max(0.0, deadline - time.monotonic()), expire)
    try:
        chunk: Outcome = await stream[0].read(65536)
    except ConnectionError as error:
        chunk = Broken(describe(error))
    finally:
        if timer is not None:
            timer.cancel()
    return None if expired else chunk


def shut_down(writer: asyncio.StreamWriter) -> None:
    """Ends the connection now, where a close would end it only on the loop's next turn."""
    raw = writer.get_extra_info("socket")
    try:
        if raw is not None:
            raw.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass  # ended already


def reset(writer: asyncio.StreamWriter) -> None:
    raw = writer.get_extra_info("socket")
    try:
        if raw is not None:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET_ON_CLOSE)
    except (OSError, ValueError):
        pass  # already closed
    writer.transport.abort()


async def close(writer: asyncio.StreamWriter) -> None:
    writer.close()
    try:
        await asyncio.wait_for(writer.wait_closed(), _CLOSE_SECONDS)
    except asyncio.TimeoutError:
        writer.transport.abort()
        await asyncio.sleep(0)  # the transport closes its socket on the loop's next turn
    except OSError:
        pass  # ended with an error: ended all the same
