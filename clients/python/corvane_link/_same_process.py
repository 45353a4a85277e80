"""The clients of this process, by port: they share the study as one client would.

The study serves one connection at a time, so a client's own idle connection would keep the
next client of the same program waiting (a new Client per call, an AsyncClient cell and then a
blocking one in a notebook). A client about to connect first has the others on its port let go
of theirs where that is safe, and a reply that does not come names the one that still holds it.
"""

import os
import sys
import threading
import weakref
from typing import List, Optional, Protocol

__all__ = ["Neighbour", "join", "make_room", "holders", "made_at"]

_PACKAGE = os.path.dirname(os.path.abspath(__file__))


class Neighbour(Protocol):
    """What the clients of one process call on one another, from any thread."""
    made_at: str

    @property
    def port(self) -> int: ...

    def let_go_if_idle(self) -> None:
        """Closes its connection if no call of its own is under way and that is safe from here."""

    def holding(self) -> Optional[str]:
        """None when it holds no connection; else how it holds one ("in a call", ...)."""


_lock = threading.Lock()
_clients: "weakref.WeakSet[Neighbour]" = weakref.WeakSet()


def made_at() -> str:
    """Where the code that makes a client is: the first frame outside this package."""
    frame = sys._getframe(1)
    while frame.f_back is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE:
        frame = frame.f_back
    return f"{frame.f_code.co_filename}:{frame.f_lineno}"


def join(client: Neighbour) -> None:
    with _lock:
        _clients.add(client)


def _others(client: Neighbour) -> List[Neighbour]:
    with _lock:
        return [other for other in _clients if other is not client and other.port == client.port]


def make_room(client: Neighbour) -> None:
    """Before `client` connects: the others on its port let go of their idle connections."""
    for other in _others(client):
        other.let_go_if_idle()


def holders(client: Neighbour) -> List[str]:
    """The other clients on `client`'s port that hold a connection now, each with where it was made."""
    found = []
    for other in _others(client):
        how = other.holding()
        if how is not None:
            found.append(f"the {type(other).__name__} made at {other.made_at} ({how})")
    return found
