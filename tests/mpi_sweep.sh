#!/bin/sh
# The MPI sweep for real: mpi_sweep.sh VADARU VADARU_MPI RANKS compares
# `mpirun -np RANKS vadaru-mpi` with `vadaru --headless` byte for byte
# (stdout, --tabelle file, CSV file, overview PNG); with RANKS "fail" a second
# rank that cannot get the memory for its population must fail the whole
# command with its message. The faults: "rights" (output names an ordinary
# user may not write are refused before any run), "nothreads" (rank 0 gets
# no thread of its own), "fsize" (a file-size limit), "table" (--tabelle
# where a write fails), "samefile" (two outputs naming one file), "interrupt" (Ctrl-C to mpirun itself).
# Experiment files, Latin hypercubes, the weekly table and the sensitivity
# are compared as well. Exit code 77:
# the case cannot be laid out here.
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
    # A limit the table and the CSV fit under but the overview does not: the
    # three are one result, and none of them is replaced.
    echo alt >"$dir/t.tsv"
    status=0
    mpirun_ -np 2 prlimit --fsize=4000 "$mpi" $args --tabelle "$dir/t.tsv" --csv "$dir/t.csv" \
        --uebersicht "$dir/u.png" >"$dir/out" 2>"$dir/err" || status=$?
    expect_refusal 2 "u.png"
    test "$(cat "$dir/t.csv")" = alt
    test "$(cat "$dir/t.tsv")" = alt
    test ! -e "$dir/u.png"
    exit 0
    ;;
samefile)
    # Two outputs that name one file under different names are refused before
    # any run, as in vadaru's sweep; the file there stays as it was.
    cd "$dir"
    echo alt >t.tsv
    ln -s t.tsv link.tsv
    for pair in "--tabelle t.tsv --csv ./t.tsv" "--csv link.tsv --tabelle t.tsv" \
        "--csv ./r.png --uebersicht r"; do
        status=0
        mpirun_ -np 2 "$mpi" $args $pair >"$dir/out" 2>"$dir/err" || status=$?
        expect_refusal 2 "nennen dieselbe Datei"
        test ! -s "$dir/out"
    done
    test "$(cat t.tsv)" = alt
    test ! -e r.png
    exit 0
    ;;
table)
    status=0
    mpirun_ -np 2 "$mpi" $args --tabelle /dev/full >"$dir/out" 2>"$dir/err" || status=$?
    expect_refusal 2 "--tabelle: .*Datenträger ist voll"
    test ! -s "$dir/out"
    exit 0
    ;;
