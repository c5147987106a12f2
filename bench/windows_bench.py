"""The Windows program under Wine, against a bare Win32 program that opens one window
(the floor), measured in the same run and the same Wine prefix:
  - start to the first window on the screen (quorin.exe: its runtime prompt, since
    Wine has no web view runtime), median of several starts taken in turns with the
    floor's, and the ratio;
  - resident memory of each once its window is up, and quorin's over the floor;
  - the release's sizes: the stripped exe, the packed web files inside it, the loader,
    the zip and the installer.
Usage: windows_bench.py BUILD_DIR [starts]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows", "e2e"))

from harness import Display  # noqa: E402
from wine_harness import WINE, WinePrefix  # noqa: E402


def first_window(display, title):
    """Seconds until a visible window with `title` exists."""
    while True:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=display.env(),
                             capture_output=True, text=True).stdout
        if out.strip():
            return
        time.sleep(0.005)


def resident_kib(pid):
    """VmRSS of the Wine process that runs the program."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start_once(prefix, display, program, title):
    """Seconds to the first window and the resident memory once it is up."""
    begin = time.monotonic()
    process = subprocess.Popen([WINE, program], env=prefix.env(display), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, cwd=os.path.dirname(program))
    first_window(display, title)
    seconds = time.monotonic() - begin
    time.sleep(0.5)
    memory = resident_kib(process.pid)
    process.kill()
    process.wait()
    return seconds, memory


def measure(prefix, display, programs, starts):
    """(median seconds, median KiB) of each (program, title); the programs take turns,
    so that a busy machine slows the floor and the program alike."""
    results = [([], []) for _ in programs]
    for _ in range(starts):
        for (program, title), (times, memory) in zip(programs, results):
            seconds, kib = start_once(prefix, display, program, title)
            times.append(seconds)
            memory.append(kib)
    return [(statistics.median(times), statistics.median(memory)) for times, memory in results]


def section_size(path, name):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", path], capture_output=True, text=True).stdout
    total = 0
    for line in out.splitlines():
        fields = line.split()
        if len(fields) > 2 and (fields[1] == name or fields[1].startswith(name + "$")):
            total += int(fields[2], 16)
    return total


def main():
    build = os.path.abspath(sys.argv[1])
    starts = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    stage = os.path.join(build, "package-windows")
    exe = os.path.join(stage, "quorin.exe")
    assets = os.path.join(build, "server", "libquorin_assets.a")
    sizes = [("quorin.exe, stripped", os.path.getsize(exe)),
             ("  of it the packed web files", section_size(assets, ".rdata")),
             ("WebView2Loader.dll", os.path.getsize(os.path.join(stage, "WebView2Loader.dll"))),
             ("quorin-windows-x64.zip", os.path.getsize(os.path.join(build, "quorin-windows-x64.zip")))]
    installers = [name for name in os.listdir(build) if name.endswith("-setup.exe")]
    for name in installers:
        sizes.append((name, os.path.getsize(os.path.join(build, name))))
    print("Sizes (bytes; goal: the stripped exe with its web files <= 1.5 MB = 1572864)")
    for name, size in sizes:
        print(f"  {name:32} {size:>10}")

    prefix = WinePrefix()
    display = Display(width=1366, height=768)
    # One Wine server for the whole run, so that each start is the program's own.
    server = subprocess.Popen([os.path.join(os.path.dirname(WINE), "wineserver"), "-f", "-p"], env=prefix.env(display))
    folder = tempfile.mkdtemp(prefix="quorin-bench-")
    try:
        for name in ("quorin.exe", "WebView2Loader.dll"):
            shutil.copy(os.path.join(stage, name), folder)
        shutil.copy(os.path.join(build, "bench", "bench_bare_window.exe"), folder)
        (floor_time, floor_memory), (shell_time, shell_memory) = measure(
            prefix, display, [(os.path.join(folder, "bench_bare_window.exe"), "^Bare window$"),
                              (os.path.join(folder, "quorin.exe"), "Checking Edge WebView Runtime")], starts)
    finally:
        display.stop()
        prefix.remove()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"Start to the first window, median of {starts} starts each, in turns (goal: <= 1.2 x the floor)")
    print(f"  bare Win32 window (floor)        {floor_time * 1000:8.0f} ms")
    print(f"  quorin.exe (runtime prompt)      {shell_time * 1000:8.0f} ms   ratio {shell_time / floor_time:.2f}")
    print("Resident memory once the window is up (the Wine process)")
    print(f"  bare Win32 window (floor)        {floor_memory:8d} KiB")
    print(f"  quorin.exe                       {shell_memory:8d} KiB   over the floor {shell_memory - floor_memory} KiB"
          f"   ratio {shell_memory / floor_memory:.2f}")


if __name__ == "__main__":
    main()
