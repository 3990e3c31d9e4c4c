#!/usr/bin/env bash
# The Debian packages, tried without installing them:
#   1. cpack builds the three packages from the build folder;
#   2. their control data: names, computed dependencies, maintainer scripts,
#      conffiles; their files at their places with their modes; lintian
#      (when it is on the machine) reports no errors;
#   3. the packages unpacked into a temporary root run from there: the
#      reference server with its installed demo data, the host with the
#      installed gateway library and pages, a timetable page served;
#      SIGHUP makes the host reopen its access log after a rotation;
#   4. both units tell systemd when they are ready and feed its watchdog
#      (Type=notify, WatchdogSec=30), the host's stop outlasts its drain
#      time, its default file turns the admin listener on; systemd-analyze
#      verify reports nothing (skipped without systemd).
# Nothing outside the temporary folder is changed.
#
# usage: package_test.sh BUILD_DIR
set -euo pipefail

BUILD_DIR=$(cd "$1" && pwd)
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
check() {
  echo "ok: $*"
}

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[ -n "$VERSION" ] || fail "no project version in $BUILD_DIR/CMakeCache.txt"

# --- 1. build the packages ----------------------------------------------------
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/packages" >"$WORK/cpack.log" 2>&1) ||
  { cat "$WORK/cpack.log"; fail "cpack"; }
INFOSERVER="$WORK/packages/ferulan-infoserver_${VERSION}-1_amd64.deb"
CONTROL="$WORK/packages/ferulan-infoserver-control_${VERSION}-1_amd64.deb"
REFSERVER="$WORK/packages/ferulan-refserver_${VERSION}-1_amd64.deb"
for package in "$INFOSERVER" "$CONTROL" "$REFSERVER"; do
  [ -f "$package" ] || fail "cpack made no $(basename "$package")"
done
check "three packages built for version $VERSION"

# --- 2. control data and contents ---------------------------------------------
field() { dpkg-deb --field "$1" "$2"; }
expect_in() {  # text, part, what
  case "$1" in *"$2"*) ;; *) fail "$3: '$2' missing in: $1" ;; esac
}
expect_out() {  # text, part, what
  case "$1" in *"$2"*) fail "$3: '$2' must not be in: $1" ;; esac
}

depends=$(field "$INFOSERVER" Depends)
expect_in "$depends" "adduser" "ferulan-infoserver Depends"
expect_in "$depends" "libc6" "ferulan-infoserver Depends (computed)"
expect_in "$depends" "libpugixml1v5" "ferulan-infoserver Depends (computed)"
expect_out "$depends" "libqt6" "ferulan-infoserver Depends"
depends=$(field "$CONTROL" Depends)
expect_in "$depends" "libqt6widgets6" "ferulan-infoserver-control Depends"
expect_out "$depends" "libboost" "ferulan-infoserver-control Depends"
expect_in "$(field "$REFSERVER" Depends)" "adduser" "ferulan-refserver Depends"
check "dependencies computed: $(field "$INFOSERVER" Depends)"

mkdir -p "$WORK/control"
dpkg-deb --control "$INFOSERVER" "$WORK/control/infoserver"
dpkg-deb --control "$REFSERVER" "$WORK/control/refserver"
for script in postinst prerm postrm; do
  [ -x "$WORK/control/infoserver/$script" ] || fail "ferulan-infoserver has no $script"
  [ -x "$WORK/control/refserver/$script" ] || fail "ferulan-refserver has no $script"
done
diff <(sort "$WORK/control/infoserver/conffiles") - <<'LIST' || fail "ferulan-infoserver conffiles"
/etc/default/ferulan-infoserver
/etc/ferulan/registry.xml
/etc/logrotate.d/ferulan-infoserver
LIST
diff "$WORK/control/refserver/conffiles" - <<'LIST' || fail "ferulan-refserver conffiles"
/etc/default/ferulan-refserver
LIST
script="$WORK/control/infoserver/postinst"
expect_in "$(cat "$script")" 'install -d -m 0750 -o root -g ferulan "$CONFIG_DIR"' "postinst"
expect_in "$(cat "$script")" 'chmod 0640 "$CONFIG_FILE"' "postinst"
expect_in "$(cat "$script")" 'if [ ! -e "$CONFIG_FILE" ]' "postinst keeps an existing file"
check "maintainer scripts and conffiles"

