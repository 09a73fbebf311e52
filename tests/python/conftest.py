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
import json
import os
import re
import select
import signal
import socket
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PYTHON = "/usr/bin/python3"
SETTLE = 10.0           # seconds to wait for the sessions before reading the record
TIME_LIMIT = 120.0
GRACE = 30.0


class ServerProcess:
    def __init__(self, data_dir, listen=("127.0.0.1",), users=("u:p",), extra=()):
        self.data_dir = str(data_dir)
        args = [PYTHON, "-m", "testserver", "--data", self.data_dir,
                "--control", "127.0.0.1:0"]
        for a in listen:
            args += ["--listen", a if ":" in a else a + ":0"]
        for u in users:
            args += ["--user", u]
        args += list(extra)
        self.proc = subprocess.Popen(args, cwd=ROOT, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("READY "):
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("test server did not start: %r" % line)
        words = line.split()
        ctl = words.index("CONTROL")
        self.addresses = words[1:ctl]
        self.port = int(self.addresses[0].rsplit(":", 1)[1])
        host, port = words[ctl + 1].rsplit(":", 1)
        self._ctl = socket.create_connection((host, int(port)), timeout=60)
        self._ctl_file = self._ctl.makefile("rwb")

    def conn_str(self, items="DB=test;USER=u;PWD=p", host="127.0.0.1"):
        return "SERVER=%s;PORT=%d;%s" % (host, self.port, items)

    def request(self, cmd, **fields):
        fields["cmd"] = cmd
        self._ctl_file.write(json.dumps(fields).encode() + b"\n")
        self._ctl_file.flush()
        line = self._ctl_file.readline()
        if not line:
            raise AssertionError("the test server's control channel closed (%s)" % self.died())
        return json.loads(line)

    def control(self, cmd, **fields):
        r = self.request(cmd, **fields)
        assert r.get("ok"), r
        return r

    def transcript(self, session=0, wait_end=5):
        r = self.control("transcript", session=session, wait=5, wait_end=wait_end)
        for k in ("received", "sent", "received_plain", "sent_plain"):
            r[k] = bytes.fromhex(r[k])
        return r

    def sessions(self, wait_count=0):
        return self.control("sessions", wait_count=wait_count, wait=5)["sessions"]

    def violations(self, clear=False, settle=None):
        fields = {"clear": clear}
        if settle is not None:
            fields["settle"] = settle
        r = self.control("violations", **fields)
        return r["violations"] + r["errors"]

    def take_violations(self):
        return self.violations(clear=True, settle=SETTLE)

    def expect_violations(self, *patterns, session=None):
        r = self.control("violations", settle=SETTLE, clear=True)
        got = r["violations"]
        texts = [v["text"] for v in got]
        assert not r["errors"], "the test server failed: %r" % r["errors"]
        assert len(got) == len(patterns) and all(
            re.search(p, t) for p, t in zip(patterns, texts)), \
            "expected violations %r, the server recorded %r" % (list(patterns), texts)
        if session is not None:
            assert all(v["session"] == session for v in got), got
        return got

    def died(self):
        """Why the process is gone, or None while it runs."""
        code = self.proc.poll()
        if code is None:
            return None
        return "the test server exited with %s" % (
            "signal %d" % -code if code < 0 else "status %d" % code)

    def check(self):
        """What the server holds against the test: a list of texts."""
        gone = self.died()
        if gone is not None:
            return [gone]
        try:
            r = self.control("violations", settle=SETTLE)
        except (OSError, ValueError, AssertionError) as e:
            # A server that is going down may not be reaped yet.
            try:
                self.proc.wait(2)
            except subprocess.TimeoutExpired:
                raise e
            return [self.died()]
        out = [v for v in r["violations"]] + [e for e in r["errors"]]
        out += ["session %d was still busy after %g s" % (i, SETTLE) for i in r["unsettled"]]
        return out

    def stop(self):
        if self.proc.poll() is None:
            try:
                self._ctl.close()
            except OSError:
                pass
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("test server did not stop on SIGTERM")
        self.proc.stdout.close()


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