interrupt)
    # Ctrl-C to mpirun itself: mpirun stops forwarding the ranks' output at
    # once (a row may arrive cut off), sends every rank SIGCONT, a second
    # later SIGTERM, milliseconds after that SIGKILL, and exits with 1. Rank
    # 0 says at SIGTERM how many runs it kept, on its own stderr, which here
    # (as mpirun's forwarding has ended) each rank writes into a file of its
    # own. Those rows are exactly vadaru's; no file is written, and
    # --tabelle is written whole or not at all. Without mpirun, Ctrl-C
    # reaches vadaru-mpi itself, which ends with 130 as vadaru's sweep does.
    export D="$dir"
    long="--variiere impfungen=300:300:1 --seed 7 --quiet --infizierte 2000 --neu-infizierte 20 \
        --steigt-auf 6000"
    on_mpirun="mpirun --allow-run-as-root --oversubscribe -x VADARU_TEST_GRID_SIZE -x D -np 2 sh -c"
    streams='exec "$0" "$@" >"$D/out.$OMPI_COMM_WORLD_RANK" 2>"$D/err.$OMPI_COMM_WORLD_RANK"'
    # run_until CONDITION COMMAND...: starts the command and sends it SIGINT
    # once CONDITION holds (given the command's process); $status is its
    # exit code then.
    run_until() {
        condition=$1
        shift
        rm -f "$dir"/out* "$dir"/err*
        "$@" >"$dir/out" 2>"$dir/err" &
        pid=$!
        until $condition "$pid"; do
            if ! kill -0 "$pid" 2>/dev/null; then
                echo "the sweep ended before it could be interrupted:" >&2
                cat "$dir"/err* >&2
                exit 1
            fi
            sleep 0.1
        done
        kill -INT "$pid"
        status=0
        wait "$pid" || status=$?
    }
    # kept_from FILE MESSAGE: checks the message in FILE; $kept is its count.
    kept_from() {
        if ! grep -q "^vadaru-mpi: Abgebrochen nach [0-9]* von 100000 Läufen; $2\$" "$1"; then
            echo "expected \"$2\" (exit $status), got:" >&2
            cat "$1" >&2
            exit 1
        fi
        kept=$(sed -n 's/^vadaru-mpi: Abgebrochen nach \([0-9]*\) von.*/\1/p' "$1")
    }
    has_rows() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge 3 ]; }
    rank0_has_rows() { has_rows "$dir/out.0"; }
    alone_has_rows() { has_rows "$dir/out"; }
    # Rank 0 deals once its thread for the stop signals runs.
    rank0_watches() {
        for rank in $(pgrep -P "$1"); do
            grep -qx abbruch "/proc/$rank/task/"*/comm 2>/dev/null && return 0
        done
        return 1
    }
    # same_as_vadaru FILE: FILE holds the header and the rows of the first
    # $kept runs, as vadaru writes them.
    same_as_vadaru() {
        test "$kept" -ge 2
        test "$(wc -l <"$1")" -eq $((kept + 1))
        "$exe" --headless $long --laeufe "$kept" --ja | head -n $((kept + 1)) >"$dir/single.tsv"
        cmp "$dir/single.tsv" "$1"
    }

    run_until rank0_has_rows $on_mpirun "$streams" "$mpi" $long --laeufe 100000 --ja \
        --csv "$dir/t.csv"
    test "$status" -ne 0
    kept_from "$dir/err.0" "die fertigen stehen in der Ausgabe, Dateien wurden nicht geschrieben."
    same_as_vadaru "$dir/out.0"
    test ! -e "$dir/t.csv"

    echo alt >"$dir/t.tsv"
    run_until rank0_watches $on_mpirun "$streams" "$mpi" $long --laeufe 100000 --ja \
        --tabelle "$dir/t.tsv"
    test "$status" -ne 0
    kept_from "$dir/err.0" "Tabelle und Dateien wurden nicht geschrieben."
    test ! -s "$dir/out.0"
    test "$(cat "$dir/t.tsv")" = alt
    # No half-written table beside it either.
    for left in "$dir"/t.tsv?*; do
        test ! -e "$left"
    done

    run_until alone_has_rows "$mpi" $long --laeufe 100000 --ja
    test "$status" -eq 130
    kept_from "$dir/err" "die fertigen stehen in der Ausgabe, Dateien wurden nicht geschrieben."
    same_as_vadaru "$dir/out"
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

# differs A B: the two files differ (a "! cmp" would not stop the script:
# set -e ignores a command that starts with "!").
differs() {
    if cmp -s "$1" "$2"; then
        echo "$1 and $2 are the same" >&2
        exit 1
    fi
}

# The uniform order, alike on every rank count, and another result.
"$exe" --headless $args --impfreihenfolge gleichmaessig >"$dir/uniform.tsv"
mpirun_ -np "$ranks" "$mpi" $args --impfreihenfolge gleichmaessig >"$dir/mpi-uniform.tsv"
cmp "$dir/uniform.tsv" "$dir/mpi-uniform.tsv"
differs "$dir/uniform.tsv" "$dir/single.tsv"

# The epidemiological rules, alike on every rank count, and another result.
"$exe" --headless $args --regeln epidemiologisch >"$dir/rules.tsv"
mpirun_ -np "$ranks" "$mpi" $args --regeln epidemiologisch >"$dir/mpi-rules.tsv"
cmp "$dir/rules.tsv" "$dir/mpi-rules.tsv"
differs "$dir/rules.tsv" "$dir/single.tsv"

