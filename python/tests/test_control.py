"""A run from Python: progress, Ctrl-C, other threads, calls from two threads."""

import _thread
import queue
import sys
import threading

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


class Interrupter:
    """A thread that presses Ctrl-C once the run has reported `count` times.

    The run reports through the queue's own put, written in C: no Python code
    runs in the callback that could take the signal itself, so the module has
    to find it. The thread waits on the queue, at most a minute per report,
    never by polling; it counts the reports made by the time it pressed Ctrl-C
    only after pressing it, so however late it gets the processor, the run
    must stop within one report of that count."""

    def __init__(self, count):
        self.reports = queue.SimpleQueue()
        self.steps = []
        self.at_interrupt = None
        self._thread = threading.Thread(target=self._watch, args=(count,))
        self._thread.start()

    def _watch(self, count):
        while (step := self.reports.get(timeout=60)) is not None:
            self.steps.append(step)
            if self.at_interrupt is None and len(self.steps) == count:
                _thread.interrupt_main()
                self.at_interrupt = len(self.steps) + self.reports.qsize()

    def finish(self):
        """Waits for the thread once the run is over; the reports in order."""
        self.reports.put(None)
        self._thread.join(timeout=60)
        assert not self._thread.is_alive()
        return self.steps


def test_ctrl_c_stops_a_run_within_a_week_and_the_next_run_is_right(grid):
    grid(MIDDLE_GRID)
    expected = vadaru.run(seed=8, **MIDDLE_INPUTS).tabelle
    assert len(expected) > 8

    interrupter = Interrupter(2)
    with pytest.raises(KeyboardInterrupt):
        vadaru.run(seed=8, fortschritt=interrupter.reports.put, **MIDDLE_INPUTS)
    weeks = interrupter.finish()
    # The week in progress when Ctrl-C came is the last one.
    assert weeks == list(range(1, len(weeks) + 1))
    assert len(weeks) <= interrupter.at_interrupt + 1 < len(expected)
    assert vadaru.run(seed=8, **MIDDLE_INPUTS).tabelle.equals(expected)


def test_ctrl_c_stops_a_sweep_after_the_run_in_progress(grid):
    grid(MIDDLE_GRID)
    interrupter = Interrupter(1)
    with pytest.raises(KeyboardInterrupt):
        vadaru.sweep({"wochen": (1, 30, 1)}, seed=3, fortschritt=interrupter.reports.put,
                     **MIDDLE_INPUTS | {"wochen": None})
    runs = interrupter.finish()
    assert len(runs) <= interrupter.at_interrupt + 1 < 30
    # Afterwards the module runs again.
    assert len(vadaru.sweep({"wochen": (1, 2, 1)}, seed=3, **SMALL_INPUTS).laeufe) == 2


def test_other_python_threads_run_during_a_run(grid):
    grid(MIDDLE_GRID)
    # With a long switch interval a thread gets the GIL only where it is
    # given up. Another thread waits for each week's report (the queue's put,
    # in C, gives nothing up) and notes whether the run still goes: while the
    # run held the GIL through its weeks, it could note a week only after the
    # run returned. The run is repeated, a bounded number of times, until the
    # other thread got the processor during one.
    def run_once():
        reports = queue.SimpleQueue()
        running = [True]
        noted = []

        def note():
            while (week := reports.get(timeout=60)) is not None:
                noted.append((week, running[0]))

        noting = threading.Thread(target=note)
        noting.start()
        try:
            vadaru.run(seed=4, fortschritt=reports.put, **MIDDLE_INPUTS)
        finally:
            running[0] = False
            reports.put(None)
            noting.join(timeout=60)
        return noted

    old_interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    try:
        for _ in range(20):
            noted = run_once()
            assert [week for week, _ in noted] == list(range(1, len(noted) + 1))
            if any(during for _, during in noted):
                break
    finally:
        sys.setswitchinterval(old_interval)
    assert any(during for _, during in noted)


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
        done = len(runs["Lauf"])
        assert done in (3, 4)
        # Each run done is the whole sweep's row of its scenario and Lauf,
        # the rows in sweep order.
        place = {key: i for i, key in enumerate(zip(whole["wochen"], whole["Lauf"]))}
        at = [place[key] for key in zip(runs["wochen"], runs["Lauf"])]
        assert at == sorted(at)
        assert runs == {k: [v[i] for i in at] for k, v in whole.items()}
        assert len(weeks["Woche"]) == sum(runs["Letzte Woche"])
        # The summary holds the scenarios whose two runs are done.
        both = [w for w in dict.fromkeys(runs["wochen"]) if runs["wochen"].count(w) == 2]
        assert summary["wochen"] == [w for w in both for _ in range(3)]
