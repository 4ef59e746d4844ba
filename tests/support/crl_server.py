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
  /trickle/<ms>/<file>  the file in ten pieces, <ms> milliseconds apart
  /stall/<file>         half of the file, then nothing for a minute

Files are served with an ETag (a digest of their bytes) beside their
Last-Modified, and answered with 304 where If-None-Match names that ETag
(a 304 carries the text of .etag-304 in the directory as its ETag instead,
where there is that file)
or, without one, where If-Modified-Since is not before Last-Modified
(RFC 9110, 13.1).  Every request is logged to .requests in the directory,
one line each: the path, the If-None-Match and the If-Modified-Since sent,
separated by tabs, "-" for a header not sent.
"""
import hashlib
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

    def log_request_headers(self):
        fields = [self.path] + [self.headers.get(name, "-")
                                for name in ("If-None-Match", "If-Modified-Since")]
        with open(os.path.join(self.directory, ".requests"), "a") as log:
            log.write("\t".join(fields) + "\n")

    def file_bytes(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return f.read()

    def etag_304(self, etag):
        try:
            with open(os.path.join(self.directory, ".etag-304")) as f:
                return f.read()
        except OSError:
            return etag

    def etag_of(self, name):
        try:
            body = self.file_bytes(name)
        except OSError:
            return None
        return '"' + hashlib.sha256(body).hexdigest()[:16] + '"'

    def end_headers(self):
        etag = getattr(self, "etag", None)
        if etag:
            self.send_header("ETag", etag)
        super().end_headers()

    def pieces(self, name, count, pause, stall_after=None):
        body = self.file_bytes(name)
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        size = -(-len(body) // count)
        try:
            for n, at in enumerate(range(0, len(body), size)):
                if stall_after is not None and n == stall_after:
                    time.sleep(60)
                    return
                self.wfile.write(body[at:at + size])
                self.wfile.flush()
                time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        self.log_request_headers()
        path = self.path
        self.etag = None
        if path.startswith("/trickle/"):
            ms, name = path[len("/trickle/"):].split("/", 1)
            return self.pieces(name, 10, int(ms) / 1000)
        if path.startswith("/stall/"):
            return self.pieces(path[len("/stall/"):], 10, 0, stall_after=5)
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
        self.etag = self.etag_of(urllib.parse.unquote(self.path.lstrip("/")))
        if self.etag and self.etag in self.headers.get("If-None-Match", ""):
            self.etag = self.etag_304(self.etag)
            return self.answer(304, [])
        # If-Modified-Since counts only without If-None-Match, as the
        # handler below has it.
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
