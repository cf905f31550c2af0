"""What an analyst does with results: pickle and files, names for attribute
access, the summary wide, every run's weeks, the program's chart, plots,
the progress row, a repr that says what a result is."""

import copy
import io
import os
import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from PIL import Image

import vadaru
from conftest import SMALL_INPUTS, command_line, command_line_table, read_tsv


@pytest.fixture
def lauf(grid):
    grid(250)
    return vadaru.run(seed=6, karte=True, **dict(SMALL_INPUTS, infizierte=2500,
                                                 neu_infizierte=250))


@pytest.fixture
def reihe(small_grid):
    return vadaru.sweep({"impfungen": [0, 200], "reproduktionsrate": (2.5, 3, 0.5)}, laeufe=2,
                        seed=3, **dict(SMALL_INPUTS, impfungen=None))


def assert_same_lauf(a, b):
    assert a.tabelle.equals(b.tabelle)
    assert (a.spitzenwoche, a.seed, a.kennung, a.impfreihenfolge, a.eingaben) == (
        b.spitzenwoche, b.seed, b.kennung, b.impfreihenfolge, b.eingaben)
    for name in ("karte", "gitter"):
        x, y = getattr(a, name), getattr(b, name)
        assert (x is None and y is None) or (x.dtype == y.dtype and np.array_equal(x, y))
    if a.karte is not None:
        for week in (1, None):
            assert np.array_equal(a.kartenbild(week), b.kartenbild(week))


def assert_same_reihe(a, b):
    for name in ("laeufe", "zusammenfassung", "wochen"):
        pd.testing.assert_frame_equal(getattr(a, name), getattr(b, name))
    assert (a.seed, a.eingaben, a.variiert) == (b.seed, b.eingaben, b.variiert)


def test_a_run_with_its_map_goes_through_pickle_deepcopy_and_a_file(lauf, tmp_path):
    assert_same_lauf(pickle.loads(pickle.dumps(lauf)), lauf)
    assert_same_lauf(copy.deepcopy(lauf), lauf)
    lauf.speichern(tmp_path / "lauf.npz")
    loaded = vadaru.laden(tmp_path / "lauf.npz")
    assert isinstance(loaded, vadaru.Lauf)
    assert_same_lauf(loaded, lauf)
    # The chart and the map of the loaded run are those of the run.
    assert read_png(lauf.diagramm(tmp_path / "a.png")) == read_png(
        loaded.diagramm(tmp_path / "b.png"))
    assert read_png(lauf.karte_speichern(tmp_path / "c.png", 2)) == read_png(
        loaded.karte_speichern(tmp_path / "d.png", 2))


def test_a_sweep_goes_through_pickle_deepcopy_and_a_file(reihe, tmp_path):
    assert_same_reihe(pickle.loads(pickle.dumps(reihe)), reihe)
    assert_same_reihe(copy.deepcopy(reihe), reihe)
    reihe.speichern(str(tmp_path / "reihe.npz"))
    assert_same_reihe(vadaru.laden(str(tmp_path / "reihe.npz")), reihe)


def test_a_file_that_holds_no_results_is_refused(tmp_path, monkeypatch, small_grid):
    cases = {
        "text.npz": b"kein Archiv\x1b[31m",
        "fremd.npz": None,  # a numpy archive of something else
    }
    np.savez(tmp_path / "fremd.npz", a=np.arange(3))
    (tmp_path / "text.npz").write_bytes(cases["text.npz"])
    for name in cases:
        with pytest.raises(vadaru.Eingabefehler, match="keine gespeicherten Ergebnisse"):
            vadaru.laden(tmp_path / name)
    # A pickled object in the archive is not run.
    np.savez(tmp_path / "pickle.npz", meta=np.array({"art": "Lauf"}, dtype=object))
    with pytest.raises(vadaru.Eingabefehler):
        vadaru.laden(tmp_path / "pickle.npz")
    # Bounded before it is read.
    vadaru.run(seed=1, wochen=2, **SMALL_INPUTS).speichern(tmp_path / "gross.npz")
    monkeypatch.setattr(vadaru._helfer, "GROESSTE_DATEI", 1000)
    with pytest.raises(vadaru.Eingabefehler, match="zu groß"):
        vadaru.laden(tmp_path / "gross.npz")
    with pytest.raises(FileNotFoundError):
        vadaru.laden(tmp_path / "fehlt.npz")


