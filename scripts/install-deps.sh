#!/bin/sh
# Installs the Debian packages that building, testing and running the terminal and the
# bundled voucher server need. Skips what is already there.
set -eu

packages="
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format clang-tidy pkg-config git
  qt6-base-dev qt6-multimedia-dev qtkeychain-qt6-dev qt6-serialport-dev qt6-translations-l10n
  qt6-tools-dev qt6-l10n-tools
  nlohmann-json3-dev libzbar-dev libcpp-httplib-dev
  libmicrohttpd-dev libsqlite3-dev libsodium-dev libqrencode-dev libzint-dev libutfcpp-dev
  libpq-dev postgresql-15 postgresql-common nginx
  libmstch-dev chromium chromium-driver python3-selenium
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk xvfb xauth dbus dbus-x11 gnome-keyring
  dpkg-dev file help2man adduser lintian desktop-file-utils appstream systemd
"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  echo "All packages are installed."
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
