"""What a command carried on the wire, read from the test server's
transcript of a session: the count word after the command's frame and the
entries of its parameter block, each as (name, direction, wire type, value
bytes) exactly as they were sent, or row 0 of a batch block.

    count, entries = sent_params(server, "insert into t values (?, ?)")

text is the whole command text as the server received it (a SELECT run by
execute travels inside "DECLARE STC<n>_SMARTCUR CURSOR FOR <text>;"; the
server's commands list names it); nth picks among several sends of it."""

import struct


def frame_head(text):
    t = text.encode()
    return b"?" + struct.pack(">i", len(t)) + t + b"\x00"


def sent_params(server, text, session=0, nth=-1):
    data = server.transcript(session, wait_end=0)["received_plain"]
    head = frame_head(text)
    starts = []
    at = data.find(head)
    while at >= 0:
        starts.append(at)
        at = data.find(head, at + 1)
    assert starts, "%r was not sent" % text
    pos = starts[nth] + len(head)
    count = struct.unpack_from(">I", data, pos)[0]
    pos += 4
    entries = []
    # A batch's row 0 has the layout of a single block.
    for _ in range(count & 0xFFFF):
        nlen = struct.unpack_from(">h", data, pos)[0]
        name = data[pos + 2:pos + 2 + nlen].decode()
        pos += 2 + nlen
        direction, wire, length = struct.unpack_from(">hhi", data, pos)
        pos += 8
        entries.append((name, direction, wire, data[pos:pos + length]))
        pos += length
    return count, entries


def command_texts(server, session=0):
    return server.sessions(wait_count=session + 1)[session]["commands"]


def declared(server, sql, session=0):
    """The DECLARE text that carried a SELECT run by execute."""
    texts = [t for t in command_texts(server, session)
             if t.startswith("DECLARE ") and t.endswith(" CURSOR FOR %s;" % sql)]
    assert texts, "no DECLARE for %r" % sql
    return texts[-1]
