#!/bin/sh
# The MPI sweep for real: mpi_sweep.sh VADARU VADARU_MPI RANKS compares
# `mpirun -np RANKS vadaru-mpi` with `vadaru --headless` byte for byte
# (stdout, CSV file, overview PNG); with RANKS "fail" a second rank that
# cannot get the memory for its population must fail the whole command
# with its message.
set -eu
exe=$1
mpi=$2
ranks=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
args="--variiere wochen=2:3:1 --laeufe 2 --seed 5 --quiet"
mpirun_() { mpirun --allow-run-as-root --oversubscribe "$@"; }
if [ "$ranks" != fail ]; then
    # The comparison holds on any grid; the failing rank needs the full one,
    # whose memory it cannot get.
    export VADARU_TEST_GRID_SIZE=256
    args="$args --infizierte 2000 --neu-infizierte 20 --impfungen 300 --steigt-auf 6000"
    mpirun_() { mpirun --allow-run-as-root --oversubscribe -x VADARU_TEST_GRID_SIZE "$@"; }
fi

if [ "$ranks" = fail ]; then
    # About 390 MB of address space: enough to start, too little for a population.
    if mpirun_ -np 1 "$mpi" $args : -np 1 sh -c "ulimit -v 400000; exec '$mpi' $args" \
        >"$dir/out" 2>"$dir/err"; then
        echo "vadaru-mpi succeeded although rank 1 had no memory" >&2
        exit 1
    fi
    if ! grep -q "vadaru-mpi: Rang 1: Nicht genug Arbeitsspeicher" "$dir/err"; then
        cat "$dir/err" >&2
        exit 1
    fi
    exit 0
fi

"$exe" --headless $args --csv "$dir/single.csv" --uebersicht "$dir/single.png" >"$dir/single.tsv"
mpirun_ -np "$ranks" "$mpi" $args --csv "$dir/mpi.csv" --uebersicht "$dir/mpi.png" >"$dir/mpi.tsv"
test "$(wc -l <"$dir/single.tsv")" -eq 13
cmp "$dir/single.tsv" "$dir/mpi.tsv"
cmp "$dir/single.csv" "$dir/mpi.csv"
cmp "$dir/single.png" "$dir/mpi.png"

# The same refusal, word for word, from both programs (mpirun adds its own lines).
bad="--variiere wochen=1:2:1 --seed -1"
if "$exe" --headless $bad 2>"$dir/single.err"; then
    echo "vadaru took a seed of -1" >&2
    exit 1
fi
if mpirun_ -np "$ranks" "$mpi" $bad 2>"$dir/mpi.err"; then
    echo "vadaru-mpi took a seed of -1" >&2
    exit 1
fi
test "$(sed 's/^vadaru: //' "$dir/single.err")" = \
    "$(grep '^vadaru-mpi: ' "$dir/mpi.err" | sed 's/^vadaru-mpi: //')"
mpirun_ -np 1 "$mpi" --version | grep -q "^vadaru-mpi [0-9]"
