"""A run from Python: progress, Ctrl-C, other threads, calls from two threads."""

import _thread
import sys
import threading
import time

import pytest

import vadaru
from conftest import SMALL_INPUTS

# A grid on which a week takes long enough (a millisecond or more) for
# another thread to act inside it; 4 million persons, 16 MB.
MIDDLE_GRID = 2048
MIDDLE_INPUTS = dict(infizierte=40000, neu_infizierte=2000, impfungen=1000, steigt_auf=20000,
                     wochen=40)


def test_progress_is_reported_once_a_week(small_grid):
    seen = []
    lauf = vadaru.run(seed=2, wochen=30, fortschritt=lambda w, n: seen.append((w, n)),
                      **SMALL_INPUTS)
    assert seen == [(w, 30) for w in lauf.tabelle["Woche"]]


def test_an_exception_in_the_callback_ends_the_run_and_leaves_the_module_usable(small_grid):
    def fail(week, weeks):
        if week == 2:
            raise LookupError("Abbruch im Rückruf")

    with pytest.raises(LookupError, match="Abbruch im Rückruf"):
        vadaru.run(seed=2, fortschritt=fail, **SMALL_INPUTS)
    assert len(vadaru.run(seed=2, wochen=3, **SMALL_INPUTS).tabelle) == 3


def interrupt_when(reported, count):
    """A thread that presses Ctrl-C once `reported` holds `count` entries and
    notes the entries it saw then. The callback is the dict's own
    __setitem__: no Python code runs in it that could take the signal
    itself, so the module has to find it."""
    seen_then = []

    def wait_and_interrupt():
        while len(reported) < count:
            time.sleep(0.0002)
        seen_then.append(max(reported))
        _thread.interrupt_main()

    thread = threading.Thread(target=wait_and_interrupt)
    thread.start()
    return thread, seen_then


def test_ctrl_c_stops_a_run_within_a_week_and_the_next_run_is_right(grid):
    grid(MIDDLE_GRID)
    expected = vadaru.run(seed=8, **MIDDLE_INPUTS).tabelle
    assert len(expected) > 8

    weeks = {}
    thread, seen_then = interrupt_when(weeks, 2)
    with pytest.raises(KeyboardInterrupt):
        vadaru.run(seed=8, fortschritt=weeks.__setitem__, **MIDDLE_INPUTS)
    thread.join()
    # The week in progress when Ctrl-C came is the last one.
    assert max(weeks) <= seen_then[0] + 1 < len(expected)
    assert vadaru.run(seed=8, **MIDDLE_INPUTS).tabelle.equals(expected)


def test_ctrl_c_stops_a_sweep_after_the_run_in_progress(grid):
    grid(MIDDLE_GRID)
    runs = {}
    thread, seen_then = interrupt_when(runs, 1)
    with pytest.raises(KeyboardInterrupt):
        vadaru.sweep({"wochen": (1, 30, 1)}, seed=3, fortschritt=runs.__setitem__,
                     **MIDDLE_INPUTS | {"wochen": None})
    thread.join()
    assert max(runs) <= seen_then[0] + 1 < 30
    # Afterwards the module runs again.
    assert len(vadaru.sweep({"wochen": (1, 2, 1)}, seed=3, **SMALL_INPUTS).laeufe) == 2


def test_other_python_threads_run_during_a_run(grid):
    grid(MIDDLE_GRID)
    # With a long switch interval a thread gets the GIL only where it is
    # given up: the counter can move during the run only if the run lets go.
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0.0005)

    marks = []
    old_interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    counting = threading.Thread(target=count)
    counting.start()
    try:
        vadaru.run(seed=4, fortschritt=lambda w, n: marks.append(counter[0]), **MIDDLE_INPUTS)
    finally:
        stop.set()
        counting.join()
        sys.setswitchinterval(old_interval)
    assert marks[-1] > marks[0]


