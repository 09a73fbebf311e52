"""Enciphered login handshake (placeholder until the cipher lands)."""


def handshake(session):
    raise NotImplementedError("enciphered login")
