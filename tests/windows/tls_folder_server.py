#!/usr/bin/env python3
"""A TLS file server on 127.0.0.1 for the Windows HTTPS check: serves a folder with
the given certificate and key, answers with Content-Length, and writes the port it
listens on to a file once it listens.

    tls_folder_server.py <folder> <cert.pem> <key.pem> <port file>
"""
import functools
import http.server
import os
import ssl
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder, port_file, context=None):
    """Serves `folder` (over TLS with `context`) and writes the port once it listens."""
    handler = functools.partial(Handler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".part", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)
    server.serve_forever()


def main():
    folder, cert, key, port_file = sys.argv[1:5]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    serve(folder, port_file, context)


if __name__ == "__main__":
    main()
