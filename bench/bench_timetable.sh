#!/usr/bin/env bash
# Served-path benchmark of a class timetable: ferulan-infoserver with the
# gateway, which logs in to ferulan-refserver (the demo school), calls and
# logs off for every page, next to nginx serving the same page as a static
# file.
#
# All run on loopback; wrk drives each at 1, 16 and 64 connections and the
# script prints requests/s, 50th- and 99th-percentile latency of both and the
# ratio of requests/s (host / nginx), then the peak resident memory of the
# host and of the reference server. Nothing is asserted: the figures are for
# people.
#
# Environment (all optional): BUILD_DIR, EXTENSION, DURATION, CONNECTIONS (see
# bench_common.sh) and
#   CLASS       class whose timetable is requested (default: 5a)
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_NAME=bench_timetable
CLASS=${CLASS:-5a}
TARGET="/ferulan?type=class&name=$CLASS"
# shellcheck source=bench/bench_common.sh
source bench/bench_common.sh

SERVER_PROGRAM=$BUILD_DIR/bin/ferulan-refserver
DEMO_FILE_ID="{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}"
bench_require_built "$SERVER_PROGRAM"

# --- the reference server with its own copy of the demo school
cp -r server/demo "$WORK/data"
bench_start refserver "$SERVER_PROGRAM" --listen 127.0.0.1:0 --data "$WORK/data"
SERVER_PID=$STARTED_PID
SERVER_PORT=${STARTED_ADDRESS##*:}

# --- the gateway's configuration, pointing at it; the request log is off so
# that the figures show the served path, not the log file
CONFIG_DIR="$WORK/appdata/Quelmar Systems/ferulan 6 InfoServer"
mkdir -p "$CONFIG_DIR"
cat >"$WORK/registry.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Preferences>
  <HKEY_LOCAL_MACHINE><Software><Quelmar_x0020_Systems><ferulan_x0020_6><InfoServer>
    <Entry Name="ProductVersion" Value="6.0.173"/>
    <Entry Name="ProductLanguage" Value="de"/>
  </InfoServer></ferulan_x0020_6></Quelmar_x0020_Systems></Software></HKEY_LOCAL_MACHINE>
</Preferences>
XML
cat >"$CONFIG_DIR/ferulanInfoServerConfig.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Preferences>
  <InfoServerConfiguration>
    <Entry Name="ServerAddress" Value="127.0.0.1"/>
    <Entry Name="ServerPort" Value="$SERVER_PORT"/>
    <Entry Name="FileID" Value="$DEMO_FILE_ID"/>
    <Entry Name="PollTime" Value="5000"/>
    <Entry Name="PlanDatei" Value="Demo"/>
    <Entry Name="SitesPath" Value="$PWD/site"/>
    <Entry Name="CompressionEnabled" Value="1"/>
    <Entry Name="MinFileSizeForComp" Value="8192"/>
    <LoggingOptions>
      <Entry Name="LogActive" Value="0"/>
    </LoggingOptions>
  </InfoServerConfiguration>
</Preferences>
XML
chmod 600 "$CONFIG_DIR/ferulanInfoServerConfig.xml"

bench_start_host
HOST_URL="http://$HOST_ADDRESS$TARGET"
bench_fetch_page "$HOST_URL"
[ "$PAGE_STATUS" = 200 ] || bench_fail "the timetable answered $PAGE_STATUS, not 200"
grep -qF "Stundenplan Klasse $CLASS" "$WORK/www/page" ||
  bench_fail "the page does not hold \"Stundenplan Klasse $CLASS\""
bench_start_nginx "$TARGET"

bench_compare "host -> gateway -> refserver" "$HOST_URL"
echo
bench_print_peak_memory ferulan-infoserver "$HOST_PID"
bench_print_peak_memory ferulan-refserver "$SERVER_PID"
echo
bench_count_syscalls "$HOST_PID" "$HOST_URL" 1000
