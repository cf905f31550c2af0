"""The example in examples/ runs and writes its picture and table."""

import os
import runpy
import sys

import pandas as pd

from conftest import SOURCE_DIR


def test_the_vaccination_sweep_example_writes_its_png_and_csv(small_grid, tmp_path, monkeypatch,
                                                              capsys):
    picture = tmp_path / "impfquote.png"
    # In this process, so that it runs on the small grid.
    monkeypatch.setattr(sys, "argv", [
        "impfquote.py", str(picture), "--impfungen", "0:400:100", "--laeufe", "2",
        "--infizierte", "3000", "--neu-infizierte", "300"])
    runpy.run_path(os.path.join(SOURCE_DIR, "examples", "impfquote.py"), run_name="__main__")
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    runs = pd.read_csv(picture.with_suffix(".csv"))
    assert list(runs["impfungen"]) == [0, 0, 100, 100, 200, 200, 300, 300, 400, 400]
    assert "Lauf 10 von 10" in capsys.readouterr().out


def test_the_fitting_example_writes_its_png_and_trials(small_grid, tmp_path, monkeypatch,
                                                       capsys):
    data = tmp_path / "daten.csv"
    pd.DataFrame({"Woche": range(1, 11),
                  "Neuinfektionen": [300, 420, 560, 640, 610, 480, 300, 150, 60, 20]}).to_csv(
                      data, index=False)
    picture = tmp_path / "anpassung.png"
    monkeypatch.setattr(sys, "argv", [
        "anpassung.py", str(picture), "--daten", str(data), "--versuche", "8",
        "--eingabe", "infizierte=3000", "--eingabe", "neu_infizierte=300",
        "--eingabe", "impfungen=100", "--eingabe", "steigt_auf=2000",
        "--frei", "reproduktionsrate=2.6:6"])
    runpy.run_path(os.path.join(SOURCE_DIR, "examples", "anpassung.py"), run_name="__main__")
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    trials = pd.read_csv(picture.with_suffix(".csv"))
    assert list(trials.columns[:3]) == ["Versuch", "Phase", "reproduktionsrate"]
    assert "Versuch 8 von 8" in capsys.readouterr().out
