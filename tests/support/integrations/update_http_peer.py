"""Plain HTTP peer of the self-update tests: serves the files of a folder on a free
127.0.0.1 port, prints the port as its first line, and appends every requested path to
<folder>/../requests.log.  Special paths:
  /empty          200 with an empty body
  /to-ftp         302 to an ftp:// URL
  /to-file/<name> 302 to /<name> on the same peer
"""
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(os.path.dirname(self.directory.rstrip('/')), 'requests.log'), 'a') as log:
            log.write(self.path + '\n')
        if self.path == '/empty':
            self.send_response(200)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if self.path == '/to-ftp':
            self.send_response(302)
            self.send_header('Location', 'ftp://127.0.0.1/x')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if self.path.startswith('/to-file/'):
            self.send_response(302)
            self.send_header('Location', '/' + self.path[len('/to-file/'):])
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()


def main():
    folder = sys.argv[1]
    handler = lambda *a, **k: Handler(*a, directory=folder, **k)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
