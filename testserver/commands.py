"""Answers to command frames. handle_command(session, text, count) reads
nothing more than its frame (and, with count > 0, what session.params
holds) and writes one complete reply with session.send(). It returns False
when the session must end (a fault closed the connection)."""

import apsw

from . import batch
from . import command_forms
from . import control
from . import cursors
from . import knobs as knobs_mod
from . import lobs
from . import prepared
from . import procedures
from . import sqlengine
from . import wire


def _fixed(session, form):
    """The connection's fixed commands, or None for any other form."""
    kind = form.kind
    if kind in ("commit", "rollback", "begin"):
        return lambda k: sqlengine.transaction(session, kind, k)
    if kind == "auto_commit":
        return lambda k: sqlengine.set_auto_commit(session, form.group(1) == "on", k)
    if kind == "use":
        return lambda k: sqlengine.use_database(session, form.group(1), k)
    if kind == "show_version":
        return lambda k: sqlengine.show_version(session, k)
    return None


def _answer_error(session, text):
    session.send(wire.error(text) + wire.K)
    return True


def handle_command(session, text, count):
    lobs.bind_session(session)
    form = command_forms.classify(session, text, count)
    if form.kind == "get_lob":
        return lobs.answer_get_lob(session, form.match)
    if form.kind == "deallocate":
        return prepared.deallocate(session, form.group(1))
    if session.db is None:
        return _answer_error(session, "no database is open")
    try:
        k = take_knobs(session).merged(knobs_mod.from_text(text))
    except knobs_mod.KnobError as e:
        return _answer_error(session, str(e))
    st = sqlengine.state(session)
    fixed = _fixed(session, form)
    try:
        if fixed is not None:
            if count:
                # Values left bound by an earlier call ride along; they are ignored.
                st.leftover.append({"text": text, "count": count})
            result = fixed(k)
        elif getattr(session.params, "batch", False):
            result = batch.run_batch(session, text, k)
        elif form.kind == "prepare":
            result = prepared.prepare(session, form.group(1), form.group(2), k)
        elif form.kind == "execute":
            result = prepared.execute(session, form.group(1), k)
        elif form.kind in cursors.HANDLERS:
            result = cursors.dispatch(session, form, k)
        else:
            result = procedures.dispatch(session, text, k)
            if result is None:
                result = sqlengine.run_sql(session, text, k)
    except knobs_mod.KnobError as e:
        return _answer_error(session, str(e))
    if session.db is not None:
        st.in_transaction = not session.db.getautocommit()
    return result is not False


def end_session(session):
    """The session is over: its server cursors go (never raises)."""
    try:
        cursors.end_session(session)
    except Exception as e:
        session.server.add_error(session.index, "freeing cursors: %r" % e)


# ---- test controls ---------------------------------------------------------

def take_knobs(session):
    """Knobs the control channel queued for this session's next command."""
    server = session.server
    with server.lock:
        queue = getattr(server, "sql_knob_queue", [])
        for i, (target, kn) in enumerate(queue):
            if target in (None, session.index):
                del queue[i]
                return kn
    return knobs_mod.Knobs()


def cmd_sql_knobs(server, req):
    """{"knobs": "warn=careful,rowids", "session": n?, "times": k?}: knobs for
    the next command(s) of a session (any session without "session")."""
    try:
        kn = knobs_mod.parse(str(req["knobs"]))
    except knobs_mod.KnobError as e:
        raise control.ControlError(str(e))
    target = req.get("session")
    target = None if target is None else int(target)
    with server.lock:
        if not hasattr(server, "sql_knob_queue"):
            server.sql_knob_queue = []
        for _ in range(int(req.get("times", 1))):
            server.sql_knob_queue.append((target, kn))
        return {"pending": len(server.sql_knob_queue)}


def _in_transaction(session, st):
    # Asked of the connection itself: the session thread records its own
    # copy only after the reply has gone out.
    try:
        if session.db is not None:
            return not session.db.getautocommit()
    except apsw.Error:
        pass
    return getattr(st, "in_transaction", False)


def cmd_sql_state(server, req):
    """A session's SQL state: its server cursors, auto commit, whether a
    transaction is open, and the fixed commands that came with parameters."""
    s = control._session(server, req)
    st = s.state.get("sql")
    if st is None:
        return {"cursors": [], "auto_commit": s.login.get("auto_commit", "on") != "off",
                "in_transaction": False, "leftover_params": []}
    return {"cursors": sorted(st.cursors),
            "open_cursors": sorted(n for n, c in st.cursors.items() if c.opened),
            "auto_commit": st.auto_commit,
            "in_transaction": _in_transaction(s, st),
            "leftover_params": list(st.leftover)}
