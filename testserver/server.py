"""The test server process: listeners, sessions, settings, test controls."""

import argparse
import ipaddress
import os
import signal
import socket
import sys
import threading
import time

from .session import Session


def parse_addr(text):
    host, _, port = text.rpartition(":")
    if not host:
        host, port = text, "0"
    if not ipaddress.IPv4Address(host).is_loopback:
        raise ValueError("not a loopback address: %s" % host)
    return host, int(port)


class Listener:
    def __init__(self, server, host, port):
        self.server = server
        self.host = host
        self.port = port
        self.sock = None
        self.thread = None
        self.running = threading.Event()
        self.accepted = 0

    @property
    def name(self):
        return "%s:%d" % (self.host, self.port)

    def start(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((self.host, self.port))
        s.listen(64)
        s.settimeout(0.1)
        self.port = s.getsockname()[1]
        self.sock = s
        self.running.set()
        self.thread = threading.Thread(target=self._accept_loop, args=(s,), daemon=True)
        self.thread.start()

    def stop(self):
        self.running.clear()
        if self.thread is not None:
            self.thread.join()
            self.thread = None
        if self.sock is not None:
            self.sock.close()
            self.sock = None

    def _accept_loop(self, s):
        while self.running.is_set() and not self.server.stopping.is_set():
            try:
                conn, peer = s.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.settimeout(None)
            self.accepted += 1
            self.server.start_session(conn, self.name, peer)


class Server:
    def __init__(self, data_dir, users):
        self.data_dir = data_dir
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.users = dict(users)
        self.listeners = []
        self.sessions = []
        self.violations = []
        self.errors = []
        self.login_default = {"mode": "K"}
        self.login_queue = []      # one-shot answers for the next logins
        self.script = []           # scripted replies for the next commands
        self.settings = {}         # named knobs of other modules (set_setting)
        self.stall_seconds = 2.0   # a client silent this long inside a unit is stalled
        self.keep_sent = True      # False: sent bytes go out unrecorded (benchmarks)
        self.changed = threading.Condition(self.lock)

    # ---- settings ------------------------------------------------------
    def users_snapshot(self):
        with self.lock:
            return dict(self.users)

    def next_login_answer(self):
        with self.lock:
            if self.login_queue:
                return self.login_queue.pop(0)
            return dict(self.login_default)

    def take_scripted(self, index):
        with self.lock:
            for i, entry in enumerate(self.script):
                if entry.get("session") in (None, index):
                    return self.script.pop(i)
        return None

    # ---- records -------------------------------------------------------
    def add_violation(self, index, text, data):
        with self.lock:
            self.violations.append({"session": index, "text": text, "hex": data.hex()})
            self.changed.notify_all()
        sys.stderr.write("testserver: violation in session %d: %s [%s]\n"
                         % (index, text, data[:64].hex()))

    def add_error(self, index, text):
        with self.lock:
            self.errors.append({"session": index, "text": text})
        sys.stderr.write("testserver: error in session %d: %s\n" % (index, text))

    # ---- sessions ------------------------------------------------------
    def start_session(self, conn, listen_name, peer):
        with self.lock:
            session = Session(self, conn, len(self.sessions), listen_name, peer)
            self.sessions.append(session)
            self.changed.notify_all()
        threading.Thread(target=session.run, daemon=True).start()

    def session(self, index, wait=0.0):
        deadline = time.monotonic() + wait
        with self.lock:
            while index >= len(self.sessions):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)
            return self.sessions[index]

    def settle(self, timeout):
        """Waits until every session has ended or waits at a boundary with
        nothing of its client's unread; the indices of those that did not."""
        deadline = time.monotonic() + timeout
        while True:
            with self.lock:
                sessions = list(self.sessions)
            busy = [s.index for s in sessions if not s.settled()]
            if not busy or time.monotonic() >= deadline:
                return busy
            time.sleep(0.02)

    def listener(self, host):
        for l in self.listeners:
            if l.host == host or l.name == host:
                return l
        return None

    def stop(self):
        self.stopping.set()
        for l in self.listeners:
            l.stop()
        with self.lock:
            sessions = list(self.sessions)
        for s in sessions:
            try:
                s.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main(argv=None):
    ap = argparse.ArgumentParser(prog="testserver")
    ap.add_argument("--listen", action="append", required=True,
                    help="loopback address:port; later addresses share the first one's port")
    ap.add_argument("--data", required=True, help="directory of the database files")
    ap.add_argument("--user", action="append", default=[], help="NAME:PASSWORD")
    ap.add_argument("--control", help="loopback address:port of the control channel")
    ap.add_argument("--login-answer", default="K", choices=("K", "NK"),
                    help="default answer to an accepted login")
    ap.add_argument("--stall-seconds", type=float, default=2.0,
                    help="how long a client may pause inside a frame or block")
    ap.add_argument("--no-sent-record", action="store_true",
                    help="keep no copy of the bytes sent (benchmarks: the transcript's "
                         "sent side stays empty; what the client sends is still checked)")
    from . import control
    extensions = control.extension_modules()
    for mod in extensions:
        if hasattr(mod, "add_arguments"):
            mod.add_arguments(ap)
    args = ap.parse_args(argv)

    users = {}
    for u in args.user:
        name, sep, pw = u.partition(":")
        if not sep:
            ap.error("--user wants NAME:PASSWORD")
        users[name] = pw
    try:
        addrs = [parse_addr(a) for a in args.listen]
        control_addr = parse_addr(args.control) if args.control else None
    except ValueError as e:
        ap.error(str(e))
    os.makedirs(args.data, exist_ok=True)

    server = Server(args.data, users)
    server.login_default = {"mode": args.login_answer}
    server.stall_seconds = args.stall_seconds
    server.keep_sent = not args.no_sent_record
    for mod in extensions:
        if hasattr(mod, "apply_arguments"):
            mod.apply_arguments(server, args)
    control.load_extensions()
    port = addrs[0][1]
    for host, p in addrs:
        l = Listener(server, host, p if p else port)
        l.start()
        port = l.port
        server.listeners.append(l)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    line = "READY " + " ".join(l.name for l in server.listeners)
    if control_addr:
        ctl = control.ControlServer(server, control_addr)
        ctl.start()
        line += " CONTROL %s:%d" % ctl.address
    sys.stdout.write(line + "\n")
    sys.stdout.flush()

    while not stop.wait(0.5):
        pass
    server.stop()
    return 0
