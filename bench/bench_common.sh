# shellcheck shell=bash disable=SC2034  # the variables set here are read by the sourcing script
# Shared parts of the served-path benchmarks (bench_host.sh, bench_timetable.sh):
# a temporary work folder, starting programs that print "listening on ADDR:PORT",
# fetching the page once, nginx serving the same bytes as a static file and
# nginx as a reverse proxy in front of it, the wrk runs with the CPU time per
# request of the servers they drive, and the peak resident memory of the programs.
#
# The sourcing script sets BENCH_NAME, runs with `set -euo pipefail` from the
# root of the checkout, and may set before sourcing:
#   BUILD_DIR   build folder with bin/ferulan-infoserver and lib/libferulanIS.so (default: build)
#   EXTENSION   extension library to serve with (default: $BUILD_DIR/lib/libferulanIS.so)
#   DURATION    length of each wrk run (default: 5s)
#   CONNECTIONS connection counts to measure (default: "1 16 64")
#   HOST_ARGS   further options of ferulan-infoserver, e.g. "--admin-listen 127.0.0.1:0"
#               to measure with the admin listener on (default: none)
# Every program started here is stopped, and the work folder removed, on exit.

BUILD_DIR=${BUILD_DIR:-build}
HOST_PROGRAM=$BUILD_DIR/bin/ferulan-infoserver
EXTENSION=${EXTENSION:-$BUILD_DIR/lib/libferulanIS.so}
DURATION=${DURATION:-5s}
CONNECTIONS=${CONNECTIONS:-1 16 64}
read -r -a HOST_ARG_LIST <<<"${HOST_ARGS:-}"

bench_fail() {
  echo "$BENCH_NAME: $*" >&2
  exit 1
}

# bench_require_built FILE...: each must have been built.
bench_require_built() {
  local file
  for file in "$@"; do
    [ -e "$file" ] || bench_fail "build $file first"
  done
}

for tool in wrk nginx curl python3 pgrep; do
  command -v "$tool" >/dev/null || bench_fail "$tool is not installed"
done
bench_require_built "$HOST_PROGRAM" "$EXTENSION"

WORK=$(mktemp -d)
# nginx's workers may run as another user (nobody when started as root).
chmod 755 "$WORK"
BENCH_PIDS=()

