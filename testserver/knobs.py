"""Test knobs: reply options and faults asked for by a test, either in the
SQL text as a comment /*TS:key=value,key@k,...*/ or through the control
channel for the next command. A cursor keeps the knobs of its DECLARE;
'@k' makes a knob act on the cursor's k-th FETCH only."""

import re

COMMENT = re.compile(r"/\*TS:(.*?)\*/", re.S)

NAMES = {
    "warn", "msg", "err",          # 'W' / 'M' / 'E' before the closing 'K'
    "rowids",                      # '*' rows; a value pads the ids to that width
    "inrow",                       # KIND:AFTER:TEXT inside the rows
    "fixed_len",                   # L sent with fixed-width values
    "close",                       # desc | row | string: cut the reply and close
    "bad",                         # FIELD:VALUE, then close (ncols namelen vallen rowidlen idlen)
    "wide",                        # an 'A' block of that many INTEGER columns
    "two_blocks",                  # a second 'A' block of another layout
    "extra",                       # KIND:N, a 'D'/'U'/'I' after the block
    "refuse",                      # open | fetch | close
    "refuse_text", "refuse_len",   # text of a refusal, or its length
    "count",                       # the count sent in 'D' / 'U'
    "iid",                         # insert ids: a width to pad to, or 'single'
}


class KnobError(ValueError):
    pass


class Knobs:
    def __init__(self, items=None):
        self.items = list(items or [])      # (name, value, at)

    def __bool__(self):
        return bool(self.items)

    def merged(self, other):
        return Knobs(self.items + (other.items if other else []))

    def at_fetch(self, fetch_no):
        """Only the knobs meant for this FETCH."""
        return Knobs([it for it in self.items if it[2] == fetch_no])

    def get(self, name, fetch_no=None, default=None):
        for n, v, at in reversed(self.items):
            if n == name and (at is None or at == fetch_no):
                return v
        return default

    def asks(self, name, value, fetch_no=None):
        """True when some knob name=value acts here (a knob may repeat)."""
        return any(n == name and v == value and (at is None or at == fetch_no)
                   for n, v, at in self.items)

    def has(self, name, fetch_no=None):
        return self.get(name, fetch_no) is not None

    def refusal_text(self, what):
        n = self.get("refuse_len")
        if n is not None:
            n = int(n)
            base = "refused %s " % what
            return (base * (n // len(base) + 1))[:n]
        return self.get("refuse_text", default="%s refused by test" % what)


def parse(spec):
    items = []
    for tok in spec.split(","):
        tok = tok.strip()
        if not tok:
            continue
        at = None
        head, sep, tail = tok.rpartition("@")
        if sep and tail.isdigit():
            tok, at = head, int(tail)
        name, sep, value = tok.partition("=")
        name = name.strip()
        if name not in NAMES:
            raise KnobError("unknown test knob %r" % name)
        items.append((name, value if sep else True, at))
    return Knobs(items)


def from_text(text):
    """Knobs written into an SQL text (KnobError for an unknown one)."""
    out = Knobs()
    for m in COMMENT.finditer(text):
        out = out.merged(parse(m.group(1)))
    return out
