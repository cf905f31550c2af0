"""Experiment files, Latin hypercubes, rank correlations and bands over the weeks:
vadaru.sweep(datei=...), hyperwuerfel=, reihe.empfindlichkeit() and reihe.band() give
what the command line gives for the same sweep."""

import io

import numpy as np
import pandas as pd
import pytest

import vadaru
from conftest import SMALL_INPUTS, command_line, command_line_message, python_message
from test_sweep import sweep_tsv

# The small grid's inputs as the file's lines.
FILE_INPUTS = "".join(f"{name.replace('_', '-')} = {value}\n"
                      for name, value in SMALL_INPUTS.items())


def test_a_file_is_the_sweep_of_its_dict_and_of_the_command_line(small_grid, tmp_path):
    datei = tmp_path / "reihe.txt"
    datei.write_text("# Vadaru-Reihe\n" + FILE_INPUTS
                     + "variiere = wochen=3;6\nvariiere = reproduktionsrate=2,5:3,5:0,5\n"
                     + "laeufe = 2\nseed = 9\nregeln = epidemiologisch\n", encoding="utf-8")
    aus_datei = vadaru.sweep(datei=datei)
    aus_dict = vadaru.sweep({"wochen": [3, 6], "reproduktionsrate": (2.5, 3.5, 0.5)}, laeufe=2,
                            seed=9, regeln="epidemiologisch", **SMALL_INPUTS)
    for name in ("laeufe", "zusammenfassung", "wochen"):
        pd.testing.assert_frame_equal(getattr(aus_datei, name), getattr(aus_dict, name))
    assert aus_datei.seed == 9 and aus_datei.regeln == "epidemiologisch"
    done = command_line("--reihe", datei)
    assert done.returncode == 0, done.stderr
    assert sweep_tsv(aus_datei, {"wochen": 0, "reproduktionsrate": 1}) == done.stdout
    # Keywords beside the file replace what it says once.
    assert vadaru.sweep(datei=str(datei), seed=10).laeufe["Seed"].tolist() == [10, 11] * 6


def test_a_hypercube_is_the_command_lines_and_its_sensitivity_too(small_grid, tmp_path):
    reihe = vadaru.sweep({"reproduktionsrate": (1, 6, 0.1), "impfungen": (0, 400, 10),
                          "neu_infizierte": [1, 5, 10, 20, 40, 80, 120, 160]},
                         hyperwuerfel=8, seed=2, **dict(SMALL_INPUTS, impfungen=None,
                                                        neu_infizierte=None))
    e = tmp_path / "e.csv"
    done = command_line("--variiere", "reproduktionsrate=1:6:0,1", "--variiere",
                        "impfungen=0:400:10", "--variiere", "neu-infizierte=1;5;10;20;40;80;120;160",
                        "--hyperwuerfel", 8, "--seed", 2, "--infizierte", SMALL_INPUTS["infizierte"],
                        "--steigt-auf", SMALL_INPUTS["steigt_auf"], "--empfindlichkeit", e,
                        "--groesse", "infizierte", lang="C.UTF-8")
    assert done.returncode == 0, done.stderr
    assert sweep_tsv(reihe, {"reproduktionsrate": 1, "impfungen": 0, "neu-infizierte": 0}) \
        == done.stdout
    # Eight points, each value list's value once: the strata of a list are its values.
    assert sorted(reihe.laeufe["neu-infizierte"]) == [1, 5, 10, 20, 40, 80, 120, 160]
    from_file = pd.read_csv(e, encoding="utf-8-sig")
    python = reihe.empfindlichkeit("infizierte")
    assert list(python.columns) == list(from_file.columns)
    assert python["Eingabe"].tolist() == ["reproduktionsrate", "impfungen", "neu-infizierte"]
    assert (python["Größe"] == "Infizierte am Ende").all()
    np.testing.assert_allclose(python["Partielle Rangkorrelation"],
                               from_file["Partielle Rangkorrelation"], atol=5e-5)
    with pytest.raises(vadaru.Eingabefehler, match="Unbekannte Größe \"spitze\""):
        reihe.empfindlichkeit("spitze")


def test_the_weeks_csv_reads_back_as_reihe_wochen_and_bands_are_its_quantiles(small_grid,
                                                                                 tmp_path):
    args = dict(laeufe=3, seed=5, **dict(SMALL_INPUTS, wochen=8, impfungen=None))
    reihe = vadaru.sweep({"impfungen": [0, 2000]}, **args)
    csv = tmp_path / "wochen.csv"
    done = command_line("--variiere", "impfungen=0;2000", "--laeufe", 3, "--seed", 5,
                        "--wochen", 8, "--infizierte", SMALL_INPUTS["infizierte"],
                        "--neu-infizierte", SMALL_INPUTS["neu_infizierte"], "--steigt-auf",
                        SMALL_INPUTS["steigt_auf"], "--wochen-csv", csv, lang="de_DE.UTF-8")
    assert done.returncode == 0, done.stderr
    table = pd.read_csv(csv, encoding="utf-8-sig", thousands=".", decimal=",")
    assert table["Szenario"].tolist() == [1 + int(i > 0) for i in table["impfungen"]]
    back = table.drop(columns="Szenario")
    wochen = reihe.wochen.copy()
    wochen["7 Tages Inzidenz"] = wochen["7 Tages Inzidenz"].round(2)
    pd.testing.assert_frame_equal(back, wochen, check_dtype=False)

    band = reihe.band("Infizierte", quantile=(0, 0.5, 1))
    assert list(band.columns) == ["impfungen", "Woche", "Median", "Quantil 0", "Quantil 0.5",
                                  "Quantil 1"]
    for (impfungen, woche), runs in reihe.wochen.groupby(["impfungen", "Woche"]):
        row = band[(band["impfungen"] == impfungen) & (band["Woche"] == woche)].iloc[0]
        assert row["Median"] == np.median(runs["Infizierte"])
        assert row["Quantil 0"] == runs["Infizierte"].min()
        assert row["Quantil 1"] == runs["Infizierte"].max()
    for wrong, error in (({"groesse": "Lauf"}, vadaru.Eingabefehler),
                         ({"quantile": (0.5, 2)}, vadaru.Eingabefehler),
                         ({"quantile": 0.5}, TypeError), ({"groesse": 3}, TypeError)):
        with pytest.raises(error):
            reihe.band(**wrong)


@pytest.mark.parametrize("text", [
    "variiere = wochen=1:3:1\nlaeufe 2\n",
    "variiere = wochen=1:3:1\nlaufe = 2\n",
    "variiere = wochen=1:3:1\nseed = 1\nseed = 2\n",
    "variiere = wochen=1:3:1\nreproduktionsrate = viel\n",
    "variiere = wochen=1:3:1\nhyperwuerfel = 5\n",
    "laeufe = 2\n",
])
def test_a_wrong_file_is_the_command_lines_message(small_grid, tmp_path, text):
    datei = tmp_path / "falsch.txt"
    datei.write_text(text, encoding="utf-8")
    expected = python_message(command_line_message("--reihe", datei))
    with pytest.raises(vadaru.Eingabefehler) as raised:
        vadaru.sweep(datei=datei)
    assert str(raised.value) == expected


def test_a_missing_file_or_neither_file_nor_variiere_is_refused(tmp_path):
    with pytest.raises(vadaru.Eingabefehler, match="fehlt.txt"):
        vadaru.sweep(datei=tmp_path / "fehlt.txt")
    with pytest.raises(TypeError, match="datei="):
        vadaru.sweep(laeufe=2)