# "mode owner path" of every file and link in a package.
contents() {
  dpkg-deb --contents "$1" | awk '{ print $1, $2, $6 }'
}
expect_file() {  # package, "mode owner ./path"
  grep -qxF -- "$2" <(contents "$1") || fail "$(basename "$1"): no '$2'"
}
expect_file "$INFOSERVER" "-rwxr-xr-x root/root ./usr/bin/ferulan-infoserver"
expect_file "$INFOSERVER" "-rwxr-xr-x root/root ./usr/bin/ferulan-config"
expect_file "$INFOSERVER" "-rw-r--r-- root/root ./usr/lib/ferulan/libferulanIS.so"
expect_file "$INFOSERVER" "-rw-r--r-- root/root ./usr/share/ferulan/site/NoConnectionError.html"
expect_file "$INFOSERVER" "-rw-r--r-- root/root ./usr/lib/systemd/system/ferulan-infoserver.service"
expect_file "$INFOSERVER" "-rw-r--r-- root/root ./etc/ferulan/registry.xml"
expect_file "$INFOSERVER" "-rw-r--r-- root/root ./etc/default/ferulan-infoserver"
expect_file "$INFOSERVER" "-rw-r--r-- root/root ./etc/logrotate.d/ferulan-infoserver"
expect_file "$INFOSERVER" "-rw-r--r-- root/root ./usr/share/doc/ferulan-infoserver/nginx-ferulan.conf"
expect_file "$INFOSERVER" "-rw-r--r-- root/root ./usr/share/doc/ferulan-infoserver/copyright"
expect_file "$CONTROL" "-rwxr-xr-x root/root ./usr/bin/ferulanInfoServerControl"
expect_file "$CONTROL" "-rw-r--r-- root/root ./usr/share/ferulan/control/ferulanInfoServerControl.EN.lng"
expect_file "$REFSERVER" "-rwxr-xr-x root/root ./usr/bin/ferulan-refserver"
expect_file "$REFSERVER" "-rw-r--r-- root/root ./usr/share/ferulan/refserver/demo/users.json"
expect_file "$REFSERVER" "-rw-r--r-- root/root ./usr/lib/systemd/system/ferulan-refserver.service"
if contents "$INFOSERVER" | grep -q 'ferulanInfoServerControl'; then
  fail "the Qt program belongs to ferulan-infoserver-control only"
fi
if contents "$REFSERVER" | grep -q ' \./usr/lib/ferulan/'; then
  fail "ferulan-refserver carries the gateway library"
fi
check "files at their places with their modes"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$INFOSERVER" "$CONTROL" "$REFSERVER" >"$WORK/lintian.log" 2>&1 || true
  if grep -q '^E: ' "$WORK/lintian.log"; then
    cat "$WORK/lintian.log"
    fail "lintian reports errors"
  fi
  check "lintian: no errors ($(grep -c '^W: ' "$WORK/lintian.log" || true) warnings)"
else
  echo "skipped: lintian is not on this machine"
fi

# --- 3. run the unpacked programs -----------------------------------------------
ROOT="$WORK/root"
for package in "$INFOSERVER" "$CONTROL" "$REFSERVER"; do dpkg-deb -x "$package" "$ROOT"; done
grep -q "Name=\"ProductVersion\" Value=\"$VERSION\"" "$ROOT/etc/ferulan/registry.xml" ||
  fail "the registry file does not carry the product version $VERSION"
for program in ferulan-infoserver ferulan-refserver ferulan-config ferulanInfoServerControl; do
  [ "$("$ROOT/usr/bin/$program" --version)" = "$program $VERSION" ] || fail "$program --version"
done
check "registry file and --version show $VERSION"

# Waits for "listening on ADDR:PORT" in the file $1 and prints ADDR:PORT.
listening_address() {
  for _ in $(seq 1 100); do
    local line
    line=$(grep -m1 '^listening on ' "$1" 2>/dev/null || true)
    [ -n "$line" ] && { echo "${line#listening on }"; return 0; }
    sleep 0.1
  done
  cat "$1" >&2
  fail "no 'listening on' in $1"
}

# The reference server finds its demo data at its installed place.
"$ROOT/usr/bin/ferulan-refserver" --listen 127.0.0.1:0 >"$WORK/refserver.out" 2>&1 &
PIDS+=($!)
SERVER=$(listening_address "$WORK/refserver.out")

