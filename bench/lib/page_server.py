"""A page server for the benchmarks that time panofetch.exe's first request.

It answers every GET with a page without scenes and appends the time at which
each request came in to WORK/arrivals, one line a request; its port goes to
WORK/page-port once it listens. With --cert and --key it speaks TLS.

    python3 bench/lib/page_server.py WORK [--bind ADDRESS] [--cert PEM --key PEM]
"""
import argparse
import http.server
import ssl
import time

parser = argparse.ArgumentParser()
parser.add_argument("work")
parser.add_argument("--bind", default="127.0.0.1")
parser.add_argument("--cert")
parser.add_argument("--key")
args = parser.parse_args()


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(args.work + "/arrivals", "a") as arrivals:
            arrivals.write("%.6f\n" % time.time())
        body = b"<html>no scenes here</html>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


server = http.server.HTTPServer((args.bind, 0), Page)
if args.cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(args.work + "/page-port", "w") as port:
    port.write(str(server.server_address[1]))
server.serve_forever()