# A schedule of measures with a measure's strength and start varied, alike
# on every rank count; the rows name the values they used.
printf 'beginn;dauer;rate;impfungen\n2;2;*0,5;\n' >"$dir/plan.csv"
measures="--massnahmen $dir/plan.csv --massnahme beginn=inzidenz<5000;impfungen=*2
    --variiere massnahme1.rate=0,25:0,75:0,5 --variiere massnahme1.beginn=1:3:2"
args_measures=$(echo "$args" | sed 's/--variiere wochen=2:3:1//')
"$exe" --headless $args_measures $measures >"$dir/measures.tsv"
mpirun_ -np "$ranks" "$mpi" $args_measures $measures >"$dir/mpi-measures.tsv"
cmp "$dir/measures.tsv" "$dir/mpi-measures.tsv"
head -n 1 "$dir/measures.tsv" | grep -q "^massnahme1.rate	massnahme1.beginn	Seed"
test "$(cut -f 1,2 "$dir/measures.tsv" | sed -n 2,9p | sort -u | tr '\n' ' ')" = \
    "0.25	1 0.25	3 0.75	1 0.75	3 "

# An experiment file with a Latin hypercube over three inputs: the same rows,
# weekly table and sensitivity as vadaru's, and as the command line it stands for.
printf '# Hyperwuerfel\nvariiere = reproduktionsrate=1:6:0,1\nvariiere = impfungen=0:400:10\nvariiere = neu-infizierte=1:20:1\nhyperwuerfel = 8\nlaeufe = 2\nseed = 3\n' \
    >"$dir/reihe.txt"
cube="--infizierte 2000 --steigt-auf 6000 --quiet"
"$exe" --headless $cube --reihe "$dir/reihe.txt" --wochen-csv "$dir/wochen.csv" \
    --empfindlichkeit "$dir/e.csv" >"$dir/cube.tsv"
mpirun_ -np "$ranks" "$mpi" $cube --reihe "$dir/reihe.txt" --wochen-csv "$dir/mpi-wochen.csv" \
    --empfindlichkeit "$dir/mpi-e.csv" >"$dir/mpi-cube.tsv"
"$exe" --headless $cube --variiere reproduktionsrate=1:6:0,1 --variiere impfungen=0:400:10 \
    --variiere neu-infizierte=1:20:1 --hyperwuerfel 8 --laeufe 2 --seed 3 >"$dir/cube-options.tsv"
test "$(wc -l <"$dir/cube.tsv")" -eq $((1 + 16 + 1 + 1 + 24))
cmp "$dir/cube.tsv" "$dir/mpi-cube.tsv"
cmp "$dir/cube.tsv" "$dir/cube-options.tsv"
cmp "$dir/wochen.csv" "$dir/mpi-wochen.csv"
cmp "$dir/e.csv" "$dir/mpi-e.csv"
test "$(wc -l <"$dir/e.csv")" -eq 4

# The same refusals, word for word, from both programs (mpirun adds its own lines).
printf 'variiere = wochen=1:2:1\nlaeufe = viele\n' >"$dir/falsch.txt"
for bad in "--variiere wochen=1:2:1 --seed -1" "--variiere wochen=1:2:1 --massnahme beginn=3;ziel=1" \
    "--variiere massnahme1.rate=1:2:1 --massnahme beginn=3;rate=*2" \
    "--variiere wochen=1:2:1 --massnahmen $dir/fehlt.csv" "--reihe $dir/falsch.txt"; do
    if "$exe" --headless $bad 2>"$dir/single.err"; then
        echo "vadaru took $bad" >&2
        exit 1
    fi
    if mpirun_ -np "$ranks" "$mpi" $bad 2>"$dir/mpi.err"; then
        echo "vadaru-mpi took $bad" >&2
        exit 1
    fi
    test "$(sed 's/^vadaru: //' "$dir/single.err")" = \
        "$(grep '^vadaru-mpi: ' "$dir/mpi.err" | sed 's/^vadaru-mpi: //')"
done
mpirun_ -np 1 "$mpi" --version | grep -q "^vadaru-mpi [0-9]"
