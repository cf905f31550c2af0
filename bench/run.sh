#!/usr/bin/env bash
# Builds the release version and measures: the population kernels (Google
# Benchmark) and whole default headless runs (wall time and peak memory,
# median of RUNS runs). Figures with machine and date go to bench/RESULTS.md
# by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-7}
cmake --preset release >/dev/null
cmake --build --preset release --target vadaru bench_population bench_sweep >/dev/null

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(date -u +%F)"
echo "== population kernels"
build/bench_population --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.5

echo "== default headless run (30 weeks asked), $RUNS runs"
times=()
rss=()
for i in $(seq "$RUNS"); do
  out=$( { /usr/bin/time -f '%e %M' build/vadaru --headless --quiet --seed "$i" >/dev/null; } 2>&1 )
  times+=("${out% *}")
  rss+=("${out#* }")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "wall seconds: ${times[*]}"
echo "median wall: $(median "${times[@]}") s, median peak RSS: $(( $(median "${rss[@]}") / 1024 )) MB"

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
