"""The exact texts of the commands the client builds, and what may come with
them.

classify(session, text, count) gives the Form of a command text: one of the
client's own commands in its exact spelling (blanks, case, the ';'), or
plain SQL. A text that looks like one of them ("fetch 5 from c", "COMMIT ;"
aside, see below) but is not spelt as the client spells it is a violation,
as is a parameter block on a command that never carries one, and a batch
block on anything but SQL. Names the client makes from its statement
counter (PREPARE STCn, DECLARE STCn_SMARTCUR) must rise within a session.

"commit;", "rollback;" and "begin;" are fixed commands only in that exact
form; any other spelling is SQL, which a caller may write itself.
"""

import re


BATCH_ROWS = 20000              # the client's server-cursor batch
IDENT = r"([A-Za-z0-9_]{1,63})"


class Form:
    def __init__(self, kind, match=None):
        self.kind = kind            # see FORMS; "sql" for anything else
        self.match = match

    def group(self, i):
        return self.match.group(i)


# kind, exact pattern, parameters allowed
FORMS = [
    ("get_lob", r"get lob '(.{13})' offset 0 limit (\S+) \Z", False),
    ("deallocate", r"DEALLOCATE ([A-Za-z0-9_]{0,63}) \Z", False),
    ("prepare", r"PREPARE " + IDENT + r" AS (.*)\Z", False),
    ("execute", r"\? " + IDENT + r" \Z", True),
    ("declare_statement", r"DECLARE  " + IDENT + r" CURSOR FOR " + IDENT + r" \Z", True),
    ("declare_reader", r"DECLARE " + IDENT + r" CURSOR FOR (.*);\Z", True),
    ("declare_named", r"DECLARE " + IDENT + r" CURSOR FOR (.*) \Z", True),
    ("open", r"OPEN " + IDENT + r" ;\Z", False),
    ("fetch_reader", r"FETCH (-?\d+) FROM " + IDENT + r" ;\Z", False),
    ("fetch_named", r"FETCH  (-?\d+)  FROM  " + IDENT + r" \Z", False),
    ("fetch_head", r"FETCH (-?\d+)  FROM " + IDENT + r" \Z", False),
    ("close", r"CLOSE " + IDENT + r" \Z", False),
    ("commit", r"commit;\Z", True),
    ("rollback", r"rollback;\Z", True),
    ("begin", r"begin;\Z", True),
    ("auto_commit", r"set auto commit (on|off)\Z", True),
    ("use", r"USE ([^\s;]+);\Z", True),
    ("show_version", r"show version\Z", False),
]
_FORMS = [(k, re.compile(p, re.S), allowed) for k, p, allowed in FORMS]

# Texts that can only mean one of the commands above.
LOOKALIKE = re.compile(r"\s*(get\s+lob|deallocate|prepare|\?|declare|open|fetch|close"
                       r"|set\s+auto\s*commit|use|show\s+version)\b", re.I)
LOOKALIKE_MARK = re.compile(r"\s*\?")

READER_NAME = re.compile(r"STC(\d+)_SMARTCUR\Z")
STATEMENT_NAME = re.compile(r"STC(\d+)\Z")


def reads_through_cursor(text):
    """Whether the client classifies an SQL text as a SELECT it reads through
    a server cursor: a SELECT with at most four characters after its first
    ';', or a text beginning with STC (a prepared statement's name)."""
    i = 0
    while i < len(text) and text[i] in " \n\r":
        i += 1
    if text[i:i + 6].upper() == "SELECT":
        semi = text.find(";")
        return not (semi >= 0 and len(text) - semi > 5)
    return text[i:i + 3] == "STC"



def _take_number(session, number, name):
    """Counter names rise: a number may be skipped (a command the client
    refused before sending it), never repeat or fall."""
    last = session.state.get("counter_last")
    if last is not None and number <= last:
        session.command_violation("%s takes counter number %d after %d: the statement counter "
                                  "only rises" % (name, number, last))
    session.state["counter_last"] = number


def classify(session, text, count):
    """The Form of a command text; a violation ends the session (SessionEnd)."""
    batch = count >> 16
    for kind, rx, allowed in _FORMS:
        m = rx.match(text)
        if m is None:
            continue
        if count and (not allowed or batch):
            session.command_violation("%s carries a %s" % (
                text.strip() or kind, "batch block" if batch else "parameter block"))
        form = Form(kind, m)
        _check(session, form)
        return form
    if LOOKALIKE.match(text) or LOOKALIKE_MARK.match(text):
        session.command_violation("%r is not spelt as the client spells that command" % text[:200])
    return Form("sql")


def _check(session, form):
    kind = form.kind
    if kind == "prepare":
        if form.group(1) in session.state.get("prepared", {}):
            session.command_violation("PREPARE of %s, which is prepared already" % form.group(1))
        m = STATEMENT_NAME.match(form.group(1))
        if m is None:
            session.command_violation("PREPARE of %s: the client names statements STC<n>"
                       % form.group(1))
        _take_number(session, int(m.group(1)), form.group(1))
    elif kind == "declare_reader":
        m = READER_NAME.match(form.group(1))
        if m is None:
            session.command_violation("a reader cursor named %s: the client names them "
                                      "STC<n>_SMARTCUR" % form.group(1))
        _take_number(session, int(m.group(1)), form.group(1))
        if not reads_through_cursor(form.group(2)):
            session.command_violation("a reader cursor for a text that is no SELECT: %r"
                       % form.group(2)[:200])
    elif kind == "declare_statement":
        if form.group(1) != form.group(2) + "_CUR":
            session.command_violation("a cursor over statement %s is named %s_CUR, not %s"
                       % (form.group(2), form.group(2), form.group(1)))
    elif kind in ("fetch_reader", "fetch_named"):
        if int(form.group(1)) != BATCH_ROWS:
            session.command_violation("FETCH of %s rows: this form always asks for %d"
                       % (form.group(1), BATCH_ROWS))
    elif kind == "fetch_head":
        if int(form.group(1)) < 1:
            session.command_violation("FETCH of %s rows: a FETCH asks for at least one row"
                       % form.group(1))
