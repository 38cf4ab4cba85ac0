"""Scripted HTTP(S) peer of the tests: Python's http.server on a free 127.0.0.1 port.

Prints the port on its first output line. With --cert and --key it speaks TLS only.

Answers come from the script file (--script), read again for every request, so a test
may change it between requests. The script is JSON: an object whose keys are request
paths (without the query) and whose values are lists of answers, each an object with
"status" (default 200), "headers" (an object, default none), and the body as "body"
(text, sent as UTF-8), "body_hex" or "body_file" (a file's bytes), and optionally
"cut_after": the Content-Length of the whole body is sent, then only that many bytes of it,
and the connection is closed. The n-th request to a path gets the n-th answer; the last one
repeats. A path not in the script gets 404.

Every request is recorded in the output folder (--out) as <n>.head (lines: the method,
the path with its query, then each header as "name: value" in the order received) and
<n>.body (the body as received), numbered from 1 in arrival order; <n>.head is written
last, by a rename.
"""

import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse


class StubState:
    def __init__(self, script, out):
        self.script = script
        self.out = out
        self.lock = threading.Lock()
        self.count = 0
        self.per_path = {}


def make_handler(state):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            path = urllib.parse.urlsplit(self.path).path
            with state.lock:
                state.count += 1
                n = state.count
                seen = state.per_path.get(path, 0)
                state.per_path[path] = seen + 1
                base = os.path.join(state.out, str(n))
                with open(base + ".body", "wb") as f:
                    f.write(body)
                lines = [self.command, self.path]
                lines += ["%s: %s" % (k, v) for k, v in self.headers.items()]
                with open(base + ".tmp", "w", encoding="latin-1") as f:
                    f.write("\n".join(lines) + "\n")
                os.rename(base + ".tmp", base + ".head")
                try:
                    with open(state.script) as f:
                        script = json.load(f)
                except (OSError, ValueError):
                    script = {}
            answers = script.get(path) or []
            if not answers:
                reply = {"status": 404, "body": "not scripted"}
            else:
                reply = answers[min(seen, len(answers) - 1)]
            if "body_file" in reply:
                with open(reply["body_file"], "rb") as f:
                    data = f.read()
            elif "body_hex" in reply:
                data = bytes.fromhex(reply["body_hex"])
            else:
                data = reply.get("body", "").encode("utf-8")
            self.send_response(int(reply.get("status", 200)))
            for name, value in (reply.get("headers") or {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command != "HEAD":
                if "cut_after" in reply:
                    self.wfile.write(data[:int(reply["cut_after"])])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.wfile.write(data)

        do_GET = answer
        do_POST = answer
        do_PUT = answer
        do_HEAD = answer

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    args = parser.parse_args()
    state = StubState(args.script, args.out)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(state))
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
