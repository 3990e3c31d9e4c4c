#!/usr/bin/env bash
# Runs every libFuzzer target for long: a number of runs (default one
# million) or a time per target. New inputs that add coverage are kept in
# fuzz/corpus/<target>/, so that each long run starts where the last one
# ended; a crashing input is kept in fuzz/artifacts/<target>/ and makes the
# script fail. Not part of ./test, which runs each target briefly.
#
#   fuzz/run-long.sh [--runs N | --time SECONDS] [--target NAME]... [--jobs N]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

usage() {
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
}

RUNS=1000000
TIME=""
TARGETS=()
JOBS=2
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS=$2; shift 2 ;;
    --time) TIME=$2; RUNS=""; shift 2 ;;
    --target) TARGETS+=("$2"); shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
done
[[ -z "$RUNS" || "$RUNS" =~ ^[0-9]+$ ]] || { echo "--runs wants a number" >&2; exit 2; }
[[ -z "$TIME" || "$TIME" =~ ^[0-9]+$ ]] || { echo "--time wants seconds" >&2; exit 2; }

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
step "Building the fuzz targets (clang, libFuzzer)"
CC=clang CXX=clang++ configure build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVERN_FUZZ=ON
if [ ${#TARGETS[@]} -eq 0 ]; then
  cmake --build build-clang -j "$JOBS"
  for target in build-clang/bin/fuzz_*; do TARGETS+=("$(basename "$target")"); done
else
  cmake --build build-clang -j "$JOBS" --target "${TARGETS[@]}"
fi

limit=(-runs="$RUNS")
[ -n "$TIME" ] && limit=(-max_total_time="$TIME")

failed=0
summary=()
for name in "${TARGETS[@]}"; do
  corpus="fuzz/corpus/$name"
  artifacts="fuzz/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  before=$(find "$corpus" -type f | wc -l)
  log=$(mktemp)
  scratch=$(mktemp -d)  # the run's new inputs, before they are merged into the corpus
  step "$name (${TIME:+$TIME s}${RUNS:+$RUNS runs}), corpus $corpus ($before inputs)"
  start=$(date +%s)
  if build-clang/bin/"$name" "${limit[@]}" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$scratch" "$corpus" >"$log" 2>&1; then
    result="ok"
  else
    result="FAILED"
    failed=1
    grep -E "ERROR|SUMMARY|Test unit written" "$log" || tail -n 30 "$log"
  fi
  seconds=$(($(date +%s) - start))
  # Of the new inputs, only those that add coverage join the kept corpus.
  build-clang/bin/"$name" -merge=1 -max_len=4096 "$corpus" "$scratch" >/dev/null 2>&1 || true
  rm -rf "$scratch"
  after=$(find "$corpus" -type f | wc -l)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  line="$name: $result, ${runs:-?} runs in ${seconds} s, $last, corpus $before -> $after"
  echo "$line"
  summary+=("$line")
  rm -f "$log"
done

step "Summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
