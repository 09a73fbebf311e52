"""Fixtures: the protocol test server as a child process, and a time limit
for every test.

server            a started server on 127.0.0.1:<free port>, user u:p.
server_factory    server_factory(listen=[...], users=[...], extra=[...])
                  starts more (or differently set up) servers.

Every server is strict. At teardown the fixture waits until each session of
the server has ended or waits at a frame boundary with nothing of its
client's unread (at most SETTLE seconds), then fails the test when the
server recorded a violation or an error of its own, when a session was
still busy, or when the server process had died.

A test that drives a deliberate mistake says which violations it expects,
once the mistake has been made:

    server.expect_violations("stopped sending inside a parameter block")

waits for the sessions as the teardown does, asserts that the record holds
exactly that many violations, the i-th matching the i-th pattern (a regular
expression searched in its text; session=i: all of them in session i),
clears them and returns them (dicts with "session", "text" and "hex"). A
violation nobody expected still fails the test at teardown.

A server object has .port, .addresses, .data_dir, .conn_str(items, host),
.control(cmd, **fields) -> response dict (asserts ok), .transcript(i)
(waits up to 5 s for the session to end; wait_end=0 for one still open),
.sessions(), .violations(), .expect_violations(*patterns),
.take_violations() (the record, cleared: the caller checks it) and .stop().

Time limit: every test (set-up and teardown included) fails after
TIME_LIMIT seconds, or what @pytest.mark.time_limit(seconds) gives it; a test
stuck where the alarm cannot reach it ends the run with every thread's
traceback GRACE seconds later.
"""

import faulthandler
import signal

import pytest

from server_process import ServerProcess

TIME_LIMIT = 120.0
GRACE = 30.0


@pytest.fixture
def server_factory(tmp_path):
    started = []

    def make(**kw):
        s = ServerProcess(tmp_path / ("data%d" % len(started)), **kw)
        started.append(s)
        return s

    yield make
    recorded = []
    for s in started:
        # The server goes even when asking it for its record fails.
        try:
            recorded += s.check()
        except Exception as e:
            recorded.append("could not read the record: %r" % e)
        finally:
            s.stop()
    if recorded:
        pytest.fail("test server recorded: %r" % recorded)


@pytest.fixture
def server(server_factory):
    return server_factory()


# ---- the time limit ----------------------------------------------------------

class TimeLimitExceeded(Exception):
    pass


def pytest_configure(config):
    config.addinivalue_line("markers", "time_limit(seconds): this test's time limit")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_protocol(item, nextitem):
    mark = item.get_closest_marker("time_limit")
    limit = float(mark.args[0]) if mark else TIME_LIMIT

    def expired(signum, frame):
        raise TimeLimitExceeded("%s ran longer than %g s" % (item.nodeid, limit))

    previous = signal.signal(signal.SIGALRM, expired)
    faulthandler.dump_traceback_later(limit + GRACE, exit=True)
    signal.setitimer(signal.ITIMER_REAL, limit)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        faulthandler.cancel_dump_traceback_later()
        signal.signal(signal.SIGALRM, previous)