def test_runs_from_two_threads_take_turns_and_give_each_its_own_result(small_grid):
    expected = {seed: vadaru.run(seed=seed, **SMALL_INPUTS).tabelle for seed in (1, 2)}
    results = {}

    def work(seed):
        results[seed] = vadaru.run(seed=seed, **SMALL_INPUTS).tabelle

    threads = [threading.Thread(target=work, args=(seed,)) for seed in (1, 2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(results[seed].equals(expected[seed]) for seed in (1, 2))


def test_a_run_from_the_callback_is_refused(small_grid):
    def nested(week, weeks):
        vadaru.run(seed=1, **SMALL_INPUTS)

    with pytest.raises(RuntimeError, match="Fortschritts-Rückruf"):
        vadaru.run(seed=1, fortschritt=nested, **SMALL_INPUTS)


# A script that runs until the test presses Ctrl-C, then writes what the
# KeyboardInterrupt carries and what a whole run with the same seed gives.
INTERRUPTED = """
import json, sys, vadaru
vadaru._testgitter(%(grid)d)
inputs = %(inputs)r
def report(*args):
    print(*args[:1], flush=True)
    if args[0] >= %(wait)d:
        sys.stdin.readline()  # the test presses Ctrl-C meanwhile
try:
    %(call)s
    print("nicht unterbrochen")
except KeyboardInterrupt as e:
    done = getattr(e, "%(attribute)s")
    print("ERGEBNIS", json.dumps({"done": %(done)s, "whole": %(whole)s}))
"""

INTERRUPT_CASES = {
    "run": dict(call="vadaru.run(seed=8, fortschritt=report, **inputs)", attribute="lauf",
                done="done.tabelle.to_dict('list')",
                whole="vadaru.run(seed=8, **inputs).tabelle.to_dict('list')"),
    "sweep": dict(call="vadaru.sweep({'wochen': list(range(1, 40))}, laeufe=2, seed=3, "
                       "fortschritt=report, **inputs)",
                  attribute="reihe",
                  done="[done.laeufe.to_dict('list'), done.wochen.to_dict('list'), "
                       "done.zusammenfassung.to_dict('list')]",
                  whole="[vadaru.sweep({'wochen': list(range(1, 40))}, laeufe=2, seed=3, "
                        "**inputs).laeufe.to_dict('list')]"),
}


@pytest.mark.parametrize("case", INTERRUPT_CASES, ids=list(INTERRUPT_CASES))
def test_ctrl_c_keeps_what_was_done(case):
    import json
    import signal
    import subprocess

    inputs = dict(SMALL_INPUTS, wochen=40) if case == "run" else dict(SMALL_INPUTS)
    if case == "sweep":
        del inputs["impfungen"]
    script = INTERRUPTED % dict(INTERRUPT_CASES[case], grid=256, inputs=inputs, wait=3)
    child = subprocess.Popen([sys.executable, "-c", script], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        for line in child.stdout:
            if line.strip() == "3":
                child.send_signal(signal.SIGINT)
                child.stdin.write("\n")
                child.stdin.flush()
                break
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    assert child.returncode == 0, err
    result = json.loads(out.split("ERGEBNIS ", 1)[1])
    if case == "run":
        done, whole = result["done"], result["whole"]
        # The weeks up to the one in progress when Ctrl-C came, as the whole run has them.
        assert len(done["Woche"]) in (3, 4) and len(whole["Woche"]) > 5
        assert done == {k: v[:len(done["Woche"])] for k, v in whole.items()}
    else:
        (runs, weeks, summary), (whole,) = result["done"], result["whole"]
        assert len(runs["Lauf"]) in (3, 4)
        assert runs == {k: v[:len(runs["Lauf"])] for k, v in whole.items()}
        assert len(weeks["Woche"]) == sum(runs["Letzte Woche"])
        # The summary holds the scenarios whose two runs are done.
        assert summary["wochen"] == [1, 1, 1] + ([2, 2, 2] if len(runs["Lauf"]) == 4 else [])
