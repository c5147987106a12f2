#!/usr/bin/env python3
"""Writes a C++ header with one base class per named WebView2 interface, every
method answering E_NOTIMPL, so that a stand-in implements only what it needs.

usage: webview2_stubs.py WebView2.h output.h Interface...
"""
import re
import sys


def methods_of(header, interface):
    start = re.search(r"^    %s : public (\w+)\s*\{\s*public:" % re.escape(interface), header, re.M)
    if not start:
        sys.exit("interface %s not found" % interface)
    body = header[start.end():header.index("};", start.end())]
    found = []
    for match in re.finditer(r"virtual(?:\s*/\*[^*]*\*/)?\s*HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;", body, re.S):
        name, arguments = match.group(1), re.sub(r"/\*.*?\*/", "", match.group(2))
        arguments = " ".join(arguments.split())
        found.append((name, arguments))
    return start.group(1), found


def main():
    source, target, interfaces = sys.argv[1], sys.argv[2], sys.argv[3:]
    header = open(source, encoding="utf-8", errors="replace").read()
    lines = ["// Generated from the SDK's WebView2.h by tests/windows/webview2_stubs.py.", "#pragma once", "#pragma GCC diagnostic ignored \"-Wunused-parameter\"", ""]
    for interface in interfaces:
        parent, methods = methods_of(header, interface)
        chain = [methods]
        while parent not in ("IUnknown",):
            parent, inherited = methods_of(header, parent)
            chain.append(inherited)
        lines.append("class %sStub : public %s {" % (interface, interface))
        lines.append(" public:")
        for group in chain:
            for name, arguments in group:
                lines.append("  HRESULT STDMETHODCALLTYPE %s(%s) override { return E_NOTIMPL; }" % (name, arguments))
        lines.append("};")
        lines.append("")
    open(target, "w").write("\n".join(lines))


main()
