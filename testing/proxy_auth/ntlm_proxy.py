"""An HTTP proxy on 127.0.0.1 that asks for NTLM, for the proxy tests.

    python3 ntlm_proxy.py --parent PORT --user 'DOMAIN\\user' --password-file FILE
                          --port-file FILE --log FILE

It offers "Proxy-Authenticate: NTLM" and runs NTLM's three messages on one
connection: a negotiate message is answered with a 407 that carries a
challenge, and an authenticate message whose NTLMv2 response matches the
password (and whose domain and user match, in any letter case) makes the
connection authenticated for every request that follows on it. Anything else
gets a 407 that offers NTLM again. Authenticated requests go on to the parent
proxy on 127.0.0.1:PORT (the sample service) without Proxy-Authorization:
plain requests as they came, and CONNECT as a tunnel through the parent.

It writes the port it listens on to the port file, and a line to the log for
each request, as the squid fixtures do: method, target, status, and the scheme
that Proxy-Authorization named ("-" for none), never its value.
"""

import argparse
import base64
import hashlib
import hmac
import os
import socket
import socketserver
import struct
import sys
import threading
import time

from md4 import md4

NEGOTIATE, CHALLENGE, AUTHENTICATE = 1, 2, 3
SIGNATURE = b"NTLMSSP\0"
# Flags of the challenge: Unicode, target requested and given as a domain,
# NTLM, always sign, extended session security, target information, 128 and
# 56 bit keys. Target information is what makes clients answer with NTLMv2.
CHALLENGE_FLAGS = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | \
    0x00080000 | 0x00800000 | 0x20000000 | 0x80000000
HOP_BY_HOP = {"proxy-authorization", "proxy-connection"}


def ntowf_v2(password, user, domain):
    return hmac.new(md4(password.encode("utf-16le")),
                    (user.upper() + domain).encode("utf-16le"), hashlib.md5).digest()


def challenge_message(challenge, domain):
    """A challenge message (type 2) for the NetBIOS domain `domain`."""
    name = domain.encode("utf-16le")
    filetime = (int(time.time()) + 11644473600) * 10000000
    info = b"".join([
        struct.pack("<HH", 2, len(name)), name,  # MsvAvNbDomainName
        struct.pack("<HH", 1, 10), "PROXY".encode("utf-16le"),  # MsvAvNbComputerName
        struct.pack("<HHQ", 7, 8, filetime),  # MsvAvTimestamp
        struct.pack("<HH", 0, 0),  # MsvAvEOL
    ])
    head = 48
    return (SIGNATURE + struct.pack("<I", CHALLENGE) +
            struct.pack("<HHI", len(name), len(name), head) +
            struct.pack("<I", CHALLENGE_FLAGS) + challenge + b"\0" * 8 +
            struct.pack("<HHI", len(info), len(info), head + len(name)) + name + info)


def field(message, at):
    length, _, offset = struct.unpack_from("<HHI", message, at)
    if offset + length > len(message):
        raise ValueError("field past the message's end")
    return message[offset:offset + length]


def authenticated(message, challenge, domain, user, password):
    """Whether an authenticate message (type 3) answers `challenge` with
    an NTLMv2 response made from the password, for `domain` and `user`."""
    try:
        nt_response = field(message, 20)
        flags, = struct.unpack_from("<I", message, 60)
        encoding = "utf-16le" if flags & 1 else "latin-1"
        their_domain = field(message, 28).decode(encoding)
        their_user = field(message, 36).decode(encoding)
    except (ValueError, struct.error, UnicodeDecodeError):
        return False
    if their_domain.upper() != domain.upper() or their_user.upper() != user.upper():
        return False
    if len(nt_response) <= 24:  # NTLMv1 or the NTLM2 session response: refused
        return False
    proof, blob = nt_response[:16], nt_response[16:]
    expected = hmac.new(ntowf_v2(password, their_user, their_domain), challenge + blob,
                        hashlib.md5).digest()
    return hmac.compare_digest(proof, expected)


def header(headers, name):
    """The value of the header `name` (lower case) in (name, value) pairs, or ""."""
    return next((value for key, value in headers if key.lower() == name), "")


def read_head(stream):
    """The first line and the (name, value) pairs of the next head, and its
    raw bytes; None at the end of the connection."""
    raw = stream.readline(65537)
    while raw in (b"\r\n", b"\n"):
        raw = stream.readline(65537)
    if not raw:
        return None
    first, headers = raw.decode("latin-1").strip(), []
    while True:
        line = stream.readline(65537)
        raw += line
        if line in (b"\r\n", b"\n", b""):
            return first, headers, raw
        name, _, value = line.decode("latin-1").partition(":")
        headers.append((name.strip(), value.strip()))


def copy_exactly(source, sink, size):
    while size > 0:
        data = source.read(min(size, 65536))
        if not data:
            raise EOFError("the parent closed the connection amid a body")
        sink.write(data)
        size -= len(data)


def relay_body(source, sink, method, status, headers):
    """Copies a reply's body as its head frames it; false when the body ends
    with the connection, which then cannot be kept."""
    if method == "HEAD" or status in (204, 304) or 100 <= status < 200:
        return True
    if "chunked" in header(headers, "transfer-encoding").lower():
        while True:
            size_line = source.readline(65537)
            sink.write(size_line)
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while True:  # trailers, then the empty line
                    line = source.readline(65537)
                    sink.write(line)
                    if line in (b"\r\n", b"\n", b""):
                        return True
            copy_exactly(source, sink, size + 2)
    if header(headers, "content-length"):
        copy_exactly(source, sink, int(header(headers, "content-length")))
        return True
    while True:
        data = source.read1(65536)
        if not data:
            return False
        sink.write(data)


