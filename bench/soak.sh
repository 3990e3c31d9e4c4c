#!/usr/bin/env bash
# Soak test of the served path: ferulan-infoserver with the gateway, which
# logs in to ferulan-refserver (the demo school), calls and logs off for every
# page. wrk drives PAGES pages (default 100 000) at CONNECTIONS connections
# (default 64) in rounds; the script then prints the failures and the
# resident memory and open descriptors of the host and of the reference
# server before the load (after a warm-up) and after it.
#
# It fails when any page failed (a non-2xx/3xx answer, a connect, write or
# time-out error) or when a program holds more descriptors afterwards than
# before; memory is printed for people to judge. Not part of ./test.
#
# Environment (all optional): BUILD_DIR, EXTENSION (see bench_common.sh) and
#   PAGES        pages to fetch (default: 100000)
#   CONNECTIONS  concurrent connections (default: 64)
#   CLASS        class whose timetable is requested (default: 5a)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
BENCH_NAME=soak
PAGES=${PAGES:-100000}
CONNECTIONS=${CONNECTIONS:-64}
CLASS=${CLASS:-5a}
TARGET="/ferulan?type=class&name=$CLASS"
ROUND=10s
# shellcheck source=bench/bench_common.sh
source bench/bench_common.sh

# --- the reference server with its own copy of the demo school, and the
# gateway's configuration pointing at it, with the request log on: a soak
# should go through everything a real call does
bench_start_demo_server_and_configure_gateway "      <Entry Name=\"LogActive\" Value=\"1\"/>
      <Entry Name=\"LogFilePath\" Value=\"$WORK/requests.log\"/>
      <Entry Name=\"LogIP\" Value=\"1\"/>
      <Entry Name=\"LogURL\" Value=\"1\"/>"

bench_start_host
HOST_URL="http://$HOST_ADDRESS$TARGET"
status=$(curl -sS -o "$WORK/page" -w '%{http_code}' "$HOST_URL")
[ "$status" = 200 ] || bench_fail "the timetable answered $status, not 200"
grep -qF "Stundenplan Klasse $CLASS" "$WORK/page" ||
  bench_fail "the page does not hold \"Stundenplan Klasse $CLASS\""

# resident memory in KiB and open descriptors of PID
resources() {
  local pid=$1
  echo "$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status") $(find "/proc/$pid/fd" -mindepth 1 | wc -l)"
}

# one wrk round; prints "requests failed closed"
round() {
  wrk -t 2 -c "$CONNECTIONS" -d "$ROUND" "$HOST_URL" | awk '
    / requests in / { requests = $1 }
    /Non-2xx or 3xx responses:/ { failed += $NF }
    /Socket errors:/ { gsub(",", ""); failed += $4 + $8 + $10; closed = $6 }
    END { printf "%d %d %d\n", requests, failed, closed }'
}

# waits until the programs have closed what the last round left open
settle() { sleep 2; }

echo "warm-up: one round of $ROUND at $CONNECTIONS connections"
round >/dev/null
settle
read -r host_rss_before host_fds_before < <(resources "$HOST_PID")
read -r server_rss_before server_fds_before < <(resources "$SERVER_PID")

echo "soak: $PAGES pages at $CONNECTIONS connections, in rounds of $ROUND"
pages=0 failures=0 closed=0 started=$(date +%s)
while [ "$pages" -lt "$PAGES" ]; do
  read -r round_pages round_failures round_closed < <(round)
  [ "$round_pages" -gt 0 ] || bench_fail "a round fetched no page"
  pages=$((pages + round_pages))
  failures=$((failures + round_failures))
  closed=$((closed + round_closed))
  echo "  $pages pages, $failures failures"
done
seconds=$(($(date +%s) - started))
settle
read -r host_rss_after host_fds_after < <(resources "$HOST_PID")
read -r server_rss_after server_fds_after < <(resources "$SERVER_PID")

echo
echo "pages:     $pages in $seconds s ($((pages / (seconds > 0 ? seconds : 1))) per second)"
echo "failures:  $failures"
echo "closed:    $closed (connections ended by the host after an answer; not failures)"
printf '%-18s %12s %12s %10s %10s\n' program "RSS before" "RSS after" "fds before" "fds after"
printf '%-18s %9d KiB %9d KiB %10d %10d\n' ferulan-infoserver "$host_rss_before" \
  "$host_rss_after" "$host_fds_before" "$host_fds_after"
printf '%-18s %9d KiB %9d KiB %10d %10d\n' ferulan-refserver "$server_rss_before" \
  "$server_rss_after" "$server_fds_before" "$server_fds_after"

verdict=0
[ "$failures" -eq 0 ] || { echo "FAILED: $failures pages failed" >&2; verdict=1; }
if [ "$host_fds_after" -gt "$host_fds_before" ] || [ "$server_fds_after" -gt "$server_fds_before" ]; then
  echo "FAILED: open descriptors grew" >&2
  verdict=1
fi
exit "$verdict"
