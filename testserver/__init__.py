"""The protocol test server: a peer for the client library's tests."""
