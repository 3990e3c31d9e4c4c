#!/usr/bin/env bash
# Served-path benchmark of a class timetable through ferulan-infoserver with
# the gateway and ferulan-refserver (the demo school), in three rows measured
# in one run:
#   a  the gateway with a session per call (log in, call, log off each page),
#   b  the gateway with FERULAN_SESSION_POOL=$POOL (pooled, kept sessions),
#   c  nginx serving the same page as a static file.
#
# All run on loopback; wrk drives each at 1, 16 and 64 connections and the
# script prints requests/s, 50th- and 99th-percentile latency, failed
# answers and the ratios a/c and b/c, then the peak resident memory of both
# hosts and the reference server, and the system calls per page of both
# hosts (strace -c -f over 1000 pages). Its last line is
# "ratio@16 per-call=A pooled=B". Nothing is asserted: the figures are for
# people, and the ratios say more than the absolute numbers on a busy machine.
#
# Environment (all optional): BUILD_DIR, EXTENSION, DURATION, CONNECTIONS (see
# bench_common.sh) and
#   CLASS       class whose timetable is requested (default: 5a)
#   POOL        FERULAN_SESSION_POOL of row b (default: 8)
#   PAGES       pages of the system-call count (default: 1000; 0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_NAME=bench_timetable
CLASS=${CLASS:-5a}
POOL=${POOL:-8}
PAGES=${PAGES:-1000}
TARGET="/ferulan?type=class&name=$CLASS"
# shellcheck source=bench/bench_common.sh
source bench/bench_common.sh

# --- the reference server with its own copy of the demo school, and the
# gateway's configuration pointing at it; the request log is off so that the
# figures show the served path, not the log file
bench_start_demo_server_and_configure_gateway "      <Entry Name=\"LogActive\" Value=\"0\"/>"

bench_start_host host-per-call
PER_CALL_PID=$HOST_PID
PER_CALL_URL="http://$HOST_ADDRESS$TARGET"
bench_start_host host-pooled FERULAN_SESSION_POOL="$POOL"
POOLED_PID=$HOST_PID
POOLED_URL="http://$HOST_ADDRESS$TARGET"

bench_fetch_page "$PER_CALL_URL"
[ "$PAGE_STATUS" = 200 ] || bench_fail "the timetable answered $PAGE_STATUS, not 200"
grep -qF "Stundenplan Klasse $CLASS" "$WORK/www/page" ||
  bench_fail "the page does not hold \"Stundenplan Klasse $CLASS\""
cmp -s <(curl -sS "$POOLED_URL") "$WORK/www/page" || bench_fail "the pooled host serves other bytes"
bench_start_nginx "$TARGET"

echo
echo "a = host -> gateway -> refserver, a session per call"
echo "b = the same with FERULAN_SESSION_POOL=$POOL"
echo "c = nginx serving the same bytes as a static file"
echo "wrk $DURATION per run; latency in ms; failed: non-2xx/3xx answers and socket errors"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
printf '%-5s %8s %8s %8s %6s %6s %7s %7s %7s %7s %7s %7s %6s %6s\n' conns "a req/s" \
  "b req/s" "c req/s" "a/c" "b/c" "a p50" "a p99" "b p50" "b p99" "c p50" "c p99" "a fail" "b fail"
RATIO_LINE=""
for connections in $CONNECTIONS; do
  read -r a_rps a_p50 a_p99 a_failed a_closed < <(bench_measure "$PER_CALL_URL" "$connections")
  read -r b_rps b_p50 b_p99 b_failed b_closed < <(bench_measure "$POOLED_URL" "$connections")
  read -r c_rps c_p50 c_p99 c_failed c_closed < <(bench_measure "$NGINX_URL" "$connections")
  awk -v n="$connections" -v ar="$a_rps" -v br="$b_rps" -v cr="$c_rps" -v a50="$a_p50" \
    -v a99="$a_p99" -v b50="$b_p50" -v b99="$b_p99" -v c50="$c_p50" -v c99="$c_p99" \
    -v af="$a_failed" -v bf="$b_failed" '
    BEGIN {
      printf "%-5s %8.0f %8.0f %8.0f %6.3f %6.3f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %6d %6d\n",
             n, ar, br, cr, (cr > 0 ? ar / cr : 0), (cr > 0 ? br / cr : 0),
             a50, a99, b50, b99, c50, c99, af, bf
    }'
  if [ $((a_closed + b_closed + c_failed + c_closed)) -gt 0 ]; then
    echo "      (connections closed after an answer: a $a_closed, b $b_closed;" \
      "nginx: $c_failed failed, $c_closed closed)"
  fi
  if [ "$connections" = 16 ]; then
    RATIO_LINE=$(awk -v ar="$a_rps" -v br="$b_rps" -v cr="$c_rps" 'BEGIN {
      printf "ratio@16 per-call=%.3f pooled=%.3f", (cr > 0 ? ar / cr : 0), (cr > 0 ? br / cr : 0)
    }')
  fi
done
echo
bench_print_peak_memory "ferulan-infoserver (a)" "$PER_CALL_PID"
bench_print_peak_memory "ferulan-infoserver (b)" "$POOLED_PID"
bench_print_peak_memory ferulan-refserver "$SERVER_PID"
if [ "$PAGES" -gt 0 ]; then
  echo
  echo "a: $(bench_count_syscalls "$PER_CALL_PID" "$PER_CALL_URL" "$PAGES")"
  echo "b: $(bench_count_syscalls "$POOLED_PID" "$POOLED_URL" "$PAGES")"
fi
if [ -n "$RATIO_LINE" ]; then echo "$RATIO_LINE"; fi
