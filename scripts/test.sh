#!/bin/sh
# Installs what is missing, builds, and runs every test headless.
# With --hardening (always in CI) it then also runs the sanitizer builds and the fuzzers.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
hardening=no
if [ "${1:-}" = "--hardening" ] || [ "${CI:-}" = "true" ]; then hardening=yes; fi

"$root/scripts/install-deps.sh"
# CI fails on a formatting difference and on any warning of our own code.
if [ "${CI:-}" = "true" ]; then
  "$root/scripts/lint.sh" --format
  "$root/scripts/build.sh" -DVT_WERROR=ON
  "$root/scripts/lint.sh" --programs
else
  "$root/scripts/build.sh"
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-$root/build}" --output-on-failure --parallel "$(nproc)" --timeout 600

# CI runs as root on a throwaway machine: build, install, run and remove the Debian packages.
if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ]; then
  "$root/tests/packaging/installed_packages_test.sh"
fi

if [ "$hardening" = yes ] && [ -x "$root/scripts/hardening.sh" ]; then
  "$root/scripts/hardening.sh"
fi
