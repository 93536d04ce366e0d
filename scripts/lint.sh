#!/bin/sh
# The habits CI keeps on our own code: clang-format clean, and clang-tidy's bugprone and
# performance checks (.clang-tidy) clean. Needs a configured build for clang-tidy's compile
# commands (build/ or $BUILD_DIR; scripts/build.sh makes it).
#   scripts/lint.sh            both, on every source
#   scripts/lint.sh --format   formatting only (fast; no build needed)
#   scripts/lint.sh --programs both, clang-tidy only on the two programs' code (what CI runs:
#                              the tests' sources would double its time on a small machine)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cd "$root"

sources=$(git ls-files '*.cpp' '*.h')

echo "lint: clang-format"
# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $sources; then
    echo "lint: run clang-format -i on the files above" >&2
    exit 1
fi
[ "${1:-}" = --format ] && exit 0

echo "lint: clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json; run scripts/build.sh first" >&2
    exit 1
fi
# The compile commands without GCC's precompiled headers, which clang cannot read; every
# source includes what it uses, so nothing is lost.
mkdir -p "$build/tidy"
/usr/bin/python3 - "$build/compile_commands.json" "$build/tidy/compile_commands.json" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    words, kept, skip = e["command"].split(" "), [], False
    for i, w in enumerate(words):
        if skip:
            skip = False
        elif w == "-Winvalid-pch":
            pass
        elif w == "-include" and i + 1 < len(words) and words[i + 1].endswith("cmake_pch.hxx"):
            skip = True
        else:
            kept.append(w)
    e["command"] = " ".join(kept)
json.dump(entries, open(sys.argv[2], "w"))
PY
# Our own translation units only: generated moc files and the fuzzers' clang-only flags stay out.
units=$(git ls-files '*.cpp' | grep -v '^tests/fuzz/')
[ "${1:-}" = --programs ] && units=$(git ls-files '*.cpp' | grep -v -e '^tests/' -e '^bench/')
# shellcheck disable=SC2086
run-clang-tidy -p "$build/tidy" -quiet -j "$(nproc)" $(printf "$root/%s " $units) >"$build/clang-tidy.log" 2>&1 ||
    { grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u >&2; echo "lint: clang-tidy found the above" >&2; exit 1; }
echo "lint: clean"
