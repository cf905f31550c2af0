#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset fuzz) and runs each for a
# bounded time from the committed seed inputs. A crash, a leak, a failed
# check or a hang of one input fails the script. New inputs found go to
# build-fuzz/corpus/, never into the committed seeds.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in fuzz_IniFile:ini fuzz_Options:options fuzz_PngTexts:png; do
  name=${target%%:*}
  seeds=tests/fuzz/${target##*:}
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  echo "== $name: ${seconds}s from $seeds"
  # -timeout: one input that takes longer is a hang and a failure.
  "build-fuzz/$name" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ 2>build-fuzz/$name.log \
    || { tail -n 60 build-fuzz/$name.log; exit 1; }
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' build-fuzz/$name.log
done
