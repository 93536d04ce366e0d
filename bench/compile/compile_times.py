#!/usr/bin/python3
"""Compile time of each screen file of terminal/ beside a file that includes only the Qt
widget headers a screen uses, each compiled alone with the flags of the build.

    bench/compile/compile_times.py BUILD_DIR [RUNS]

Times are the compiler's CPU time (user + system, best of RUNS), which a busy machine
disturbs far less than wall time. The precompiled header of the target is used as the
build uses it.
"""
import json
import os
import resource
import shlex
import subprocess
import sys
import tempfile

SCREEN_DIR = "terminal/"
BASELINE = """#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QTableView>
int baseline() { return 0; }
"""


def cpu_seconds(argv, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def best(argv, cwd, runs):
    return min(cpu_seconds(argv, cwd) for _ in range(runs))


def with_source(argv, source, output):
    out = list(argv)
    out[out.index("-o") + 1] = output
    out[out.index("-c") + 1] = source
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    # The build directory lies in the source tree (build/, build-*).
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    source_root = os.path.dirname(build)
    screens = [e for e in entries
               if os.path.relpath(e["file"], source_root).startswith(SCREEN_DIR)]
    screens.sort(key=lambda e: e["file"])
    with tempfile.TemporaryDirectory() as tmp:
        base_src = os.path.join(tmp, "baseline.cpp")
        with open(base_src, "w") as f:
            f.write(BASELINE)
        first = shlex.split(screens[0]["command"])
        # The baseline without the target's precompiled header: only the Qt headers.
        plain = list(first)
        while "-include" in plain:
            i = plain.index("-include")
            del plain[i:i + 2]
        plain = [a for a in plain if "cmake_pch" not in a]
        for flag in ("-Winvalid-pch",):
            if flag in plain:
                plain.remove(flag)
        base = best(with_source(plain, base_src, os.path.join(tmp, "b.o")), screens[0]["directory"], runs)
        print(f"{'baseline (Qt widget headers only)':40s} {base:6.2f} s")
        header_src = os.path.join(tmp, "controller_header.cpp")
        with open(header_src, "w") as f:
            f.write('#include "terminal/login_ViewController.h"\n')
        own = [a for a in plain]
        own.insert(1, "-I" + source_root)
        own.insert(1, "-I" + os.path.join(source_root, "terminal"))
        t = best(with_source(own, header_src, os.path.join(tmp, "h.o")), screens[0]["directory"], runs)
        print(f"{'login_ViewController.h alone':40s} {t:6.2f} s  {t / base:4.2f}x")
        for e in screens:
            argv = with_source(shlex.split(e["command"]), e["file"], os.path.join(tmp, "s.o"))
            t = best(argv, e["directory"], runs)
            name = os.path.relpath(e["file"], os.path.dirname(build))
            print(f"{name:40s} {t:6.2f} s  {t / base:4.2f}x")


if __name__ == "__main__":
    main()