def pump(source, sink):
    """Copies from the buffered reader `source` to the socket `sink` until
    the source ends, then ends the sink's sending side."""
    try:
        while True:
            data = source.read1(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


class Connection(socketserver.StreamRequestHandler):
    """One client connection, with its NTLM state and its connection to the parent."""

    def setup(self):
        super().setup()
        self.challenge = None  # the challenge sent on this connection, awaiting its answer
        self.passed = False  # the connection is authenticated
        self.parent = None
        self.parent_file = None

    def finish(self):
        if self.parent is not None:
            self.parent.close()
        super().finish()

    def handle(self):
        while True:
            head = read_head(self.rfile)
            if head is None or len(head[0].split()) != 3:
                return
            method, target, _ = head[0].split()
            headers = head[1]
            body = self.rfile.read(int(header(headers, "content-length") or 0))
            if not self.answer(method, target, headers, body):
                return

    def answer(self, method, target, headers, body):
        """Answers one request; false when the connection is to close."""
        credentials = header(headers, "proxy-authorization")
        scheme = credentials.split(" ", 1)[0] if credentials else "-"
        if not self.passed:
            token = b""
            if scheme.upper() == "NTLM":
                try:
                    token = base64.b64decode(credentials.split(" ", 1)[1].strip(), validate=True)
                except (IndexError, ValueError):
                    pass
            kind = struct.unpack_from("<I", token, 8)[0] \
                if len(token) >= 12 and token.startswith(SIGNATURE) else None
            if kind == NEGOTIATE:
                self.challenge = os.urandom(8)
                message = challenge_message(self.challenge, self.server.domain)
                return self.refuse(method, target, scheme,
                                   "NTLM " + base64.b64encode(message).decode())
            if kind == AUTHENTICATE and self.challenge is not None and len(token) >= 64 and \
                    authenticated(token, self.challenge, self.server.domain, self.server.user,
                                  self.server.password):
                self.passed = True
            else:
                self.challenge = None
                return self.refuse(method, target, scheme, "NTLM")
        if method == "CONNECT":
            self.tunnel(target, scheme)
            return False
        return self.forward(method, target, headers, body, scheme)

    def refuse(self, method, target, scheme, offer):
        page = b"<html><body><h1>407 Proxy Authentication Required</h1></body></html>\n"
        self.wfile.write(("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: %s\r\nContent-Type: text/html\r\n"
                          "Content-Length: %d\r\n\r\n" % (offer, len(page))).encode() + page)
        self.wfile.flush()
        self.server.log(method, target, 407, scheme)
        return True

    def forward(self, method, target, headers, body, scheme):
        lines = ["%s %s HTTP/1.1" % (method, target)]
        lines += ["%s: %s" % pair for pair in headers if pair[0].lower() not in HOP_BY_HOP]
        request = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body
        for attempt in (1, 2):  # again on a new connection when the kept one was closed
            if self.parent is None:
                self.parent = socket.create_connection(("127.0.0.1", self.server.parent_port))
                self.parent_file = self.parent.makefile("rb")
            try:
                self.parent.sendall(request)
                reply = read_head(self.parent_file)
                if reply is None:
                    raise EOFError("the parent closed the connection")
                break
            except (OSError, EOFError):
                self.parent.close()
                self.parent = None
                if attempt == 2:
                    raise
        status_line, reply_headers, raw = reply
        status = int(status_line.split()[1])
        self.wfile.write(raw)
        kept = relay_body(self.parent_file, self.wfile, method, status, reply_headers)
        self.wfile.flush()
        self.server.log(method, target, status, scheme)
        if not kept or header(reply_headers, "connection").lower() == "close":
            self.parent.close()
            self.parent = None
            return False
        return True

    def tunnel(self, target, scheme):
        upstream = socket.create_connection(("127.0.0.1", self.server.parent_port))
        upstream_file = upstream.makefile("rb")
        try:
            upstream.sendall(("CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (target, target))
                             .encode("latin-1"))
            reply = read_head(upstream_file)
            status = int(reply[0].split()[1]) if reply else 502
            if reply:
                self.wfile.write(reply[2])
                self.wfile.flush()
            self.server.log("CONNECT", target, status, scheme)
            if status != 200:
                return
            back = threading.Thread(target=pump, args=(upstream_file, self.connection), daemon=True)
            back.start()
            pump(self.rfile, upstream)
            back.join()
        finally:
            upstream_file.close()
            upstream.close()


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, parent_port, domain, user, password, log_path):
        super().__init__(("127.0.0.1", 0), Connection)
        self.parent_port = parent_port
        self.domain, self.user, self.password = domain, user, password
        self.log_file = open(log_path, "a", encoding="utf-8")
        self.log_lock = threading.Lock()

    def log(self, method, target, status, scheme):
        with self.log_lock:
            self.log_file.write("%s %s %d %s\n" % (method, target, status, scheme))
            self.log_file.flush()

    def handle_error(self, request, client_address):
        pass  # a client or the parent that went away ends its connection, nothing more


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--parent", type=int, required=True)
    parser.add_argument("--user", required=True, help="DOMAIN\\user")
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    domain, _, user = options.user.rpartition("\\")
    with open(options.password_file, encoding="utf-8") as f:
        password = f.read().rstrip("\n")
    proxy = Proxy(options.parent, domain, user, password, options.log)
    with open(options.port_file + ".new", "w") as f:
        f.write("%d\n" % proxy.server_address[1])
    os.replace(options.port_file + ".new", options.port_file)
    proxy.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
