#!/usr/bin/env bash
# Times a default run through the Python module against `vadaru --headless`,
# alternately and with the same seeds, and checks that both give the same
# table. Per pair: the command line's whole process, then one Python process
# that imports the module and pandas and runs twice (the first run allocates
# and faults in the population as the command line does, the second keeps
# it). Prints the medians and the ratio of the module's first run to the
# command line's process, pair by pair.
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
cli=() py=() first=() second=() imports=() pandas=() ratios=()
for i in $(seq "$RUNS"); do
  /usr/bin/time -f '%e' -o "$out/time" build/vadaru --headless --quiet --seed "$i" >"$out/table"
  c=$(cat "$out/time")
  /usr/bin/time -f '%e' -o "$out/time" env PYTHONPATH="$module_dir" /usr/bin/python3 \
    bench/python_run.py --seed "$i" --tabelle "$out/table" >"$out/py"
  read -r imp pd f s <"$out/py"
  cli+=("$c") py+=("$(cat "$out/time")") first+=("$f") second+=("$s") imports+=("$imp")
  pandas+=("$pd") ratios+=("$(awk -v a="$f" -v b="$c" 'BEGIN { printf "%.3f", a / b }')")
  echo "seed $i: vadaru --headless ${c} s; python process ${py[-1]} s (import vadaru ${imp} s," \
    "pandas ${pd} s, first run ${f} s, second run ${s} s); ratio ${ratios[-1]}; same table"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median: vadaru --headless $(median "${cli[@]}") s; module first run $(median "${first[@]}") s," \
  "second run $(median "${second[@]}") s; whole python process $(median "${py[@]}") s"
echo "median: import vadaru $(median "${imports[@]}") s, import pandas $(median "${pandas[@]}") s"
echo "ratio first run / vadaru --headless, median of the pairs: $(median "${ratios[@]}")" \
  "(spread $(printf '%s\n' "${ratios[@]}" | sort -g | head -1) to" \
  "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1))"
