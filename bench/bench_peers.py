"""What the Python benchmarks share: the test server and a throw-away
PostgreSQL 15 cluster as peers, and running one case in a child process of
its own (so that its time and peak RSS are its own)."""

import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get("ZQ_BUILD_DIR") or os.path.join(ROOT, "build"))
PG_BIN = "/usr/lib/postgresql/15/bin"


def peak_rss_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run_child(script, case, how, rows, **extra):
    """Runs script --child case --how how --rows rows [--key value ...] and
    hands back the JSON object its last line prints."""
    cmd = [sys.executable, os.path.abspath(script), "--child", case, "--how", how,
           "--rows", str(rows)]
    for k, v in extra.items():
        cmd += ["--" + k.replace("_", "-"), str(v)]
    out = subprocess.run(cmd, capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("%s %s failed:\n%s%s" % (case, how, out.stdout, out.stderr))
    return json.loads(out.stdout.strip().splitlines()[-1])


def process_cpu_seconds(pid):
    """User and system CPU time of a process so far (Linux /proc)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


class TestServer:
    def __init__(self):
        self.data = tempfile.mkdtemp(prefix="zqbench-")
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "testserver", "--listen", "127.0.0.1:0", "--data", self.data,
             "--user", "u:p", "--no-sent-record"], cwd=ROOT, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            raise SystemExit("the test server did not start: %r" % line)
        self.port = int(line.split()[1].rsplit(":", 1)[1])
        self.conn = "SERVER=127.0.0.1;PORT=%d;DB=bench;USER=u;PWD=p" % self.port

    def stop(self):
        self.proc.terminate()
        self.proc.wait(30)
        shutil.rmtree(self.data, ignore_errors=True)


class Postgres:
    """A throw-away cluster on loopback, run as the postgres user when this
    process is root (the server refuses to run as root). setup: SQL run once
    it is up."""

    def __init__(self, setup=()):
        self.dir = tempfile.mkdtemp(prefix="zqbench-pg-")
        self.port = free_port()
        self.as_user = []
        if os.geteuid() == 0:
            shutil.chown(self.dir, "postgres")
            os.chmod(self.dir, 0o700)
            self.as_user = ["runuser", "-u", "postgres", "--"]
        data = os.path.join(self.dir, "data")
        self._run([PG_BIN + "/initdb", "-D", data, "-A", "trust", "-U", "bench", "--no-sync",
                   "-E", "UTF8"])
        self._run([PG_BIN + "/pg_ctl", "-D", data, "-w", "-l", os.path.join(self.dir, "log"),
                   "-o", "-p %d -k %s -c listen_addresses=127.0.0.1 -c fsync=off" % (
                       self.port, self.dir), "start"])
        self.data = data
        conn = pg_connect(self.port)
        conn.autocommit = True
        cur = conn.cursor()
        for sql in setup:
            cur.execute(sql)
        conn.close()

    def _run(self, cmd):
        subprocess.run(self.as_user + cmd, check=True, capture_output=True)

    def stop(self):
        try:
            self._run([PG_BIN + "/pg_ctl", "-D", self.data, "-m", "immediate", "stop"])
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)


def pg_connect(port):
    """A connection to the cluster Postgres started on port."""
    import psycopg2
    return psycopg2.connect(host="127.0.0.1", port=port, user="bench", dbname="postgres")


def have_postgres(skip):
    if skip or not os.path.exists(PG_BIN + "/initdb"):
        return False
    try:
        import psycopg2  # noqa: F401
    except ImportError:
        return False
    return True
