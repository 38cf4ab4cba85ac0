"""FTP peer of the upload tests: Debian's pyftpdlib on a free 127.0.0.1 port.

Serves one user (full rights) rooted in the given folder. Prints the port on its first
output line. With --cert and --key it offers AUTH TLS (pyftpdlib's TLS handler, through
python3-openssl); --tls-required refuses a client that does not protect the control and
data connections. --greeting-bytes N makes the greeting N bytes with its line ends (lines
of at most 1000 bytes); --greeting-line-bytes N makes its first line N bytes.
"""

import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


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
