"""The map as arrays: block counts per week, the last week's persons, the pictures."""

import numpy as np
import pytest

import vadaru
from conftest import SMALL_INPUTS

# 250 is no multiple of the block edge of 16: the last blocks are partial.
GRID = 250
INPUTS = dict(SMALL_INPUTS, infizierte=2500, neu_infizierte=250)


@pytest.fixture
def lauf(grid):
    grid(GRID)
    return vadaru.run(seed=6, karte=True, **INPUTS)


def test_block_counts_sum_to_the_tables_counts_every_week(lauf):
    table = lauf.tabelle
    karte = lauf.karte
    blocks = (GRID + 15) // 16
    assert karte.dtype == np.uint16 and karte.shape == (len(table), blocks, blocks, 4)
    totals = karte.sum(axis=(1, 2))
    # States in the order of vadaru.ZUSTAENDE, which are the table's captions.
    assert vadaru.ZUSTAENDE == ("Unbelastet", "Geimpfte", "Infizierte", "Neuinfektionen")
    assert (totals == table[list(vadaru.ZUSTAENDE)].to_numpy()).all()
    # Full blocks hold 256 persons, the partial ones at the edges fewer.
    assert karte[:, :-1, :-1].sum(axis=3).min() == 256
    assert (karte[:, -1, -1].sum(axis=1) == (GRID % 16) ** 2).all()


def test_the_last_weeks_persons(lauf):
    gitter = lauf.gitter
    assert gitter.dtype == np.uint8 and gitter.shape == (GRID, GRID)
    last = lauf.tabelle.iloc[-1]
    assert list(np.bincount(gitter.ravel(), minlength=4)) == [
        last[caption] for caption in vadaru.ZUSTAENDE]
    # The persons and the last week's blocks agree block by block.
    assert (lauf.karte[-1, 0, 0] == np.bincount(gitter[:16, :16].ravel(), minlength=4)).all()


def test_pictures_of_a_week(lauf, tmp_path):
    first = lauf.kartenbild(1)
    last = lauf.kartenbild()
    blocks = (GRID + 15) // 16
    assert first.shape == (blocks, blocks, 3) and first.dtype == np.uint8
    assert not np.array_equal(first, last)
    assert np.array_equal(last, lauf.kartenbild(len(lauf.tabelle)))

    target = tmp_path / "woche.png"
    lauf.karte_speichern(str(target), woche=2)
    data = target.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    # The overview with a title above and the legend below.
    assert width >= blocks and height > blocks

    with pytest.raises(vadaru.Eingabefehler, match="Die Karte hat die Wochen 1 bis"):
        lauf.kartenbild(len(lauf.tabelle) + 1)
    with pytest.raises(OSError):
        lauf.karte_speichern(str(tmp_path / "fehlt" / "woche.png"))


def test_a_run_without_map_has_no_pictures(grid):
    grid(GRID)
    lauf = vadaru.run(seed=6, wochen=2, **INPUTS)
    assert lauf.karte is None and lauf.gitter is None
    with pytest.raises(vadaru.Eingabefehler, match="karte=True"):
        lauf.kartenbild()
