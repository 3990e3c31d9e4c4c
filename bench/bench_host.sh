#!/usr/bin/env bash
# Served-path benchmark of ferulan-infoserver with the gateway answering on
# its own (no central server), next to nginx serving the same bytes as a
# static file.
#
# Both run on loopback; wrk drives each at 1, 16 and 64 connections and the
# script prints requests/s, 50th- and 99th-percentile latency of both and the
# ratio of requests/s (host / nginx), then the host's peak resident memory.
# The "closed" column shows whether the host keeps its connections: the
# diagnostic page has no Content-Length, and the host sends it chunked to
# wrk's HTTP/1.1 connections, so it should stay 0. Nothing is asserted: the
# figures are for people.
#
# Environment (all optional): BUILD_DIR, EXTENSION, DURATION, CONNECTIONS (see
# bench_common.sh) and
#   TARGET      request target (default: /ferulan?debug=hello)
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_NAME=bench_host
TARGET=${TARGET:-/ferulan?debug=hello}
# shellcheck source=bench/bench_common.sh
source bench/bench_common.sh

bench_start_host host
HOST_URL="http://$HOST_ADDRESS$TARGET"
bench_fetch_page "$HOST_URL"
bench_start_nginx "$TARGET"

bench_compare "host" "$HOST_URL"
echo
bench_print_peak_memory ferulan-infoserver "$HOST_PID"
