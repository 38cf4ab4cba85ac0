"""FTP peer of the upload tests: Debian's pyftpdlib on a free 127.0.0.1 port.

Serves one user (full rights) rooted in the given folder. Prints the port on its first
output line. With --cert and --key it offers AUTH TLS (pyftpdlib's TLS handler, through
python3-openssl); --tls-required refuses a client that does not protect the control and
data connections. --greeting-bytes N makes the greeting N bytes with its line ends (lines
of at most 1000 bytes); --greeting-line-bytes N makes its first line N bytes.
--refuse-stored REPLY answers REPLY in place of "226 Transfer complete." at the end of the
first --refuse-count uploads (default 1), the files stored whole all the same.
"""

import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def refusing_dtp(base, reply, count):
    """A data channel that ends the first `count` complete uploads with `reply`."""
    state = {"left": count}

    class RefusingDTP(base):
        def close(self):
            if (not self._closed and self.receive and self.transfer_finished and
                    self._resp and self._resp[0].startswith("226") and state["left"] > 0):
                state["left"] -= 1
                self._resp = (reply, self._resp[1])
            super().close()

    return RefusingDTP


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls-required", action="store_true")
    parser.add_argument("--greeting-bytes", type=int, default=0)
    parser.add_argument("--greeting-line-bytes", type=int, default=0)
    parser.add_argument("--refuse-stored", default="")
    parser.add_argument("--refuse-count", type=int, default=1)
    args = parser.parse_args()

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    handler = FTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = args.cert
        handler.keyfile = args.key
        handler.tls_control_required = args.tls_required
        handler.tls_data_required = args.tls_required
    handler.authorizer = authorizer
    if args.refuse_stored:
        handler.dtp_handler = refusing_dtp(handler.dtp_handler, args.refuse_stored, args.refuse_count)
    handler.banner = "qx test peer ready"
    # A banner longer than 75 characters goes out as "220-" banner CR LF "220 " CR LF.
    if args.greeting_line_bytes:
        handler.banner = "x" * (args.greeting_line_bytes - 6)
    elif args.greeting_bytes:
        remaining = args.greeting_bytes - 12
        lines = []
        while remaining > 1000:
            lines.append("x" * 998)
            remaining -= 1000
        lines.append("x" * remaining)
        handler.banner = "\r\n".join(lines)
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    sys.stdout.close()
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
