"""A connection's methods release the interpreter lock around their client
calls: another thread that closes or drops the connection meanwhile must
not free the record under the call."""

import threading
import time
import weakref

import pytest

import _pyzqdb as z


def wait_for_command(server, text, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        s = server.sessions()
        if s and text in s[0]["commands"]:
            return
        time.sleep(0.02)
    raise AssertionError("the server never saw %r" % text)


def in_other_thread(call):
    out = {}

    def run():
        try:
            out["value"] = call()
        except Exception as e:
            out["error"] = e

    t = threading.Thread(target=run)
    t.start()
    return t, out


@pytest.mark.parametrize("method,text,failure", [
    ("commit", "commit;", "Commit failed"),
    ("ping", "select 1 from dual;", None),
])
def test_close_while_another_thread_is_inside_a_call(server, method, text, failure):
    conn = z._connect(server.conn_str())
    cur = conn.cursor()
    # The server answers nothing for a while, then drops the session.
    server.control("script", stall=1.0, close=True)
    t, out = in_other_thread(getattr(conn, method))
    wait_for_command(server, text)
    with pytest.raises(z.OperationalError) as e:
        conn.close()
    assert str(e.value) == "The connection is in use by another thread"
    t.join(30)
    assert not t.is_alive()
    if failure:
        assert type(out["error"]) is z.DatabaseError and str(out["error"]) == failure
    else:
        assert out["value"] is False         # the probe met a lost connection
    conn.close()
    with pytest.raises(z.OperationalError, match="^The cursor object does not exist$"):
        cur.execute("select 1")


class Conn(z.connection):
    """A subclass, so that it can be watched through a weak reference."""


def test_dropping_the_last_reference_during_a_call(server):
    conn = Conn(server.conn_str())
    server.control("script", stall=1.0, close=True)
    t, out = in_other_thread(conn.commit)
    wait_for_command(server, "commit;")
    alive = weakref.ref(conn)
    del conn
    # The call holds its own reference: the record lives until it returns.
    assert alive() is not None
    t.join(30)
    assert str(out["error"]) == "Commit failed"
    out.clear()
    assert alive() is None


def test_reinitialising_during_a_call_is_refused(server):
    conn = z._connect(server.conn_str())
    server.control("script", stall=1.0, close=True)
    t, out = in_other_thread(conn.rollback)
    wait_for_command(server, "rollback;")
    with pytest.raises(z.OperationalError, match="^The connection is in use by another thread$"):
        conn.__init__(server.conn_str())
    t.join(30)
    conn.__init__(server.conn_str())
    assert conn.ping() is True
    conn.close()
