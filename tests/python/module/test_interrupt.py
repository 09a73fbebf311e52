"""Ctrl-C (SIGINT) during a long fetch: the call ends with KeyboardInterrupt,
and the connection is either usable (the signal came between rows: the
rows not yet handed out are still there) or cleanly broken (it came inside a
wait for the server: every call fails with OperationalError, sending
nothing, until ping(reconnect) brings the connection back).

Cursor methods wait for the server holding the interpreter lock. A signal
that interrupts such a wait runs its Python handler there, as the
interpreter's own sockets do; a handler that raises ends the wait. Between
rows the fetch methods run the handlers of signals that came meanwhile."""

import gc
import os
import signal
import subprocess
import time

import pytest

import _pyzqdb as z


def interrupt_after(seconds):
    """SIGINT to this process after seconds, from another process, as a
    terminal's Ctrl-C comes (a thread of this process would need the
    interpreter lock to send it, and the waiting call holds it)."""
    return subprocess.Popen(["/bin/sh", "-c", "sleep %s; kill -INT %d" % (seconds, os.getpid())])


def usable_or_cleanly_broken(conn):
    """'usable' or 'broken' (and then brought back); anything else fails."""
    cur = conn.cursor()
    try:
        cur.execute("select 1 from dual;")
        assert cur.fetchall() == [(1,)]
        return "usable"
    except z.OperationalError:
        pass
    # Broken: it stays so, until it is connected again.
    with pytest.raises(z.OperationalError):
        cur.execute("select 1 from dual;")
    assert conn.ping(1) is True
    cur = conn.cursor()
    cur.execute("select 1 from dual;")
    assert cur.fetchall() == [(1,)]
    return "broken"


@pytest.mark.time_limit(120)
def test_sigint_during_a_long_fetch(server):
    rows = 400000
    conn = z._connect(server.conn_str())
    # The signal falls wherever the fetch is: between rows, inside a
    # batch's reply, inside a refetch. A few tries with different delays.
    for delay in (0.1, 0.3, 0.6):
        cur = conn.cursor()
        cur.execute("select * from synth(%d, 5)" % rows)
        killer = interrupt_after(delay)
        got = None
        with pytest.raises(KeyboardInterrupt):
            got = cur.fetchall()
            # The fetch was faster than the signal: wait for it here.
            time.sleep(10)
        killer.wait()
        assert got is None or len(got) == rows
        usable_or_cleanly_broken(conn)
    conn.close()


@pytest.mark.time_limit(120)
@pytest.mark.parametrize("enciphered", [False, True], ids=["plain", "enciphered"])
def test_sigint_inside_a_wait_for_the_server(server, enciphered):
    conn = z._connect(server.conn_str() + (";USE_SSL=on" if enciphered else ""))
    cur = conn.cursor()
    # The server answers the DECLARE with three bytes of a reply, then
    # nothing for a minute: the call waits inside a receive. Had the signal
    # not ended the wait, the call would end with the stall (and then
    # OperationalError), long after the signal.
    server.control("script", hex="410000", stall=60)
    killer = interrupt_after(0.3)
    with pytest.raises(KeyboardInterrupt):
        cur.execute("select a from nowhere")
    killer.wait()
    assert usable_or_cleanly_broken(conn) == "broken"
    conn.close()


@pytest.mark.time_limit(120)
def test_a_signal_between_rows_leaves_the_rest(server):
    total = 19999      # one batch: the reader has closed its cursor, no wait is left
    conn = z._connect(server.conn_str())
    cur = conn.cursor()
    cur.execute("create table t(a INTEGER, b VARCHAR(20))")
    cur.execute("insert into t with recursive s(v) as (select 1 union all select v + 1 from s "
                "where v < %d) select v, 'row ' || v from s" % total)
    # Forty columns: building the rows takes many times the signal's delay.
    cur.execute("select " + ", ".join(["a, b"] * 20) + " from t order by a")
    first = cur.fetchmany(10)
    hits = []

    def handler(signum, frame):
        hits.append(signum)
        raise KeyboardInterrupt

    # A signal that comes while the fetch builds its rows: the timer is set
    # from inside the fetch (the first collection its new rows cause), to
    # fire after a millisecond of this process's CPU time, so the fetch is
    # under way whatever the machine's speed; the rows left take many times
    # that to build.
    armed = []

    def arm(phase, info):
        # Once: a signal handled inside a callback would be lost there.
        gc.callbacks.remove(arm)
        armed.append(True)
        signal.setitimer(signal.ITIMER_PROF, 0.001)

    old = signal.signal(signal.SIGPROF, handler)
    gc.callbacks.append(arm)
    try:
        with pytest.raises(KeyboardInterrupt):
            cur.fetchall()
            pytest.fail("the fetch ended before the signal came")
    finally:
        if arm in gc.callbacks:
            gc.callbacks.remove(arm)
        signal.setitimer(signal.ITIMER_PROF, 0)
        signal.signal(signal.SIGPROF, old)
    assert armed and hits == [signal.SIGPROF]
    # Usable, and the rows after the interrupted one are still there.
    rest = cur.fetchall()
    assert 0 < len(rest) < total - len(first)
    assert [r[0] for r in rest] == list(range(total - len(rest) + 1, total + 1))
    assert usable_or_cleanly_broken(conn) == "usable"
    conn.close()
