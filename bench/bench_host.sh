#!/usr/bin/env bash
# Served-path benchmark of ferulan-infoserver with the gateway, next to nginx
# serving the same bytes as a static file.
#
# Both run on loopback; wrk drives each at 1, 16 and 64 connections and the
# script prints requests/s and 99th-percentile latency of both and their
# ratio (host / nginx). Nothing is asserted: the figures are for people.
#
# Environment (all optional):
#   BUILD_DIR   build folder with bin/ferulan-infoserver and lib/libferulanIS.so (default: build)
#   EXTENSION   extension library to serve with (default: $BUILD_DIR/lib/libferulanIS.so)
#   TARGET      request target (default: /ferulan?debug=hello)
#   DURATION    length of each wrk run (default: 5s)
#   CONNECTIONS connection counts to measure (default: "1 16 64")
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
HOST_PROGRAM=$BUILD_DIR/bin/ferulan-infoserver
EXTENSION=${EXTENSION:-$BUILD_DIR/lib/libferulanIS.so}
TARGET=${TARGET:-/ferulan?debug=hello}
DURATION=${DURATION:-5s}
CONNECTIONS=${CONNECTIONS:-1 16 64}

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || { echo "bench_host: $tool is not installed" >&2; exit 1; }
done
[ -x "$HOST_PROGRAM" ] || { echo "bench_host: build $HOST_PROGRAM first" >&2; exit 1; }
[ -f "$EXTENSION" ] || { echo "bench_host: build $EXTENSION first" >&2; exit 1; }

WORK=$(mktemp -d)
HOST_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && kill -TERM "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null
  [ -n "$NGINX_PID" ] && kill -QUIT "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- the host with the gateway; its configuration stays in the temporary folder
mkdir -p "$WORK/appdata"
FERULAN_COMMON_APPDATA="$WORK/appdata" FERULAN_REGISTRY="$WORK/registry.xml" \
  "$HOST_PROGRAM" --listen 127.0.0.1:0 --extension "$EXTENSION" >"$WORK/host.out" 2>"$WORK/host.err" &
HOST_PID=$!
for _ in $(seq 1 200); do
  grep -q '^listening on ' "$WORK/host.out" 2>/dev/null && break
  kill -0 "$HOST_PID" 2>/dev/null || { cat "$WORK/host.err" >&2; exit 1; }
  sleep 0.05
done
HOST_ADDRESS=$(sed -n 's/^listening on //p' "$WORK/host.out" | head -n 1)
[ -n "$HOST_ADDRESS" ] || { echo "bench_host: the host did not start" >&2; exit 1; }
HOST_URL="http://$HOST_ADDRESS$TARGET"

# --- the same bytes, fetched once, for nginx to serve as a static file
mkdir -p "$WORK/www"
# nginx's workers may run as another user (nobody when started as root).
chmod 755 "$WORK" "$WORK/www"
curl -sS -D "$WORK/page.headers" -o "$WORK/www/page" "$HOST_URL"
CONTENT_TYPE=$(tr -d '\r' <"$WORK/page.headers" | sed -n 's/^[Cc]ontent-[Tt]ype: *//p' | head -n 1)
CONTENT_TYPE=${CONTENT_TYPE:-text/html}
STATUS_LINE=$(head -n 1 "$WORK/page.headers" | tr -d '\r')
echo "page: $STATUS_LINE, $(wc -c <"$WORK/www/page") bytes, $CONTENT_TYPE"

NGINX_PORT=$(free_port)
mkdir -p "$WORK/nginx/logs" "$WORK/nginx/temp"
cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/temp/body;
  proxy_temp_path $WORK/nginx/temp/proxy;
  fastcgi_temp_path $WORK/nginx/temp/fastcgi;
  uwsgi_temp_path $WORK/nginx/temp/uwsgi;
  scgi_temp_path $WORK/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / {
      root $WORK/www;
      default_type "$CONTENT_TYPE";
      try_files /page =404;
    }
  }
}
EOF
nginx -p "$WORK/nginx" -e "$WORK/nginx/logs/error.log" -c "$WORK/nginx/nginx.conf" &
NGINX_PID=$!
NGINX_URL="http://127.0.0.1:$NGINX_PORT$TARGET"
for _ in $(seq 1 100); do
  curl -s -o /dev/null "$NGINX_URL" && break
  sleep 0.05
done
cmp -s <(curl -sS "$NGINX_URL") "$WORK/www/page" || { echo "bench_host: nginx serves other bytes" >&2; exit 1; }

# --- measurements
# Prints "requests_per_second p99_milliseconds" of one wrk run.
measure() {
  local url=$1 connections=$2 threads=2
  [ "$connections" -lt 2 ] && threads=1
  wrk -t "$threads" -c "$connections" -d "$DURATION" --latency "$url" | awk '
    function ms(text) {
      if (text ~ /us$/) return substr(text, 1, length(text) - 2) / 1000
      if (text ~ /ms$/) return substr(text, 1, length(text) - 2) + 0
      if (text ~ /s$/) return substr(text, 1, length(text) - 1) * 1000
      return text + 0
    }
    /^ *99%/ { p99 = ms($2) }
    /^Requests\/sec:/ { rps = $2 }
    END { printf "%s %s\n", rps, p99 }'
}

printf '\n%-6s %14s %14s %8s %14s %14s %8s\n' connections "host req/s" "nginx req/s" ratio \
  "host p99 ms" "nginx p99 ms" ratio
for connections in $CONNECTIONS; do
  read -r host_rps host_p99 < <(measure "$HOST_URL" "$connections")
  read -r nginx_rps nginx_p99 < <(measure "$NGINX_URL" "$connections")
  awk -v c="$connections" -v hr="$host_rps" -v nr="$nginx_rps" -v hp="$host_p99" -v np="$nginx_p99" '
    BEGIN {
      printf "%-11s %14.0f %14.0f %8.2f %14.2f %14.2f %8.2f\n", c, hr, nr,
             (nr > 0 ? hr / nr : 0), hp, np, (np > 0 ? hp / np : 0)
    }'
done
