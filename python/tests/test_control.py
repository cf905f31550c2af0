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
