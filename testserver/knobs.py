"""Test knobs: reply options and faults asked for by a test, either in the
SQL text as a comment /*TS:key=value,key@k,...*/ or through the control
channel for the next command (sql_knobs). A cursor keeps the knobs of its
DECLARE; '@k' makes a knob act on the cursor's k-th FETCH only (for
refuse=open|close: the k-th OPEN or CLOSE). Without '@k' a fault acts on
every FETCH, and warn/msg/err on the reply of the command that carried them.

    warn=T, msg=T, err=T   'W' / 'M' / 'E' with text T before the closing 'K'
    rowids[=N]             '*' rows; ids are the row numbers, zero-padded to N
    inrow=K:N:T            message K (E F W M) with text T after row N
    fixed_len=N            fixed-width values sent with L = N (their width still follows)
    close=desc|row|string  the reply stops inside the descriptions, the first
                           row, or its first out-of-line value; the server closes
    bad=F:V, then close    F: ncols, namelen (first name), vallen (first
                           out-of-line value), rowidlen (first row), idlen ('I')
    wide=N                 the block has N INTEGER columns and one row
    two_blocks             a second 'A' block (one VARCHAR column, one row) follows
    extra=K:N              'D' / 'U' count N, or 'I' id N, after the block
    refuse=open|fetch|close  'E' and 'K' instead of the answer
    refuse_text=T, refuse_len=N   the refusal's text, or a text of N characters
    count=N                'D' / 'U' carry N instead of the rows changed
    iid=N|single           insert ids zero-padded to N, or one 'I' (the last id)
"""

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