def test_repr_shows_inputs_and_peak(lauf, reihe):
    text = repr(lauf)
    peak = lauf.tabelle["Neuinfektionen"].max()
    assert f"Spitze in Woche {lauf.spitzenwoche} mit {peak:,} Neuinfektionen".replace(",", ".") \
        in text
    assert "seed=6" in text and "infizierte=2500" in text and "reproduktionsrate=3.5" in text
    text = repr(reihe)
    assert "8 Läufe" in text and "variiert impfungen=[0, 200], reproduktionsrate=[2.5, 3.0]" \
        in text and "seed=3" in text and "infizierte=3000" in text


def test_short_names_work_as_identifiers(lauf, reihe):
    kurz = lauf.tabelle_kurz()
    assert list(kurz.columns) == ["woche", "neuinfektionen", "infizierte", "geimpfte",
                                  "unbelastet", "tages_inzidenz_7"]
    first = next(kurz.itertuples())
    assert (first.woche, first.neuinfektionen) == tuple(lauf.tabelle.iloc[0, :2])
    assert kurz.query("woche == @lauf.spitzenwoche").neuinfektionen.item() == \
        lauf.tabelle["Neuinfektionen"].max()
    laeufe = vadaru.kurze_namen(reihe.laeufe)
    assert "neuinfektionen_in_der_spitzenwoche" in laeufe.columns
    assert all(name.isidentifier() for name in laeufe.columns)
    assert list(reihe.laeufe.columns)[0] == "impfungen"  # the frame itself keeps its captions
    with pytest.raises(TypeError, match="tabelle muss ein pandas.DataFrame sein"):
        vadaru.kurze_namen([1])


def test_the_summary_in_wide_form_has_a_row_per_scenario(reihe):
    wide = reihe.zusammenfassung_breit
    assert list(wide[["impfungen", "reproduktionsrate"]].itertuples(index=False, name=None)) == [
        (0, 2.5), (0, 3.0), (200, 2.5), (200, 3.0)]
    long = reihe.zusammenfassung
    for kind in ("Median", "Minimum", "Maximum"):
        assert list(wide[f"Infizierte am Ende ({kind})"]) == list(
            long[long["Kennwert"] == kind]["Infizierte am Ende"])


def test_every_runs_weeks_in_one_long_frame(reihe, small_grid):
    weeks = reihe.wochen
    assert list(weeks.columns) == ["impfungen", "reproduktionsrate", "Lauf", "Woche",
                                   "Neuinfektionen", "Infizierte", "Geimpfte", "Unbelastet",
                                   "7 Tages Inzidenz"]
    runs = reihe.laeufe
    assert len(weeks) == runs["Letzte Woche"].sum()
    keys = ["impfungen", "reproduktionsrate", "Lauf"]
    for row in runs.to_dict("records"):
        own = weeks[(weeks[keys] == pd.Series({k: row[k] for k in keys})).all(axis=1)]
        table = vadaru.run(kennung=row["Kennung"], **dict(
            SMALL_INPUTS, impfungen=row["impfungen"], reproduktionsrate=row["reproduktionsrate"]
        )).tabelle
        assert own.drop(columns=keys).reset_index(drop=True).equals(table)
    # A band over the weeks without a loop.
    band = weeks.groupby(["impfungen", "Woche"])["Infizierte"].agg(["median", "min", "max"])
    assert (band["min"] <= band["max"]).all()


def read_png(path):
    with Image.open(path) as image:
        return image.size, image.convert("RGB").tobytes(), {
            k: v for k, v in image.text.items() if k not in ("Creation Time", "Datum")}


