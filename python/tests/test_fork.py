"""The module in processes made by fork(), as multiprocessing makes its workers on Linux:
the drawing thread the parent reserved is not there in a child, and must be made again.
And the module's waits for a FIFO, during which other Python threads go on."""

import multiprocessing
import os
import subprocess
import sys
import threading
import time

import pytest

import vadaru
from conftest import SMALL_INPUTS

# Large enough that the map's picture is more than a few thousand pixels.
GRID = 1024
INPUTS = dict(SMALL_INPUTS, infizierte=40000, neu_infizierte=4000, wochen=3)


def save_map(path):
    lauf = vadaru.run(seed=6, karte=True, **INPUTS)
    lauf.karte_speichern(path)


def save_in_a_grandchild(path):
    pid = os.fork()
    if pid == 0:
        try:
            save_map(path)
        finally:
            os._exit(0)
    os.waitpid(pid, 0)
    return os.path.getsize(path)


def test_forked_workers_save_maps_after_the_parent_did(grid, tmp_path):
    grid(GRID)
    parent = tmp_path / "eltern.png"
    save_map(str(parent))

    targets = [str(tmp_path / f"kind{k}.png") for k in range(3)]
    with multiprocessing.get_context("fork").Pool(2) as pool:
        # Without the drawing thread made again, each child raised RuntimeError.
        pool.map_async(save_map, targets).get(timeout=60)
        # A child of a child inherits a pool that lost a thread twice.
        grandchild = tmp_path / "enkel.png"
        assert pool.apply_async(save_in_a_grandchild, (str(grandchild),)).get(timeout=60) > 0
    for target in targets + [str(grandchild)]:
        data = open(target, "rb").read()
        assert data[:8] == b"\x89PNG\r\n\x1a\n"
        # The same picture as the parent's but for the time of the run in its text.
        assert len(data) == parent.stat().st_size


# A child that ends through Python's own exit, with its clean-up: nothing may
# wait there for the thread of the parent. Run in an interpreter of its own,
# so that the child is not a copy of the test session.
FORKED_EXIT = """
import os, sys
import vadaru
vadaru._testgitter(256)
lauf = vadaru.run(seed=1, karte=True, **{inputs!r})
lauf.karte_speichern(sys.argv[1] + "/eltern.png")
pid = os.fork()
if pid == 0:
    lauf.karte_speichern(sys.argv[1] + "/kind.png")
    sys.exit(7)
print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
"""


def test_a_forked_child_ends_with_its_exit_code(tmp_path):
    done = subprocess.run([sys.executable, "-c", FORKED_EXIT.format(inputs=SMALL_INPUTS),
                           str(tmp_path)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "7"
    assert (tmp_path / "kind.png").stat().st_size > 0


def ticks_while(call):
    """How often another Python thread ticked (every 0.05 s) while call() ran."""
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.05)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        call()
    finally:
        stop.set()
        ticker.join()
    return len(ticks)


@pytest.mark.parametrize("speichern", ["karte_speichern", "diagramm"])
def test_saving_into_a_fifo_nobody_reads_leaves_other_threads_running(grid, tmp_path, speichern):
    grid(256)
    lauf = vadaru.run(seed=1, karte=True, **SMALL_INPUTS)
    fifo = tmp_path / "rohr"
    os.mkfifo(fifo)

    def save():
        with pytest.raises(OSError, match="liest niemand"):
            getattr(lauf, speichern)(str(fifo))

    # The save waits five seconds for a reader; the other thread ticked all along.
    assert ticks_while(save) > 40


@pytest.mark.parametrize("lesen", [
    lambda datei: vadaru.sweep(datei=datei),
    lambda datei: vadaru.anpassen(datei, frei={"reproduktionsrate": (2, 4)}),
], ids=["sweep", "anpassen"])
def test_reading_a_fifo_nobody_writes_leaves_other_threads_running(grid, tmp_path, lesen):
    grid(256)
    fifo = tmp_path / "rohr"
    os.mkfifo(fifo)

    def read():
        with pytest.raises(vadaru.Eingabefehler, match="schreibt niemand"):
            lesen(str(fifo))

    assert ticks_while(read) > 40
