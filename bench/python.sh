#!/usr/bin/env bash
# Times a default run through the Python module against `vadaru --headless`,
# alternately and with the same seeds, and checks that both give the same
# table. Per pair: the command line's whole process, then one Python process
# that imports the module and pandas and runs twice (the first run allocates
# and faults in the population as the command line does, the second keeps
# it). Prints the medians and the ratios of the module's first run to the
# command line's process, pair by pair, in wall time and in CPU time (user
# and system; on a busy machine the steadier of the two).
#
#   bench/python.sh            RUNS=7 bench/python.sh
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
cmake --preset release >/dev/null
cmake --build --preset release --target vadaru vadaru_python >/dev/null
module_dir=$(dirname "$(ls build/python/vadaru*.so)")

echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%F %H:%M') UTC"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cli=() cliCpu=() py=() first=() firstCpu=() second=() imports=() pandas=() ratios=() cpuRatios=()
for i in $(seq "$RUNS"); do
  /usr/bin/time -f '%e %U %S' -o "$out/time" build/vadaru --headless --quiet --seed "$i" \
    >"$out/table"
  read -r c cu cs <"$out/time"
  cc=$(awk -v u="$cu" -v s="$cs" 'BEGIN { printf "%.2f", u + s }')
  /usr/bin/time -f '%e' -o "$out/time" env PYTHONPATH="$module_dir" /usr/bin/python3 \
    bench/python_run.py --seed "$i" --tabelle "$out/table" >"$out/py"
  read -r imp pd f s fc <"$out/py"
  cli+=("$c") cliCpu+=("$cc") py+=("$(cat "$out/time")") first+=("$f") firstCpu+=("$fc")
  second+=("$s") imports+=("$imp") pandas+=("$pd")
  ratios+=("$(awk -v a="$f" -v b="$c" 'BEGIN { printf "%.3f", a / b }')")
  cpuRatios+=("$(awk -v a="$fc" -v b="$cc" 'BEGIN { printf "%.3f", a / b }')")
  echo "seed $i: vadaru --headless ${c} s (CPU ${cc} s); python process ${py[-1]} s (import" \
    "vadaru ${imp} s, pandas ${pd} s, first run ${f} s (CPU ${fc} s), second run ${s} s);" \
    "ratios ${ratios[-1]} wall, ${cpuRatios[-1]} CPU; same table"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median: vadaru --headless $(median "${cli[@]}") s; module first run $(median "${first[@]}") s," \
  "second run $(median "${second[@]}") s; whole python process $(median "${py[@]}") s"
echo "median: import vadaru $(median "${imports[@]}") s, import pandas $(median "${pandas[@]}") s"
spread() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[1] " to " a[NR]}'; }
echo "median CPU: vadaru --headless $(median "${cliCpu[@]}") s, module first run" \
  "$(median "${firstCpu[@]}") s"
echo "ratio first run / vadaru --headless, median of the pairs: wall $(median "${ratios[@]}")" \
  "(spread $(spread "${ratios[@]}")), CPU $(median "${cpuRatios[@]}")" \
  "(spread $(spread "${cpuRatios[@]}"))"
