#!/usr/bin/env bash
# Served-path benchmark of a class timetable through ferulan-infoserver with
# the gateway and ferulan-refserver (the demo school), in four rows measured
# in one run:
#   a  the gateway with a session per call (log in, call, log off each page),
#   b  the gateway with FERULAN_SESSION_POOL=$POOL (pooled, kept sessions),
#   c  nginx serving the same page as a static file,
#   d  nginx as a reverse proxy (kept HTTP/1.1 upstream connections) in front of c.
#
# All run on loopback; wrk drives each row at 1, 16 and 64 connections and
# the script prints per row requests/s, the ratio to c, 50th- and
# 99th-percentile latency, failed answers, and the CPU time per request of
# the server wrk talks to ("front": host a, host b, nginx c, the proxy of d)
# and of the one behind it ("behind": the reference server for a and b, the
# static nginx for d), from /proc/PID/stat before and after each run, every
# worker process of an nginx counted. Then the peak resident memory of both
# hosts and the reference server, the system calls per page of both hosts
# (strace -c -f over 1000 pages), and two lines: "cpu@16 host/proxy=X", the
# pooled host's CPU per page over the proxy's per request, and last
# "ratio@16 per-call=A pooled=B". Nothing is asserted: the figures are for
# people, and the ratios and CPU times say more than the absolute rates on a
# busy machine.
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
bench_start_nginx_proxy "$TARGET"

# bench_row ROW CONNECTIONS URL FRONT_PIDS [BEHIND_PIDS]: measures one row,
# prints it, and keeps its requests/s and CPU per request in ROW_RPS[ROW] and
# ROW_FRONT_US[ROW]; the ratio column needs row c measured first.
declare -A ROW_RPS ROW_FRONT_US
bench_row() {
  local row=$1 connections=$2 url=$3 front=$4 behind=${5:-}
  local rps p50 p99 failed closed front_us behind_us
  read -r rps p50 p99 failed closed front_us behind_us \
    < <(bench_measure "$url" "$connections" "$front" "$behind")
  ROW_RPS[$row]=$rps
  ROW_FRONT_US[$row]=$front_us
  awk -v row="$row" -v n="$connections" -v rps="$rps" -v c_rps="${ROW_RPS[c]}" -v p50="$p50" \
    -v p99="$p99" -v failed="$failed" -v closed="$closed" -v front="$front_us" \
    -v behind="$behind_us" 'BEGIN {
      printf "%-3s %5s %8.0f %6.3f %7.2f %7.2f %6d %6d %9s %10s\n", row, n, rps,
             (c_rps > 0 ? rps / c_rps : 0), p50, p99, failed, closed, front, behind
    }'
}

echo
echo "a = host -> gateway -> refserver, a session per call"
echo "b = the same with FERULAN_SESSION_POOL=$POOL"
echo "c = nginx serving the same bytes as a static file"
echo "d = nginx as a reverse proxy in front of c (kept upstream connections)"
echo "wrk $DURATION per run; latency in ms; failed: non-2xx/3xx answers and socket errors;"
echo "closed: connections ended after an answer (wrk's read errors);"
echo "cpu front, cpu behind: CPU µs per request (utime+stime, all threads and worker"
echo "processes) of the server wrk talks to (host a, host b, nginx c, proxy d) and of"
echo "the one that server calls (the refserver for a and b, nginx static for d)"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
printf '%-3s %5s %8s %6s %7s %7s %6s %6s %9s %10s\n' row conns "req/s" "x/c" p50 p99 failed \
  closed "cpu front" "cpu behind"
CPU_LINE=""
RATIO_LINE=""
for connections in $CONNECTIONS; do
  bench_row c "$connections" "$NGINX_URL" "$NGINX_PIDS"
  bench_row a "$connections" "$PER_CALL_URL" "$PER_CALL_PID" "$SERVER_PID"
  bench_row b "$connections" "$POOLED_URL" "$POOLED_PID" "$SERVER_PID"
  bench_row d "$connections" "$PROXY_URL" "$PROXY_PIDS" "$NGINX_PIDS"
  if [ "$connections" = 16 ]; then
    CPU_LINE=$(awk -v host="${ROW_FRONT_US[b]}" -v proxy="${ROW_FRONT_US[d]}" 'BEGIN {
      printf "cpu@16 host/proxy=%.2f", (proxy > 0 ? host / proxy : 0)
    }')
    RATIO_LINE=$(awk -v ar="${ROW_RPS[a]}" -v br="${ROW_RPS[b]}" -v cr="${ROW_RPS[c]}" 'BEGIN {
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
if [ -n "$CPU_LINE" ]; then echo "$CPU_LINE"; fi
if [ -n "$RATIO_LINE" ]; then echo "$RATIO_LINE"; fi