export FERULAN_REGISTRY="$ROOT/etc/ferulan/registry.xml"
export FERULAN_COMMON_APPDATA="$ROOT/var/lib"
CONFIG_FILE="$FERULAN_COMMON_APPDATA/Quelmar Systems/ferulan 6 InfoServer/ferulanInfoServerConfig.xml"
"$ROOT/usr/bin/ferulan-config" set "ServerAddress=${SERVER%:*}" "ServerPort=${SERVER##*:}" \
  "FileID={6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}" "SitesPath=$ROOT/usr/share/ferulan/site" \
  "LogActive=0" >/dev/null
[ -f "$CONFIG_FILE" ] || fail "ferulan-config wrote no $CONFIG_FILE"

# The host finds the gateway library at its installed place.
"$ROOT/usr/bin/ferulan-infoserver" --listen 127.0.0.1:0 --access-log "$WORK/access.log" \
  >"$WORK/infoserver.out" 2>&1 &
HOST_PID=$!
PIDS+=("$HOST_PID")
HOST=$(listening_address "$WORK/infoserver.out")

status=$(curl -sS -o "$WORK/page.html" -w '%{http_code}' "http://$HOST/ferulan?type=class&name=5a")
[ "$status" = 200 ] || fail "the timetable page answered $status"
grep -q '5a' "$WORK/page.html" || fail "the timetable page does not name class 5a"
grep -qi '<table' "$WORK/page.html" || fail "the timetable page has no table"
check "a timetable page served by the unpacked host, gateway and reference server"

# Rotation: rename the access log, SIGHUP, and the next request is in a new file.
mv "$WORK/access.log" "$WORK/access.log.1"
kill -HUP "$HOST_PID"
for _ in $(seq 1 100); do [ -f "$WORK/access.log" ] && break; sleep 0.05; done
[ -f "$WORK/access.log" ] || fail "no new access log after SIGHUP"
curl -sS -o /dev/null "http://$HOST/ferulan?type=lessons"
kill -0 "$HOST_PID" || fail "the host ended on SIGHUP"
grep -q 'type=class&name=5a' "$WORK/access.log.1" || fail "the first request is not in the old log"
grep -q 'type=lessons' "$WORK/access.log" || fail "the request after SIGHUP is not in the new log"
check "SIGHUP reopens the access log"

# --- 4. the units ------------------------------------------------------------------
# A line of a unit, exactly.
expect_unit_line() {  # unit, line
  grep -qxF -- "$2" "$ROOT/usr/lib/systemd/system/$1.service" || fail "$1.service: no '$2'"
}
for unit in ferulan-infoserver ferulan-refserver; do
  expect_unit_line "$unit" "Type=notify"
  expect_unit_line "$unit" "NotifyAccess=main"
  expect_unit_line "$unit" "WatchdogSec=30"
done
# The drain time (10 s by default) ends before systemd kills the host.
expect_unit_line ferulan-infoserver "TimeoutStopSec=20"
grep -q '^FERULAN_OPTIONS=.*--admin-listen 127\.0\.0\.1:9180' "$ROOT/etc/default/ferulan-infoserver" ||
  fail "the default file does not turn the admin listener on at 127.0.0.1:9180"
check "units: Type=notify with the watchdog; the admin listener on in the default file"

if command -v systemd-analyze >/dev/null; then
  # verify looks for the programs at the paths the units name; those are
  # the unpacked ones, so they are linked under a copy of each unit.
  for unit in ferulan-infoserver ferulan-refserver; do
    sed "s|/usr/bin/|$ROOT/usr/bin/|" "$ROOT/usr/lib/systemd/system/$unit.service" \
      >"$WORK/$unit.service"
    if ! systemd-analyze verify --man=no "$WORK/$unit.service" >"$WORK/verify.log" 2>&1; then
      cat "$WORK/verify.log"
      fail "systemd-analyze verify $unit.service"
    fi
    if [ -s "$WORK/verify.log" ]; then
      cat "$WORK/verify.log"
      fail "systemd-analyze verify $unit.service warns"
    fi
  done
  check "systemd-analyze verify: both units"
else
  echo "skipped: systemd-analyze is not on this machine"
fi

echo "package tests passed"
