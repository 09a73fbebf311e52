"""Fixtures: the protocol test server as a child process.

server            a started server on 127.0.0.1:<free port>, user u:p; the
                  test fails at teardown when the server recorded a
                  violation or an error of its own.
server_factory    server_factory(listen=[...], users=[...], extra=[...])
                  starts more (or differently set up) servers, same checks.

A server object has .port, .addresses, .data_dir, .conn_str(items, host),
.control(cmd, **fields) -> response dict (asserts ok), .transcript(i)
(waits up to 5 s for the session to end; wait_end=0 for one still open),
.sessions(), .violations(), .take_violations() and .stop().
"""

import json
import os
import select
import socket
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PYTHON = "/usr/bin/python3"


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
        self._ctl = socket.create_connection((host, int(port)))
        self._ctl_file = self._ctl.makefile("rwb")

    def conn_str(self, items="DB=test;USER=u;PWD=p", host="127.0.0.1"):
        return "SERVER=%s;PORT=%d;%s" % (host, self.port, items)

    def request(self, cmd, **fields):
        fields["cmd"] = cmd
        self._ctl_file.write(json.dumps(fields).encode() + b"\n")
        self._ctl_file.flush()
        return json.loads(self._ctl_file.readline())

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

    def violations(self, clear=False):
        r = self.control("violations", clear=clear)
        return r["violations"] + r["errors"]

    def take_violations(self):
        return self.violations(clear=True)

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
            if s.proc.poll() is None:
                recorded += s.violations()
        except Exception as e:
            recorded.append("could not read the record: %r" % e)
        finally:
            s.stop()
    if recorded:
        pytest.fail("test server recorded: %r" % recorded)


@pytest.fixture
def server(server_factory):
    return server_factory()
