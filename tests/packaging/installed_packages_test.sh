#!/bin/sh
# The Debian packages on a throwaway machine, as root (CI): builds them, checks them with
# lintian, installs them with dpkg, runs the installed programs (the server as its own user,
# as its unit starts it, the terminal offscreen against it), removes them and checks that the
# database stays until a purge. It installs and removes system packages, so it runs only with
# CI=true or --on-this-machine.
#   BUILD_DIR: the test build with the end-to-end test (default build/)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${PACKAGE_DIR:-$root/out}

if [ "$(id -u)" -ne 0 ]; then
    echo "installed packages test: needs root" >&2
    exit 2
fi
if [ "${CI:-}" != true ] && [ "${1:-}" != --on-this-machine ]; then
    echo "installed packages test: installs packages system-wide; give --on-this-machine" >&2
    exit 2
fi

work=$(mktemp -d)
chmod 0711 "$work" # the service user reaches its database below
server_pid=""
terminal_pid=""
cleanup() {
    [ -z "$terminal_pid" ] || kill "$terminal_pid" 2>/dev/null || true
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n=== packages: %s (%s)\n' "$1" "$(date +%T)"; }
fail() {
    echo "installed packages test: $*" >&2
    exit 1
}
# Waits up to a generous bound for a pattern in a file.
wait_for() { # PATTERN FILE
    for _ in $(seq 1 240); do
        if grep -q -- "$1" "$2" 2>/dev/null; then return 0; fi
        sleep 0.5
    done
    return 1
}

step "build the packages"
"$root/scripts/package.sh"
server_deb=$(ls "$out"/voucher-server_*.deb)
terminal_deb=$(ls "$out"/voucher-terminal_*.deb)
version=$(dpkg-deb -f "$server_deb" Version)

step "lintian"
lintian --fail-on error --tag-display-limit 0 "$server_deb" "$terminal_deb"

step "install"
dpkg -i "$server_deb" "$terminal_deb"
[ "$(/usr/bin/voucher-server --version)" = "voucher-server $version" ] || fail "server version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /usr/bin/voucher-terminal --version)" = \
    "voucher-terminal $version" ] || fail "terminal version"
# Nothing installed points back into the tree it was built from.
installed_files=$(dpkg -L voucher-server voucher-terminal | sort -u | while read -r f; do
    if [ -f "$f" ]; then echo "$f"; fi
done)
# shellcheck disable=SC2086 # one file name a line, none with blanks
! grep -l -e "$root" $installed_files || fail "installed files name the source or build tree"
getent passwd voucher-server >/dev/null || fail "no voucher-server user"
[ "$(stat -c %U /var/lib/voucher-server)" = voucher-server ] || fail "state directory owner"

unit=/usr/lib/systemd/system/voucher-server.service
# verify reports a misspelt or unknown setting and goes on: any word from it is a failure.
verified=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify: $verified"
# The camera and the tones come with the media module, which the program loads when first
# needed: the program itself links neither Qt Multimedia nor zbar.
module=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/voucher-terminal/media.so
[ -f "$module" ] || fail "no media module at $module"
! readelf -d /usr/bin/voucher-terminal | grep -E "Multimedia|zbar" ||
    fail "the terminal links what its media module is for"
