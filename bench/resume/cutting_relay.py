#!/usr/bin/env python3
"""A relay between the download and nginx that cuts answers off on plan.

    cutting_relay.py <port-file> <upstream-port> <stats-file> [cut-offset ...]

It listens on a free port of 127.0.0.1 and writes that port into the port file.

Each cut offset (a byte of the file's body) cuts the first answer that passes it: the relay
closes both connections there. An answer to a Range request counts from its first byte.
Every connection is relayed as it is otherwise. The relay appends one line per answer to the
stats file: "<request range or -> <body bytes relayed> <cut|whole>".
"""
import os
import socket
import sys
import threading

port_path, upstream_port, stats_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
pending_cuts = sorted(int(x) for x in sys.argv[4:])
lock = threading.Lock()
BUF = 1 << 20


def range_start(request):
    for line in request.split(b"\r\n"):
        if line.lower().startswith(b"range:"):
            value = line.split(b":", 1)[1].strip()
            if value.startswith(b"bytes=") and value.endswith(b"-"):
                return int(value[6:-1]), value.decode()
    return 0, "-"


def relay(client):
    upstream = socket.create_connection(("127.0.0.1", upstream_port))
    request = b""
    while b"\r\n\r\n" not in request:
        data = client.recv(65536)
        if not data:
            client.close()
            upstream.close()
            return
        request += data
    start, range_text = range_start(request)
    with lock:
        cut = next((c for c in pending_cuts if c > start), None)
        if cut is not None:
            pending_cuts.remove(cut)
    upstream.sendall(request)

    head = b""
    length = None
    body = 0
    limit = None if cut is None else cut - start
    buf = bytearray(BUF)
    view = memoryview(buf)
    ended = "whole"
    while True:
        n = upstream.recv_into(buf)
        if n == 0:
            break
        chunk = view[:n]
        if head is not None:
            head += bytes(chunk)
            end = head.find(b"\r\n\r\n")
            if end < 0:
                continue
            client.sendall(head[: end + 4])
            length = None
            for line in head[:end].split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":", 1)[1])
            chunk = memoryview(head[end + 4 :])
            head = None
        if limit is not None and body + len(chunk) >= limit:
            client.sendall(chunk[: limit - body])
            body = limit
            ended = "cut"
            break
        client.sendall(chunk)
        body += len(chunk)
        # nginx keeps the connection open; one answer per connection is all the download uses.
        if length is not None and body >= length:
            break
    with lock, open(stats_path, "a") as stats:
        stats.write(f"{range_text} {body} {ended}\n")
    client.close()
    upstream.close()


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(16)
with open(port_path + ".tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(port_path + ".tmp", port_path)
while True:
    conn, _ = server.accept()
    threading.Thread(target=relay, args=(conn,), daemon=True).start()
