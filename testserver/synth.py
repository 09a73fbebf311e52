"""A synthetic row source for benchmarks: `select * from synth(rows, cols[, type])`.
One row is encoded once and repeated, so the server spends next to nothing
per row. type is a declared type, or MIX (the default): INTEGER, BIGINT,
DOUBLE, VARCHAR(20), DATETIME in turn."""

import re

from . import typemap
from . import wire

PATTERN = re.compile(
    r"\s*select\s+\*\s+from\s+synth\s*\(\s*(\d+)\s*,\s*(\d+)\s*"
    r"(?:,\s*'?([A-Za-z][A-Za-z0-9 ]*(?:\(\s*\d+\s*(?:,\s*\d+\s*)?\))?)'?\s*)?\)\s*;*\s*\Z",
    re.I | re.S)
MIX = ("INTEGER", "BIGINT", "DOUBLE", "VARCHAR(20)", "DATETIME")
CHUNK_BYTES = 1 << 20
MAX_COLS = 4000


def _sample(wt, i):
    w = wt.wire
    if w == 2:
        return 1
    if w in (8, 9):
        return 1234.5 + i
    if w == 10:
        return 19000 + i
    if w == 13:
        return 1234567890123 + i
    if w == 7:
        return "%d.25" % (1000 + i)
    if w in typemap.FIXED_WIDTH:
        return 100 + i
    n = wt.modifier if 0 < wt.modifier <= 64 else 20
    return ("abcdefghijklmnopqrstuvwxyz0123456789" * 2)[:n]


class Synth:
    def __init__(self, rows, cols, type_name):
        names = MIX if type_name is None or type_name.upper() == "MIX" else (type_name,)
        self.columns = []
        values = []
        for i in range(cols):
            wt = typemap.from_declared(names[i % len(names)])
            if wt is None:
                raise ValueError("unknown type %r" % names[i % len(names)])
            self.columns.append(wire.Column("synth.c%d" % i, wt))
            values.append(_sample(wt, i))
        self.rows = rows
        self.left = rows
        self.template = wire.RowEncoder(self.columns).slow_row(values)
        self._per_chunk = max(1, CHUNK_BYTES // len(self.template))
        self._batch_rows, self._batch = 0, b""

    def block_head(self):
        return wire.block_head(self.columns)

    def chunks(self, n):
        """Encoded rows, n of them, in pieces of about CHUNK_BYTES."""
        while n > 0:
            k = min(n, self._per_chunk)
            yield self.template * k
            n -= k

    def take(self, n):
        """For a cursor: the encoded rows of its next n (or fewer). Full
        batches are the same bytes each time: made once."""
        k = max(0, min(n, self.left))
        self.left -= k
        if k != self._batch_rows:
            self._batch_rows, self._batch = k, self.template * k
        return self._batch, k


def parse(text):
    """A Synth for a synth(...) query, else None."""
    m = PATTERN.match(text)
    if not m:
        return None
    cols = int(m.group(2))
    if not 1 <= cols <= MAX_COLS:
        return None
    try:
        return Synth(int(m.group(1)), cols, m.group(3))
    except ValueError:
        return None         # not ours: SQLite answers it
