"""Reply lines cut out of the bytes a connection receives, each within one bound."""

from typing import List, Optional

from .errors import ProtocolError

__all__ = ["MAX_LINE_BYTES", "LineBuffer"]

# The server's bound on a request line (1 MiB), and room for the words of a reply that echoes one
# ("err unknown command: ..."), as the C++ line client: past it no line boundary can be trusted.
MAX_LINE_BYTES = 1024 * 1024 + 1024


class LineBuffer:
    """Bytes received, handed out a line at a time (without its "\\n")."""

    def __init__(self) -> None:
        self._pending = bytearray()
        self._lines: List[str] = []

    def feed(self, data: bytes) -> None:
        """Takes received bytes; ProtocolError once a line is longer than MAX_LINE_BYTES, however
        the bytes were split."""
        searched = len(self._pending)
        self._pending += data
        start = 0
        while True:
            end = self._pending.find(b"\n", max(start, searched))
            if end < 0:
                break
            self._check(end - start)
            self._lines.append(self._pending[start:end].decode("latin-1"))
            start = end + 1
        del self._pending[:start]
        self._check(len(self._pending))

    def _check(self, length: int) -> None:
        if length > MAX_LINE_BYTES:
            self.clear()
            raise ProtocolError(f"a reply line longer than {MAX_LINE_BYTES} bytes: not the study")

    def next_line(self) -> Optional[str]:
        return self._lines.pop(0) if self._lines else None

    def clear(self) -> None:
        self._pending.clear()
        self._lines.clear()