# Stops the programs in the reverse order of their start, so that the host is
# gone before the server it calls; a program that ignores TERM for five
# seconds is killed.
bench_cleanup() {
  local index pid
  for ((index = ${#BENCH_PIDS[@]} - 1; index >= 0; index--)); do
    pid=${BENCH_PIDS[index]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap bench_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# bench_start NAME COMMAND...: starts COMMAND with its output in $WORK/NAME.out
# and .err, waits for its "listening on ADDR:PORT" line and sets STARTED_PID
# and STARTED_ADDRESS.
bench_start() {
  local name=$1
  shift
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  STARTED_PID=$!
  BENCH_PIDS+=("$STARTED_PID")
  STARTED_ADDRESS=""
  for _ in $(seq 1 200); do
    STARTED_ADDRESS=$(sed -n 's/^listening on //p' "$WORK/$name.out" | head -n 1)
    [ -n "$STARTED_ADDRESS" ] && return 0
    kill -0 "$STARTED_PID" 2>/dev/null || break
    sleep 0.05
  done
  cat "$WORK/$name.err" >&2
  bench_fail "$name did not start"
}

# bench_start_host [NAME [VAR=VALUE...]]: starts ferulan-infoserver with the
# extension on a free port and $HOST_ARGS, with the given variables in its environment; its
# output goes to $WORK/NAME.out and .err (NAME: host). The gateway reads its
# configuration from $WORK/appdata and $WORK/registry.xml. Sets HOST_PID and
# HOST_ADDRESS.
bench_start_host() {
  local name=${1:-host}
  [ $# -gt 0 ] && shift
  mkdir -p "$WORK/appdata"
  bench_start "$name" env FERULAN_COMMON_APPDATA="$WORK/appdata" \
    FERULAN_REGISTRY="$WORK/registry.xml" "$@" \
    "$HOST_PROGRAM" --listen 127.0.0.1:0 --extension "$EXTENSION" "${HOST_ARG_LIST[@]}"
  HOST_PID=$STARTED_PID
  HOST_ADDRESS=$STARTED_ADDRESS
}

# bench_start_demo_server_and_configure_gateway LOGGING_ENTRIES: starts
# ferulan-refserver on a free port with its own copy of the demo school and
# writes the gateway's registry and configuration file (read by
# bench_start_host) pointing at it. LOGGING_ENTRIES are the <Entry> lines of
# the configuration's LoggingOptions. Sets SERVER_PID and SERVER_PORT.
bench_start_demo_server_and_configure_gateway() {
  local logging=$1
  local server_program=$BUILD_DIR/bin/ferulan-refserver
  bench_require_built "$server_program"
  cp -r server/demo "$WORK/data"
  bench_start refserver "$server_program" --listen 127.0.0.1:0 --data "$WORK/data"
  SERVER_PID=$STARTED_PID
  SERVER_PORT=${STARTED_ADDRESS##*:}

  # The registry holds the version the programs are built with.
  local product_version
  product_version=$("$HOST_PROGRAM" --version)
  product_version=${product_version##* }
  local config_dir="$WORK/appdata/Quelmar Systems/ferulan 6 InfoServer"
  mkdir -p "$config_dir"
  cat >"$WORK/registry.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Preferences>
  <HKEY_LOCAL_MACHINE><Software><Quelmar_x0020_Systems><ferulan_x0020_6><InfoServer>
    <Entry Name="ProductVersion" Value="$product_version"/>
    <Entry Name="ProductLanguage" Value="de"/>
  </InfoServer></ferulan_x0020_6></Quelmar_x0020_Systems></Software></HKEY_LOCAL_MACHINE>
</Preferences>
XML
  cat >"$config_dir/ferulanInfoServerConfig.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Preferences>
  <InfoServerConfiguration>
    <Entry Name="ServerAddress" Value="127.0.0.1"/>
    <Entry Name="ServerPort" Value="$SERVER_PORT"/>
    <Entry Name="FileID" Value="{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}"/>
    <Entry Name="PollTime" Value="5000"/>
    <Entry Name="PlanDatei" Value="Demo"/>
    <Entry Name="SitesPath" Value="$PWD/site"/>
    <Entry Name="CompressionEnabled" Value="1"/>
    <Entry Name="MinFileSizeForComp" Value="8192"/>
    <LoggingOptions>
$logging
    </LoggingOptions>
  </InfoServerConfiguration>
</Preferences>
XML
  chmod 600 "$config_dir/ferulanInfoServerConfig.xml"
}

# bench_fetch_page URL: fetches URL once into $WORK/www/page (nginx's file)
# and sets PAGE_STATUS (the status code) and PAGE_CONTENT_TYPE.
bench_fetch_page() {
  local url=$1 status_line
  mkdir -p "$WORK/www"
  chmod 755 "$WORK/www"
  curl -sS -D "$WORK/page.headers" -o "$WORK/www/page" "$url"
  status_line=$(head -n 1 "$WORK/page.headers" | tr -d '\r')
  PAGE_STATUS=$(awk '{ print $2 }' <<<"$status_line")
  PAGE_CONTENT_TYPE=$(tr -d '\r' <"$WORK/page.headers" |
    sed -n 's/^[Cc]ontent-[Tt]ype: *//p' | head -n 1)
  PAGE_CONTENT_TYPE=${PAGE_CONTENT_TYPE:-text/html}
  echo "page: $status_line, $(wc -c <"$WORK/www/page") bytes, $PAGE_CONTENT_TYPE"
}

# bench_free_port: a TCP port of the loopback that is free now.
bench_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# bench_run_nginx NAME PORT HTTP_LINES LOCATION_LINES: starts nginx with its
# own folder $WORK/NAME, listening on PORT with LOCATION_LINES for every path
# and HTTP_LINES added to its http block; waits until it answers and all its
# workers run, and sets STARTED_PIDS to its master and workers.
bench_run_nginx() {
  local name=$1 port=$2 http_lines=$3 location_lines=$4
  local folder="$WORK/$name" master
  mkdir -p "$folder/logs" "$folder/temp"
  cat >"$folder/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $folder/nginx.pid;
error_log $folder/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $folder/temp/body;
  proxy_temp_path $folder/temp/proxy;
  fastcgi_temp_path $folder/temp/fastcgi;
  uwsgi_temp_path $folder/temp/uwsgi;
  scgi_temp_path $folder/temp/scgi;
$http_lines
  server {
    listen 127.0.0.1:$port;
    location / {
$location_lines
    }
  }
}
EOF
  nginx -p "$folder" -e "$folder/logs/error.log" -c "$folder/nginx.conf" &
  master=$!
  BENCH_PIDS+=("$master")
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.05
  done
  # worker_processes auto: one worker per core.
  for _ in $(seq 1 100); do
    [ "$(pgrep -c -P "$master")" -ge "$(nproc)" ] && break
    sleep 0.05
  done
  STARTED_PIDS="$master $(pgrep -P "$master" | tr '\n' ' ')"
}

# bench_start_nginx TARGET: serves the fetched page for every path with the
# same Content-Type on a free port and sets NGINX_URL, NGINX_PORT and
# NGINX_PIDS (master and workers).
bench_start_nginx() {
  local target=$1
  NGINX_PORT=$(bench_free_port)
  bench_run_nginx nginx "$NGINX_PORT" "" "      root $WORK/www;
      default_type \"$PAGE_CONTENT_TYPE\";
      try_files /page =404;"
  NGINX_PIDS=$STARTED_PIDS
  NGINX_URL="http://127.0.0.1:$NGINX_PORT$target"
  cmp -s <(curl -sS "$NGINX_URL") "$WORK/www/page" || bench_fail "nginx serves other bytes"
}

# bench_start_nginx_proxy TARGET: a second nginx as a reverse proxy in front
# of the one of bench_start_nginx, over kept HTTP/1.1 connections to it;
# sets PROXY_URL and PROXY_PIDS (master and workers).
bench_start_nginx_proxy() {
  local target=$1 port
  port=$(bench_free_port)
  bench_run_nginx nginx-proxy "$port" "  upstream static {
    server 127.0.0.1:$NGINX_PORT;
    keepalive 32;
  }" "      proxy_pass http://static;
      proxy_http_version 1.1;
      proxy_set_header Connection \"\";"
  PROXY_PIDS=$STARTED_PIDS
  PROXY_URL="http://127.0.0.1:$port$target"
  cmp -s <(curl -sS "$PROXY_URL") "$WORK/www/page" || bench_fail "the nginx proxy serves other bytes"
}

# bench_cpu_ticks "PID...": the CPU time, user and system in clock ticks, that
# the processes have used so far, each with all its threads.
bench_cpu_ticks() {
  local pid fields total=0
  local -a pids
  read -r -a pids <<<"$1"
  for pid in "${pids[@]}"; do
    # The fields after the program's name, which may hold spaces and is
    # closed by the last ")": utime and stime are the 12th and 13th of them.
    read -r -a fields <<<"$(sed 's/^.*) //' "/proc/$pid/stat")"
    total=$((total + fields[11] + fields[12]))
  done
  echo "$total"
}

# bench_measure URL CONNECTIONS [FRONT_PIDS [BEHIND_PIDS]]: one wrk run;
# prints "requests_per_second p50_ms p99_ms failed closed front_us
# behind_us". failed counts non-2xx/3xx answers and connect, write and
# timeout errors; closed counts wrk's read errors, which are mostly
# connections the server closed after an answer (one per request when the
# answer has no Content-Length and ends with the connection). front_us and
# behind_us are the CPU microseconds per request that the processes
# FRONT_PIDS (the server wrk talks to) and BEHIND_PIDS (what that server
# calls) used over the run, "-" for none.
bench_measure() {
  local url=$1 connections=$2 front=${3:-} behind=${4:-} threads=2
  local front_before behind_before front_ticks=0 behind_ticks=0
  [ "$connections" -lt 2 ] && threads=1
  front_before=$(bench_cpu_ticks "$front")
  behind_before=$(bench_cpu_ticks "$behind")
  wrk -t "$threads" -c "$connections" -d "$DURATION" --latency "$url" >"$WORK/wrk.out"
  front_ticks=$(($(bench_cpu_ticks "$front") - front_before))
  behind_ticks=$(($(bench_cpu_ticks "$behind") - behind_before))
  awk -v tick_us="$((1000000 / $(getconf CLK_TCK)))" -v front="$front" -v behind="$behind" \
    -v front_ticks="$front_ticks" -v behind_ticks="$behind_ticks" '
    function ms(text) {
      if (text ~ /us$/) return substr(text, 1, length(text) - 2) / 1000
      if (text ~ /ms$/) return substr(text, 1, length(text) - 2) + 0
      if (text ~ /m$/) return substr(text, 1, length(text) - 1) * 60000
      if (text ~ /s$/) return substr(text, 1, length(text) - 1) * 1000
      return text + 0
    }
    function per_request(pids, ticks) {
      if (pids == "" || requests == 0) return "-"
      return sprintf("%.1f", ticks * tick_us / requests)
    }
    /^ *50%/ { p50 = ms($2) }
    /^ *99%/ { p99 = ms($2) }
    / requests in / { requests = $1 }
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx or 3xx responses:/ { failed += $NF }
    /Socket errors:/ { gsub(",", ""); failed += $4 + $8 + $10; closed = $6 }
    END {
      printf "%s %s %s %d %d %s %s\n", rps + 0, p50 + 0, p99 + 0, failed, closed,
             per_request(front, front_ticks), per_request(behind, behind_ticks)
    }' "$WORK/wrk.out"
}

# bench_compare LABEL URL: measures LABEL at URL next to nginx at
# $NGINX_URL for each connection count and prints one table row per count.
bench_compare() {
  local label=$1 url=$2 connections
  local rps p50 p99 failed closed nginx_rps nginx_p50 nginx_p99 nginx_failed nginx_closed
  echo
  echo "a = $label, b = nginx static; wrk $DURATION per run; latency in ms"
  echo "failed: non-2xx/3xx answers and connect/write/timeout errors of a;"
  echo "closed: connections a ended after an answer (wrk counts them as read errors)"
  printf '%-5s %9s %9s %7s %8s %8s %8s %8s %7s %7s\n' conns "a req/s" "b req/s" "a/b" \
    "a p50" "a p99" "b p50" "b p99" failed closed
  for connections in $CONNECTIONS; do
    read -r rps p50 p99 failed closed _ < <(bench_measure "$url" "$connections")
    read -r nginx_rps nginx_p50 nginx_p99 nginx_failed nginx_closed _ \
      < <(bench_measure "$NGINX_URL" "$connections")
    awk -v c="$connections" -v ar="$rps" -v br="$nginx_rps" -v a50="$p50" -v a99="$p99" \
      -v b50="$nginx_p50" -v b99="$nginx_p99" -v af="$failed" -v ac="$closed" '
      BEGIN {
        printf "%-5s %9.0f %9.0f %7.3f %8.2f %8.2f %8.2f %8.2f %7d %7d\n", c, ar, br,
               (br > 0 ? ar / br : 0), a50, a99, b50, b99, af, ac
      }'
    if [ "$nginx_failed" -gt 0 ] || [ "$nginx_closed" -gt 0 ]; then
      echo "      (nginx: $nginx_failed failed, $nginx_closed closed)"
    fi
  done
}

# bench_print_peak_memory NAME PID: the program's peak resident memory
# (VmHWM); read while it still runs.
bench_print_peak_memory() {
  local name=$1 pid=$2
  awk -v name="$name" '/^VmHWM:/ { printf "peak resident memory of %s: %.1f MiB\n", name, $2 / 1024 }' \
    "/proc/$pid/status"
}

# bench_count_syscalls PID URL PAGES: fetches URL PAGES times over one kept
# connection (curl) while strace counts the system calls of every thread of
# PID, and prints the calls per page: recvfrom and read, poll, and all calls.
# Needs strace and the right to trace PID; says so and returns otherwise.
bench_count_syscalls() {
  local pid=$1 url=$2 pages=$3 strace_pid summary
  if ! command -v strace >/dev/null; then
    echo "system calls per page: strace is not installed"
    return 0
  fi
  summary="$WORK/strace.$pid.txt"
  for _ in $(seq 1 "$pages"); do printf 'url = "%s"\noutput = /dev/null\n' "$url"; done \
    >"$WORK/curl.pages"
  strace -f -c -o "$summary" -p "$pid" 2>"$WORK/strace.err" &
  strace_pid=$!
  sleep 1  # until every thread is attached
  curl -sS -K "$WORK/curl.pages"
  kill -INT "$strace_pid"
  wait "$strace_pid" 2>/dev/null || true
  [ -n "${KEEP_STRACE:-}" ] && cp "$summary" "$KEEP_STRACE.$pid.txt"
  if [ ! -s "$summary" ]; then
    echo "system calls per page: strace could not trace the host ($(head -n 1 "$WORK/strace.err"))"
    return 0
  fi
  awk -v pages="$pages" '
    $NF == "recvfrom" || $NF == "read" { recv += $4 }
    $NF == "poll" || $NF == "ppoll" { poll += $4 }
    $NF == "total" { total = $4 }
    END {
      printf "system calls per page (%d pages, strace -c -f): recvfrom+read %.1f, poll %.1f, all %.1f\n",
             pages, recv / pages, poll / pages, total / pages
    }' "$summary"
}
