#!/bin/sh
# Runs the terminal against the bundled voucher server with a demo database:
# installs what is missing, builds, starts voucher-server --demo on loopback in the background,
# starts voucher-terminal pointed at it, and stops the server when the terminal exits.
#
# Environment: BUILD_DIR (default build/), DEMO_DIR (database and QR codes, default
# $BUILD_DIR/demo), DEMO_INTERFACE (the interface whose hardware address is the terminal
# identity, default the one of the default route), DEMO_ADMIN_LISTEN (the management platform's
# address, default a free loopback port).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
demo=${DEMO_DIR:-$build/demo}

"$root/scripts/install-deps.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
There is no display to show the terminal on (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run it in a virtual X server instead:

  xvfb-run -a -s "-screen 0 320x480x24" $0

MSG
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target voucher-server voucher-terminal

# The terminal identity is the hardware address of the machine's primary interface.
interface=${DEMO_INTERFACE:-$(awk '$2 == "00000000" { print $1; exit }' /proc/net/route 2>/dev/null || true)}
if [ -z "$interface" ] || [ ! -e "/sys/class/net/$interface/address" ]; then
  interface=$(ls /sys/class/net | grep -v '^lo$' | head -n 1 || true)
fi
if [ -z "$interface" ]; then
  echo "No network interface with a hardware address; set DEMO_INTERFACE." >&2
  exit 1
fi
echo "Terminal identity from interface $interface"

mkdir -p "$demo"
log="$demo/server.log"
"$build/server/voucher-server" --demo --db "$demo/voucher-demo.db" --qr-dir "$demo/qr" \
  --interface "$interface" --listen 127.0.0.1:0 --admin-listen "${DEMO_ADMIN_LISTEN:-127.0.0.1:0}" \
  >"$demo/server.out" 2>"$log" &
server=$!
stop_server() { kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; }
trap stop_server EXIT
trap 'exit 130' INT TERM

# The server prints what it made, then the addresses it listens on.
tries=0
until grep -q '^management platform on ' "$demo/server.out" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 100 ]; then
    echo "voucher-server did not start:" >&2
    cat "$demo/server.out" "$log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
cat "$demo/server.out"
url=$(sed -n 's/^listening on //p' "$demo/server.out")
platform=$(sed -n 's/^management platform on \([^ ]*\).*/\1/p' "$demo/server.out")
echo "Access log: $log"
echo "Log in on the terminal with the demo password above."
echo "Management platform (管理网站平台): $platform"
echo "  log in as admin with the demo administrator password above, choose 演示商户 under 商户,"
echo "  then bind another terminal under 终端增加 or issue vouchers under 凭证管理."

"$build/app/voucher-terminal" --service-url "$url" --interface "$interface"
