#!/usr/bin/env python3
"""A loopback HTTP server for the refresh tests.

Serves the files of the directory given as its argument, on 127.0.0.1 and
a free port, which it prints as its first line.  A few paths answer as
broken or hostile servers do:

  /status/<code>        that status, with a short body
  /huge                 a Content-Length of 2 GiB and a few bytes
  /stream/<n>           n bytes without a Content-Length, ended by the close
  /slow/<file>          the file, after 5 seconds
  /redirect/<url>       302 to the URL (the rest of the path, unquoted)
  /bighead              a response header line of 1 MiB
"""
import http.server
import os
import sys
import time
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass

    def answer(self, code, headers, body=b""):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        path = self.path
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            return self.answer(code, [("Content-Length", "3")], b"no\n")
        if path == "/huge":
            return self.answer(200, [("Content-Length", str(2 << 30))],
                               b"0" * 1024)
        if path.startswith("/stream/"):
            self.send_response(200)
            self.end_headers()
            left = int(path[len("/stream/"):])
            try:
                while left > 0:
                    chunk = min(left, 65536)
                    self.wfile.write(b"0" * chunk)
                    left -= chunk
            except (BrokenPipeError, ConnectionResetError):
                pass
            return None
        if path == "/bighead":
            return self.answer(200, [("X-Filler", "x" * (1 << 20)),
                                     ("Content-Length", "3")], b"no\n")
        if path.startswith("/redirect/"):
            target = urllib.parse.unquote(path[len("/redirect/"):])
            return self.answer(302, [("Location", target),
                                     ("Content-Length", "0")])
        if path.startswith("/slow/"):
            time.sleep(5)
            self.path = path[len("/slow"):]
        return super().do_GET()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # Runs with a hundred URLs and more connect at once.
    request_queue_size = 128


def main():
    directory = sys.argv[1]
    handler = lambda *a, **k: Handler(*a, directory=directory, **k)
    server = Server(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
