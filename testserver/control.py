"""Test controls: newline-delimited JSON over TCP, one request, one response."""

import importlib
import importlib.util
import json
import socket
import threading

LOGIN_MODES = ("K", "NK", "NX", "refuse", "raw", "close", "stall")
SCRIPT_KEYS = ("hex", "refuse", "close_after", "close", "stall", "session")


class ControlError(Exception):
    pass


def _session(server, req):
    s = server.session(int(req["session"]), float(req.get("wait", 0)))
    if s is None:
        raise ControlError("no session %s" % req["session"])
    return s


def cmd_ping(server, req):
    return {}


def cmd_set_users(server, req):
    users = req["users"]
    if not isinstance(users, dict):
        raise ControlError("users must be an object of name: password")
    with server.lock:
        if req.get("replace", True):
            server.users = {}
        server.users.update({str(k): str(v) for k, v in users.items()})
    return {}


def cmd_set_login_answer(server, req):
    spec = {k: v for k, v in req.items() if k not in ("cmd", "times")}
    if spec.get("mode", "K") not in LOGIN_MODES:
        raise ControlError("mode must be one of %s" % ", ".join(LOGIN_MODES))
    if spec.get("mode") == "raw":
        bytes.fromhex(spec["hex"])
    times = req.get("times")
    with server.lock:
        if times is None:
            server.login_default = spec
            server.login_queue = []
        else:
            server.login_queue.extend(dict(spec) for _ in range(int(times)))
    return {}


def cmd_script(server, req):
    replies = req.get("replies")
    if replies is None:
        one = {k: v for k, v in req.items() if k in SCRIPT_KEYS}
        replies = [one] * int(req.get("times", 1))
    for r in replies:
        unknown = set(r) - set(SCRIPT_KEYS)
        if unknown:
            raise ControlError("unknown script keys %s" % sorted(unknown))
        if "hex" in r:
            bytes.fromhex(r["hex"])
    with server.lock:
        server.script.extend(dict(r) for r in replies)
    return {"pending": len(server.script)}


def cmd_clear_script(server, req):
    with server.lock:
        server.script = []
    return {}


def cmd_cut_after(server, req):
    """The session (the newest without "session") sends "bytes" more bytes of
    its replies, then closes: a connection cut at that byte of whatever the
    client's next calls are answered."""
    n = int(req["bytes"])
    if n < 0:
        raise ControlError("bytes must be 0 or more")
    if "session" in req:
        s = _session(server, req)
    else:
        with server.lock:
            if not server.sessions:
                raise ControlError("no session yet")
            s = server.sessions[-1]
    s.cut_after = n
    return {"session": s.index}


def cmd_sessions(server, req):
    want = int(req.get("wait_count", 0))
    if want:
        server.session(want - 1, float(req.get("wait", 5)))
    with server.lock:
        sessions = list(server.sessions)
    return {"sessions": [s.describe() for s in sessions]}


def cmd_transcript(server, req):
    s = _session(server, req)
    wait_end = req.get("wait_end")
    if wait_end is not None:
        s.ended.wait(float(wait_end))
    return s.transcript()


def cmd_violations(server, req):
    """The record; with settle s, first waits up to s seconds for every
    session to end or to wait at a boundary ("unsettled": those that did not)."""
    settle = req.get("settle")
    busy = server.settle(float(settle)) if settle is not None else []
    with server.lock:
        out = {"violations": list(server.violations), "errors": list(server.errors),
               "unsettled": busy}
        if req.get("clear"):
            server.violations = []
            server.errors = []
    return out


def cmd_take_violations(server, req):
    return cmd_violations(server, {"clear": True, "settle": req.get("settle")})


def cmd_counters(server, req):
    return {"accepted": {l.name: l.accepted for l in server.listeners}}


def _listener(server, req):
    l = server.listener(req["address"])
    if l is None:
        raise ControlError("no listener %s" % req["address"])
    return l


def cmd_stop_listener(server, req):
    l = _listener(server, req)
    if l.running.is_set():
        l.stop()
    return {}


def cmd_start_listener(server, req):
    l = _listener(server, req)
    if not l.running.is_set():
        l.start()
    return {}


def cmd_set_setting(server, req):
    with server.lock:
        if req.get("value") is None:
            server.settings.pop(req["name"], None)
        else:
            server.settings[req["name"]] = req["value"]
    return {}


COMMANDS = {name[4:]: f for name, f in globals().items() if name.startswith("cmd_")}

# Modules that may bring their own control commands (cmd_NAME functions)
# and command-line options (add_arguments / apply_arguments).
EXTENSIONS = ("ssl_login", "commands", "params")


def extension_modules():
    mods = []
    for name in EXTENSIONS:
        if importlib.util.find_spec("testserver." + name) is not None:
            mods.append(importlib.import_module("testserver." + name))
    return mods


def load_extensions():
    for mod in extension_modules():
        for attr in dir(mod):
            if attr.startswith("cmd_") and callable(getattr(mod, attr)):
                COMMANDS.setdefault(attr[4:], getattr(mod, attr))


def register(name, handler):
    """Adds a control command: handler(server, request) -> dict of answer fields."""
    COMMANDS[name] = handler


def handle(server, line):
    try:
        req = json.loads(line)
        f = COMMANDS.get(req.get("cmd"))
        if f is None:
            raise ControlError("unknown command %r" % req.get("cmd"))
        out = f(server, req)
        out["ok"] = True
        return out
    except (ControlError, KeyError, ValueError, TypeError) as e:
        return {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}


class ControlServer:
    def __init__(self, server, addr):
        self.server = server
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(addr)
        self.sock.listen(16)
        self.address = self.sock.getsockname()

    def start(self):
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def _accept_loop(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._client, args=(conn,), daemon=True).start()

    def _client(self, conn):
        f = conn.makefile("rwb")
        try:
            for line in f:
                if not line.strip():
                    continue
                out = handle(self.server, line.decode("utf-8"))
                f.write(json.dumps(out).encode() + b"\n")
                f.flush()
        except OSError:
            pass
        finally:
            conn.close()
