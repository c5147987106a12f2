#!/usr/bin/env python3
"""The release zip never takes the real engine's test copies: it holds the program,
the SDK's own loader byte for byte (not the stand-in WebView2Loader.dll of the
build's real-engine folder) and the README, nothing else.

    package_check.py <cmake> <build folder> <SDK loader> <stand-in loader>
"""
import os
import subprocess
import sys
import zipfile


def main():
    cmake, build, sdk_loader, stand_in_loader = sys.argv[1:5]
    subprocess.run([cmake, "--build", build, "--target", "quorin_windows_zip"], check=True,
                   stdout=subprocess.DEVNULL)
    with zipfile.ZipFile(os.path.join(build, "quorin-windows-x64.zip")) as package:
        names = sorted(package.namelist())
        loader = package.read("WebView2Loader.dll")
    failures = []
    if names != ["README.txt", "WebView2Loader.dll", "quorin.exe"]:
        failures.append(f"the zip holds {names}")
    with open(sdk_loader, "rb") as file:
        if loader != file.read():
            failures.append("the zip's loader is not the SDK's")
    with open(stand_in_loader, "rb") as file:
        if loader == file.read():
            failures.append("the zip holds the stand-in loader")
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("the package takes the SDK's loader")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
