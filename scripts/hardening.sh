#!/bin/sh
# The hardening steps of CI, each in a build directory of its own:
#   1. the whole test suite built with ASan and UBSan;
#   2. the service and server tests built with TSan;
#   3. the three fuzzers (clang, libFuzzer, ASan, UBSan), 60 s each from their seed corpora.
# Exits non-zero on the first failure or fuzzer finding.
# HARDENING_STEPS picks steps (default "asan tsan fuzz"); FUZZ_SECONDS changes the fuzz time;
# the build directories are $HARDENING_BUILD_PREFIX-asan, -tsan and -fuzz (default build-hard).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${HARDENING_BUILD_PREFIX:-$root/build-hard}
steps=${HARDENING_STEPS:-asan tsan fuzz}
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

log() { printf '\n=== hardening: %s (%s)\n' "$1" "$(date +%T)"; }

configure() { # DIR, then cmake arguments
    dir=$1
    shift
    mkdir -p "$dir"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log"; return 1; }
}

asan_step() {
    dir=$prefix-asan
    log "ASan+UBSan build of the whole suite"
    configure "$dir" -DVT_SANITIZE=address,undefined
    cmake --build "$dir" --parallel "$jobs"
    log "ASan+UBSan tests"
    # Qt and fontconfig keep caches for the life of the process, and zbar's result cache
    # loses a few symbols of its own; only our leaks count.
    cat >"$dir/lsan.supp" <<'SUPP'
leak:libfontconfig
leak:libzbar
leak:libQt6
leak:libdbus
leak:libglib
SUPP
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
        LSAN_OPTIONS=suppressions=$dir/lsan.supp \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600
}

tsan_step() {
    dir=$prefix-tsan
    log "TSan build of the service and server tests"
    configure "$dir" -DVT_SANITIZE=thread
    # Qt is not instrumented, so the widget tests stay out: the service tests and the
    # server's own test executable only.
    cmake --build "$dir" --parallel "$jobs" --target tests/service/all server_tests
    log "TSan tests"
    # The server executable that some tests start is built without the test executables'
    # built-in suppressions: cpp-httplib is not instrumented, so its own synchronisation is
    # invisible to TSan. Nor is that of Qt and its glib event loop, which the terminal's
    # transport runs on (Qt Network's thread takes over objects moved to it through Qt's own
    # locks). Everything of ours is still checked.
    cat >"$dir/tsan.supp" <<'SUPP'
called_from_lib:libcpp-httplib.so
called_from_lib:libQt6Core.so
called_from_lib:libQt6Network.so
race:libQt6Core.so
race:libQt6Network.so
called_from_lib:libglib-2.0.so
race:libglib-2.0.so
race:std::__detail::_BracketMatcher
race:std::__detail::_Executor
race:std::__detail::_NFA
SUPP
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$dir/tsan.supp"
    ctest --test-dir "$dir/tests/service" --output-on-failure --parallel "$jobs" --timeout 600
    ctest --test-dir "$dir/tests/server" -L server --output-on-failure --parallel "$jobs" --timeout 600
}

ensure_libfuzzer() {
    probe=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' \
        >"$probe/probe.cpp"
    if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
        echo "libFuzzer is missing: installing libclang-rt-14-dev"
        if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends libclang-rt-14-dev
    fi
    rm -rf "$probe"
}

run_fuzzer() { # NAME CORPUS-NAME
    name=$1
    corpus=$dir/run/$2
    rm -rf "$corpus" "$dir/run/$name-findings"
    mkdir -p "$corpus" "$dir/run/$name-findings"
    cp "$dir/seeds/$2/"* "$corpus/"
    # A fresh copy of the seeds each run: the time stays bounded and the committed seeds rule.
    if "$dir/tests/fuzz/$name" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=8192 -print_final_stats=1 -artifact_prefix="$dir/run/$name-findings/" "$corpus" \
        >"$dir/run/$name.log" 2>&1; then
        echo "$name: $(grep -E '^#[0-9]+.*DONE' "$dir/run/$name.log" | tail -n 1)"
    else
        echo "$name: FINDING (log $dir/run/$name.log, inputs in $dir/run/$name-findings/)"
        tail -n 60 "$dir/run/$name.log"
        return 1
    fi
}

fuzz_step() {
    dir=$prefix-fuzz
    log "fuzzers"
    ensure_libfuzzer
    CC=clang CXX=clang++ configure "$dir" -DVT_FUZZ=ON
    cmake --build "$dir" --parallel "$jobs" --target fuzzers
    rm -rf "$dir/seeds"
    sh "$root/tests/fuzz/make_seeds.sh" "$dir/seeds"
    mkdir -p "$dir/run"
    set -- answer_fuzzer:answer query_fuzzer:query server_request_fuzzer:server_request
    if [ "$jobs" -ge 3 ]; then
        # One core each, side by side.
        pids=""
        for f in "$@"; do
            run_fuzzer "${f%%:*}" "${f#*:}" &
            pids="$pids $!"
        done
        failed=0
        for p in $pids; do wait "$p" || failed=1; done
        return $failed
    fi
    for f in "$@"; do run_fuzzer "${f%%:*}" "${f#*:}"; done
}

start=$(date +%s)
for step in $steps; do
    case $step in
    asan) asan_step ;;
    tsan) tsan_step ;;
    fuzz) fuzz_step ;;
    *)
        echo "unknown hardening step: $step" >&2
        exit 2
        ;;
    esac
done
log "all steps passed in $(($(date +%s) - start)) s"
