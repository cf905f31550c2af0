#!/bin/sh
# The MPI sweep for real: mpi_sweep.sh VADARU VADARU_MPI RANKS compares
# `mpirun -np RANKS vadaru-mpi` with `vadaru --headless` byte for byte
# (stdout, --tabelle file, CSV file, overview PNG); with RANKS "fail" a second
# rank that cannot get the memory for its population must fail the whole
# command with its message. The faults: "rights" (output names an ordinary
# user may not write are refused before any run), "nothreads" (rank 0 gets
# no thread of its own), "fsize" (a file-size limit), "table" (--tabelle
# where a write fails). Exit code 77: the case cannot be laid out here.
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

# Runs the rest of the line as user nobody, with mpirun's session files in
# the case's folder.
nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$dir" TMPDIR="$dir" "$@"
}
needs_nobody() {
    if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
        echo "needs root and setpriv to run as user nobody" >&2
        exit 77
    fi
    chmod 777 "$dir"
}
# expect_refusal CODE TEXT: the run ended with CODE and the German TEXT.
expect_refusal() {
    if [ "$status" -ne "$1" ] || ! grep -q "vadaru-mpi: .*$2" "$dir/err"; then
        echo "expected exit $1 and \"$2\", got $status:" >&2
        cat "$dir/err" >&2
        exit 1
    fi
}

case "$ranks" in
rights)
    needs_nobody
    mkdir -m 555 "$dir/ro"
    echo alt >"$dir/alt.csv"
    chmod 444 "$dir/alt.csv"
    for target in "--csv $dir/ro/t.csv" "--uebersicht $dir/ro/u.png" "--tabelle $dir/ro/t.tsv" \
        "--csv $dir/alt.csv"; do
        status=0
        nobody mpirun --oversubscribe -np 2 "$mpi" $args $target >"$dir/out" 2>"$dir/err" || status=$?
        expect_refusal 2 "darf nicht\|schreibgeschützt"
        # Refused before any run: not even the header reached stdout.
        test ! -s "$dir/out"
    done
    test "$(cat "$dir/alt.csv")" = alt
    exit 0
    ;;
nothreads)
    needs_nobody
    # Under a limit of the user's processes, somewhere between "mpirun cannot
    # start" and "every thread starts" lies the limit where rank 0's own
    # thread is refused: the sweep then still ends with every row, or with a
    # German message, never with an abort.
    complete=0
    for limit in 9 10 11 12 13 14 9 10 11 12 13 14 64; do
        status=0
        nobody prlimit --nproc=$limit mpirun --oversubscribe -np 2 "$mpi" $args \
            >"$dir/out" 2>"$dir/err" || status=$?
        # An abort of mpirun itself (nothing on stdout) is the limit's, not ours.
        if { [ "$status" -eq 134 ] && [ -s "$dir/out" ]; } ||
            grep -q "terminate called\|std::system_error" "$dir/err"; then
            echo "aborted under --nproc=$limit:" >&2
            cat "$dir/err" >&2
            exit 1
        fi
        if [ "$status" -eq 0 ]; then
            test "$(wc -l <"$dir/out")" -eq 13
            complete=$((complete + 1))
        elif grep -q "ORTE_ERROR_LOG\|mpirun was unable to launch" "$dir/err"; then
            # mpirun could not start a rank and killed the other: its own
            # refusal under the limit, which it reports itself.
            :
        elif [ -s "$dir/out" ] && ! grep -q "vadaru-mpi: " "$dir/err"; then
            echo "rows lost without a message under --nproc=$limit (exit $status)" >&2
            exit 1
        fi
    done
    test "$complete" -gt 0
    exit 0
    ;;
fsize)
    # The ranks under a file-size limit below the CSV's size: the write fails
    # with a message, the rank is not killed, the older file stays.
    echo alt >"$dir/t.csv"
    status=0
    mpirun_ -np 2 prlimit --fsize=500 "$mpi" $args --csv "$dir/t.csv" >"$dir/out" 2>"$dir/err" ||
        status=$?
    expect_refusal 2 "t.csv"
    test "$(cat "$dir/t.csv")" = alt
    exit 0
    ;;
table)
    status=0
    mpirun_ -np 2 "$mpi" $args --tabelle /dev/full >"$dir/out" 2>"$dir/err" || status=$?
    expect_refusal 2 "--tabelle: .*Datenträger ist voll"
    test ! -s "$dir/out"
    exit 0
    ;;
esac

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
mpirun_ -np "$ranks" "$mpi" $args --tabelle "$dir/tabelle.tsv" >"$dir/leer"
test ! -s "$dir/leer"
cmp "$dir/single.tsv" "$dir/tabelle.tsv"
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
