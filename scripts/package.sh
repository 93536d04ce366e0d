#!/bin/sh
# Builds the Debian packages voucher-server and voucher-terminal into out/ (or $PACKAGE_DIR),
# from a build of their own in build-package/ (or $PACKAGE_BUILD_DIR) with Debian's flags.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-$root/build-package}
out=${PACKAGE_DIR:-$root/out}

"$root/scripts/install-deps.sh"

# Optimised, hardened (PIE, full RELRO, bind now, fortified), as Debian builds its packages.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DBUILD_TESTING=OFF \
    -DVT_SERVER_DEFAULT_DB=/var/lib/voucher-server/shop.db
cmake --build "$build" --parallel "$(nproc)" --target voucher-server voucher-terminal \
    voucher-terminal-media manpages
mkdir -p "$out"
rm -f "$out"/voucher-server_*.deb "$out"/voucher-terminal_*.deb
(cd "$build" && cpack -G DEB -B "$out" && rm -rf "$out/_CPack_Packages")
ls "$out"/voucher-server_*.deb "$out"/voucher-terminal_*.deb
