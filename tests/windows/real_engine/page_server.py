#!/usr/bin/env python3
"""A plain HTTP file server on 127.0.0.1 for the real engine's check: serves a folder
and writes the port it listens on to a file once it listens.

    page_server.py <folder> <port file>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from tls_folder_server import serve  # noqa: E402

if __name__ == "__main__":
    serve(sys.argv[1], sys.argv[2])
