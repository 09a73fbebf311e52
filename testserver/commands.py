"""Answers to command frames. handle_command(session, text, count) reads
nothing more than its frame (and, with count > 0, what session.params
holds) and writes one complete reply with session.send()."""

import re
import struct

DEALLOCATE = re.compile(r"DEALLOCATE (\S+) \Z")


def str_bytes(text):
    data = text.encode("utf-8")
    return struct.pack(">i", len(data)) + data


def handle_command(session, text, count):
    if DEALLOCATE.match(text):
        session.send(b"K")
        return
    session.send(b"E" + str_bytes("unsupported command") + b"K")