! ldd "$module" | grep "not found" || fail "the media module misses libraries"
grep -qF "${module%/*}" /usr/bin/voucher-terminal || fail "the terminal does not look in ${module%/*}"
desktop-file-validate /usr/share/applications/*.desktop
appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml

step "operator commands on the installed database, as root"
# No --db: the installed server's default, the service's database. Made by root, it still
# belongs to the service.
voucher-server bind-terminal --device-id 00:1a:2b:3d:4e:5f --merchant "演示商户" --name "收银台" \
    --tel 400 >"$work/bind.out"
[ "$(stat -c %U /var/lib/voucher-server/shop.db)" = voucher-server ] || fail "database owner"
runuser -u voucher-server -- voucher-server list-consumptions >/dev/null
# A server that root starts on the service's database runs as the service's user.
voucher-server --listen 127.0.0.1:0 --admin-listen 127.0.0.1:0 --quiet >"$work/root-server.log" 2>&1 &
server_pid=$!
wait_for "listening on" "$work/root-server.log" || fail "server did not start as root"
[ "$(ps -o uid= -p "$server_pid" | tr -d " ")" = "$(id -u voucher-server)" ] ||
    fail "a server started by root kept root's rights"
kill "$server_pid"
wait "$server_pid" || true
server_pid=""

step "the installed server as its own user, started as its unit starts it"
# The unit's command line, with a throwaway database and a free port for its options.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
program=${exec_start%% *}
# shellcheck disable=SC2016 # the unit's own text, not expanded
[ "${exec_start#* }" = '$VOUCHER_SERVER_OPTIONS' ] || fail "unexpected ExecStart: $exec_start"
# The end-to-end test makes its own database, then starts the server through this.
cat >"$work/installed-server" <<WRAPPER
#!/bin/sh
# --db FILE ...: the directory of the database becomes the service user's.
chown -R voucher-server:voucher-server "\$(dirname "\$2")"
exec setpriv --reuid=voucher-server --regid=voucher-server --init-groups --no-new-privs -- \
    $program "\$@"
WRAPPER
chmod 0755 "$work/installed-server"
VOUCHER_SERVER_UNDER_TEST=$work/installed-server QT_QPA_PLATFORM=offscreen \
    "$build/tests/server/server_end_to_end_test"

step "the installed terminal, offscreen, against the installed server"
mkdir -m 0750 "$work/state"
chown voucher-server:voucher-server "$work/state"
# The shipped options, on a throwaway database and a free port.
# shellcheck disable=SC1091 # the installed file
. /etc/default/voucher-server
case $VOUCHER_SERVER_OPTIONS in
*"--db /var/lib/voucher-server/shop.db"*"--listen 127.0.0.1:8471"*"--admin-listen 127.0.0.1:8472"*) ;;
*) fail "unexpected options in /etc/default/voucher-server: $VOUCHER_SERVER_OPTIONS" ;;
esac
VOUCHER_SERVER_OPTIONS=$(printf '%s\n' "$VOUCHER_SERVER_OPTIONS" |
    sed "s|/var/lib/voucher-server/shop.db|$work/state/shop.db|; s|127.0.0.1:847[12]|127.0.0.1:0|g")
# shellcheck disable=SC2086 # the options split into words, as systemd splits them
setpriv --reuid=voucher-server --regid=voucher-server --init-groups --no-new-privs -- \
    "$program" $VOUCHER_SERVER_OPTIONS >"$work/server.log" 2>&1 &
server_pid=$!
wait_for "listening on" "$work/server.log" || fail "server did not start: $(cat "$work/server.log")"
[ "$(ps -o uid= -p "$server_pid" | tr -d " ")" = "$(id -u voucher-server)" ] ||
    fail "server not running as its user"
port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$work/server.log")
QT_QPA_PLATFORM=offscreen HOME=$work /usr/bin/voucher-terminal \
    --service-url "http://127.0.0.1:$port" --interface lo >"$work/terminal.log" 2>&1 &
terminal_pid=$!
# The start-up probe and the upgrade check reach the server.
wait_for "/client/upgrade" "$work/server.log" ||
    fail "no start-up requests: $(cat "$work/server.log" "$work/terminal.log")"
kill "$terminal_pid" "$server_pid"
wait "$terminal_pid" "$server_pid" 2>/dev/null || true
terminal_pid=""
server_pid=""

step "remove keeps the database, purge deletes it after saying so"
dpkg -r voucher-terminal voucher-server
if [ -e /usr/bin/voucher-server ] || [ -e /usr/bin/voucher-terminal ]; then
    fail "programs still there after removal"
fi
[ -f /var/lib/voucher-server/shop.db ] || fail "removal deleted the database"
dpkg --purge voucher-server >"$work/purge.out" 2>&1 || { cat "$work/purge.out"; exit 1; }
cat "$work/purge.out"
grep -q "deletes /var/lib/voucher-server" "$work/purge.out" || fail "purge did not say so"
[ ! -e /var/lib/voucher-server ] || fail "purge kept the database"
step "passed"
