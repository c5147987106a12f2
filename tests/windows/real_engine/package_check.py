#!/usr/bin/env python3
"""The release never takes the real engine's test copies: the zip, and the staged
files the installer is made from, hold the SDK's own loader (byte for byte, unless
the build signs it), never the stand-in WebView2Loader.dll of the build's
real-engine folder, and no other program or library.

    package_check.py <cmake> <build folder> <SDK loader> <stand-in loader> <signed: 0|1>
"""
import os
import subprocess
import sys
import zipfile

# A text only the stand-in loader holds: the variable that names the driver's port.
STAND_IN_MARK = b"QUORIN_REAL_ENGINE_PORT"


def loader_failures(where, loader, sdk, stand_in, signed):
    failures = []
    if loader == stand_in or STAND_IN_MARK in loader:
        failures.append(f"{where} holds the stand-in loader")
    if not signed and loader != sdk:
        failures.append(f"{where}: the loader is not the SDK's")
    return failures


def main():
    cmake, build, sdk_loader, stand_in_loader, signed = sys.argv[1:6]
    subprocess.run([cmake, "--build", build, "--target", "quorin_windows_zip"], check=True,
                   stdout=subprocess.DEVNULL)
    with open(sdk_loader, "rb") as file:
        sdk = file.read()
    with open(stand_in_loader, "rb") as file:
        stand_in = file.read()
    failures = []
    with zipfile.ZipFile(os.path.join(build, "quorin-windows-x64.zip")) as package:
        binaries = sorted(name for name in package.namelist() if name.lower().endswith((".exe", ".dll")))
        if binaries != ["WebView2Loader.dll", "quorin.exe"]:
            failures.append(f"the zip's programs and libraries are {binaries}")
        else:
            failures += loader_failures("the zip", package.read("WebView2Loader.dll"), sdk, stand_in, signed == "1")
    with open(os.path.join(build, "package-windows", "WebView2Loader.dll"), "rb") as file:
        failures += loader_failures("the installer's staged files", file.read(), sdk, stand_in, signed == "1")
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("the release takes the SDK's loader")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