def test_the_chart_is_the_command_lines_png(small_grid, tmp_path):
    inputs = dict(SMALL_INPUTS, seed=4, wochen=12)
    args = [a for k, v in inputs.items() for a in ("--" + k.replace("_", "-"), v)]
    done = command_line("--png", tmp_path / "cli.png", *args)
    assert done.returncode == 0, done.stderr
    written = vadaru.run(**inputs).diagramm(tmp_path / "py.jpg")
    assert written == str(tmp_path / "py.png")
    cli, py = read_png(tmp_path / "cli.png"), read_png(written)
    assert cli[:2] == py[:2]
    # The same text chunks (inputs, Kennung, version), the time of the run aside.
    assert set(cli[2]) == set(py[2]) and len(cli[2]) >= 3
    differing = [k for k in cli[2] if cli[2][k] != py[2][k]]
    assert all("2" in cli[2][k] and ":" in cli[2][k] for k in differing), differing
    # It repeats: --wiederhole reads the Python picture back.
    again = command_line("--wiederhole", written)
    assert again.returncode == 0, again.stderr
    assert read_tsv(again.stdout).equals(read_tsv(command_line_table(*args)))


def test_plots_with_matplotlib_and_a_german_word_without_it(lauf, reihe, monkeypatch):
    import matplotlib
    matplotlib.use("Agg")
    ax = vadaru.zeichne(lauf)
    assert [line.get_label() for line in ax.get_lines()] == [
        "Infizierte", "Neuinfektionen", "Geimpfte", "Unbelastet"]
    assert list(ax.get_lines()[1].get_ydata()) == list(lauf.tabelle["Neuinfektionen"] / 1e6)
    ax = vadaru.zeichne(reihe, groesse="Infizierte am Ende")
    lines = ax.get_lines()
    assert len(lines) == 2 and len(ax.collections) == 2  # a line and a band per rate
    medians = reihe.laeufe.groupby(["reproduktionsrate", "impfungen"])["Infizierte am Ende"]\
        .median()
    assert list(lines[0].get_ydata()) == list(medians[2.5])
    with pytest.raises(vadaru.Eingabefehler, match="groesse ist eine Ergebnisspalte"):
        vadaru.zeichne(reihe, groesse="Seed")
    for wrong, message in ((dict(ergebnis=lauf.tabelle), "ergebnis muss ein vadaru.Lauf"),
                           (dict(ergebnis=lauf, ax=5), "ax sind die Achsen .matplotlib Axes."),
                           (dict(ergebnis=reihe, groesse=["Infizierte am Ende"]),
                            "groesse ist der Name einer Spalte, nicht list")):
        with pytest.raises(TypeError, match=message):
            vadaru.zeichne(**wrong)
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match="sudo apt-get install python3-matplotlib"):
        vadaru.zeichne(lauf)


def test_the_progress_callback_gets_the_row_when_it_takes_one(small_grid):
    rows = []
    lauf = vadaru.run(seed=2, wochen=8, fortschritt=lambda w, n, zeile: rows.append(zeile),
                      **SMALL_INPUTS)
    assert pd.DataFrame(rows).equals(lauf.tabelle)
    runs = []
    reihe = vadaru.sweep({"wochen": [2, 3]}, laeufe=2, seed=2,
                         fortschritt=lambda *args: runs.append(args), **SMALL_INPUTS)
    assert [args[:2] for args in runs] == [(k, 4) for k in range(1, 5)]
    # The runs come as they end (runs of one seed first); in sweep order
    # they are the frame's rows.
    reported = pd.DataFrame([args[2] for args in runs])
    assert list(zip(reported["wochen"], reported["Lauf"])) == [(2, 1), (3, 1), (2, 2), (3, 2)]
    in_order = reported.sort_values(["wochen", "Lauf"]).reset_index(drop=True)
    assert in_order.equals(reihe.laeufe)


def test_import_names_the_missing_debian_packages():
    script = ("import sys; sys.modules['pandas'] = None; sys.modules['numpy'] = None\n"
              "try:\n    import vadaru\nexcept ImportError as e:\n    print(e)")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True)
    assert "python3-numpy, python3-pandas" in done.stdout
    assert "sudo apt-get install python3-numpy python3-pandas" in done.stdout
