"""The protocol test server as a child process, for fixtures and for tests
that start one themselves. The fixtures in conftest.py describe its use."""

import json
import os
import re
import select
import socket
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PYTHON = "/usr/bin/python3"
SETTLE = 10.0           # seconds to wait for the sessions before reading the record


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
        out = r["violations"] + r["errors"]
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
