# An HTTPS server for tests: python3 https_test_server.py CERT KEY ROUTES
# ROUTES is a JSON file, read again for every request, mapping a path to
# {"status": N, "body": text | "file": path, "location": address, "stall_after": bytes}.
# "stall_after" sends the head and that many bytes of the body, then nothing more.
# The first line written is the port the system chose on 127.0.0.1.
import http.server
import json
import ssl
import sys
import time

certificate, key, routes_file = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(routes_file) as routes:
            route = json.load(routes).get(self.path)
        if route is None:
            route = {"status": 404}
        body = b""
        if "file" in route:
            with open(route["file"], "rb") as content:
                body = content.read()
        elif "body" in route:
            body = route["body"].encode()
        self.send_response(route.get("status", 200))
        if "location" in route:
            self.send_header("Location", route["location"])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        stall_after = route.get("stall_after")
        if stall_after is None:
            self.wfile.write(body)
            return
        self.wfile.write(body[:stall_after])
        self.wfile.flush()
        time.sleep(3600)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
