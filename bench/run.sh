#!/usr/bin/env bash
# Times default headless runs (`vadaru --headless --quiet`) against the plain
# transcription of the rules (plain_population), alternately and with the
# same seeds, checks that both print the same table, and prints each one's
# median wall time and peak memory and the ratio (vadaru both right after the
# plain run and once more straight after its own run). Figures with machine and
# date go to bench/RESULTS.md by hand.
#
#   bench/run.sh [extra vadaru options ...]   e.g. bench/run.sh --wochen 5
#   RUNS=5 bench/run.sh                       pairs to run (default 3)
#   KERNELS=1 bench/run.sh                    also the kernel benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-3}
cmake --preset release >/dev/null
cmake --build --preset release --target vadaru plain_population bench_population bench_sweep >/dev/null

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%F %H:%M') UTC"
if [[ ${KERNELS:-0} == 1 ]]; then
  echo "== population kernels"
  build/bench_population --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.5
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Runs a command, its table to a file; prints "wall-seconds peak-KB".
timed() {
  local table=$1
  shift
  /usr/bin/time -f '%e %M' -o "$out/time" "$@" >"$table"
  cat "$out/time"
}

# Each pair times vadaru twice: first right after the plain transcription's
# long run, as a user's first run after a pause (on a virtual machine the
# host may have taken back memory that lay idle for a few seconds, and
# faulting it in again costs up to half a second), then once more at once,
# with the memory just freed by the first.
echo "== vadaru --headless --quiet $* against the plain transcription, $RUNS pairs"
fast=() warm=() fastRss=() plain=() plainRss=() ratios=() warmRatios=()
for i in $(seq "$RUNS"); do
  read -r u n < <(timed "$out/plain" build/plain_population --seed "$i" "$@")
  plain+=("$u") plainRss+=("$n")
  read -r t m < <(timed "$out/fast" build/vadaru --headless --quiet --seed "$i" "$@")
  fast+=("$t") fastRss+=("$m")
  read -r w _ < <(timed "$out/warm" build/vadaru --headless --quiet --seed "$i" "$@")
  warm+=("$w")
  for table in "$out/fast" "$out/warm"; do
    if ! cmp -s "$table" "$out/plain"; then
      echo "seed $i: the tables differ" >&2
      diff "$table" "$out/plain" >&2 || true
      exit 1
    fi
  done
  ratios+=("$(awk -v a="$u" -v b="$t" 'BEGIN { printf "%.2f", a / b }')")
  warmRatios+=("$(awk -v a="$u" -v b="$w" 'BEGIN { printf "%.2f", a / b }')")
  echo "seed $i: plain ${u} s ${n} KB; vadaru after it ${t} s ${m} KB, ratio ${ratios[-1]};" \
    "vadaru once more ${w} s, ratio ${warmRatios[-1]}; same tables"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "vadaru after the plain run: median wall $(median "${fast[@]}") s, peak $(($(median "${fastRss[@]}") / 1024)) MB"
echo "vadaru once more:           median wall $(median "${warm[@]}") s"
echo "plain:                      median wall $(median "${plain[@]}") s, peak $(($(median "${plainRss[@]}") / 1024)) MB"
echo "ratio plain / vadaru, median of the pairs: $(median "${ratios[@]}") after the plain run," \
  "$(median "${warmRatios[@]}") once more"

echo "== one default run by phase, inside the process, $RUNS runs"
cmake --build --preset release --target bench_phases >/dev/null
for i in $(seq "$RUNS"); do build/bench_phases --seed "$i" "$@"; done

echo "== the machine's floors (one core), and each phase of a default run against them"
cmake --build --preset release --target bench_limits >/dev/null
build/bench_limits
build/bench_phases --seed 1 --grenzen "$@"

echo "== the population map (counting a week, keeping the last week's persons, rendering)"
cmake --build --preset release --target bench_map >/dev/null
build/bench_map --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "== default headless run with the map (--karte), $RUNS runs each, in turn"
with=()
without=()
for i in $(seq "$RUNS"); do
  without+=("$( { /usr/bin/time -f '%e' build/vadaru --headless --quiet --seed "$i" >/dev/null; } 2>&1 )")
  with+=("$( { /usr/bin/time -f '%e' build/vadaru --headless --quiet --seed "$i" \
    --karte "${TMPDIR:-/tmp}/vadaru-bench-karte.png" >/dev/null; } 2>&1 )")
done
echo "median wall without the map: $(median "${without[@]}") s, with: $(median "${with[@]}") s"

echo "== sweep of 4 default runs: one two-threaded run after the other, then two side by side"
/usr/bin/time -f 'after each other: %e s wall, %U s user, %M KB peak' build/bench_sweep 4 1
/usr/bin/time -f 'side by side:     %e s wall, %U s user, %M KB peak' build/bench_sweep 4 2
