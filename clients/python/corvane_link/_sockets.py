"""Client's socket operations, each with the client's rules: a connect that tells its own time-out
from another's, a receive bounded by a deadline, a close that can reset."""

import selectors
import socket
import time
from typing import Optional

from ._core import RESET_ON_CLOSE, Broken, Outcome, describe, refused

__all__ = ["connect", "send", "receive", "close"]

# What socket.timeout says; a TimeoutError saying anything else was raised by someone else.
_OWN_TIMEOUT = ("timed out",)


def connect(connection: socket.socket, port: int, timeout: Optional[float]) -> Optional[str]:
    """Connects `connection` to 127.0.0.1:`port` within `timeout`: None once connected, else why
    not. The caller made it, and closes it whatever happens."""
    try:
        connection.settimeout(timeout)
        connection.connect(("127.0.0.1", port))
    except socket.timeout as error:
        if error.args != _OWN_TIMEOUT:
            raise
        return f"no connection within {timeout} s"
    except ConnectionRefusedError:
        return refused(port)
    except OSError as error:
        return describe(error)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    # Sends of a few lines never wait; replies are waited for with a selector.
    connection.settimeout(None)
    return None


def send(connection: socket.socket, data: bytes) -> Outcome:
    try:
        connection.sendall(data)
    except ConnectionError as error:
        return Broken(describe(error))
    return None


def receive(connection: socket.socket, readable: selectors.BaseSelector, deadline: Optional[float]) -> Outcome:
    """What comes next, or None once `deadline` has passed."""
    # The socket blocks, and the wait for it is a select of its own: a time-out is then an
    # empty select, never an exception that a signal handler might have raised.
    left = None if deadline is None else deadline - time.monotonic()
    if left is not None and (left <= 0 or not readable.select(left)):
        return None
    try:
        return connection.recv(65536)
    except ConnectionError as error:
        return Broken(describe(error))


def close(connection: socket.socket, reset: bool) -> None:
    if reset:
        try:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RESET_ON_CLOSE)
        except OSError:
            pass
    connection.close()
