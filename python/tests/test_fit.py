"""vadaru.anpassen: die Anpassung an eine Wochenreihe, wie die Kommandozeile sie rechnet."""

import numpy as np
import pandas as pd
import pytest

import vadaru
from conftest import SMALL_INPUTS, command_line, command_line_message

FEST = dict(SMALL_INPUTS, wochen=12)


def reihe(rate, seed):
    """Eine beobachtete Reihe: die Neuinfektionen eines Laufs mit bekannter Rate."""
    lauf = vadaru.run(**FEST, reproduktionsrate=rate, seed=seed)
    return lauf.tabelle[["Woche", "Neuinfektionen"]]


def test_a_data_frame_fits_as_the_command_line_fits_its_file(small_grid, tmp_path):
    daten = reihe(3.8, seed=3)
    datei = tmp_path / "daten.csv"
    daten.to_csv(datei, index=False)
    anpassung = vadaru.anpassen(daten, frei={"reproduktionsrate": (2.6, 6, 5)}, laeufe=2,
                                seed=11, versuche=12, zurueckhalten=2, **FEST)
    assert set(anpassung.beste) == {"reproduktionsrate"}
    assert 2.6 <= anpassung.beste["reproduktionsrate"] <= 6
    assert list(anpassung.versuche.columns) == [
        "Versuch", "Phase", "reproduktionsrate", "Fehler", "Fehler zurückgehalten"]
    assert anpassung.versuche["Fehler"].min() == anpassung.fehler
    assert anpassung.fehler_zurueckgehalten is not None
    assert list(anpassung.verlauf["Woche"]) == list(range(1, 13))
    assert list(anpassung.verlauf["angepasst"]) == [True] * 10 + [False] * 2
    assert any("Standardregel" in w for w in anpassung.warnungen)
    # Keywords, not options.
    assert any("Mit regeln='epidemiologisch' gibt es" in w for w in anpassung.warnungen)
    assert not any("--" in w for w in anpassung.warnungen)
    # The best run as a Lauf is the run its Kennung names.
    assert anpassung.lauf.kennung == anpassung.kennung
    assert anpassung.lauf.eingaben["reproduktionsrate"] == anpassung.beste["reproduktionsrate"]

    # The command line with the same options answers with the same values.
    fest = [a for k, v in FEST.items() for a in (f"--{k.replace('_', '-')}", v)]
    done = command_line(*fest, "--anpassen", datei, "--frei", "reproduktionsrate=2.6:6:5",
                        "--laeufe", 2, "--seed", 11, "--versuche", 12, "--zurueckhalten", 2)
    assert done.returncode == 0, done.stderr
    assert f"Kennung des besten Laufs\t{anpassung.kennung}" in done.stdout


@pytest.mark.parametrize("frei, fehler", [
    ({"ansteckung": (1, 2)}, "Unbekannte Eingabe"),
    ({"reproduktionsrate": (5, 1)}, "Untergrenze 5 muss unter der Obergrenze 1"),
    ({"reproduktionsrate": (1, 500)}, "Ungültiger Wert für reproduktionsrate"),
])
def test_refusals_are_input_errors_before_any_trial(small_grid, frei, fehler):
    daten = pd.DataFrame({"Woche": [1, 2, 3], "Neuinfektionen": [5, 9, 20]})
    with pytest.raises(vadaru.Eingabefehler, match=fehler):
        vadaru.anpassen(daten, frei=frei, **FEST)


# Wrong types: a TypeError whose German message names the argument, before any trial.
FEHLT = object()  # the argument left out
FALSCHE_TYPEN = {
    "frei-pairs": (dict(frei=[("reproduktionsrate", (1, 6))]), "frei ist ein dict"),
    "frei-missing": (dict(frei=FEHLT), "frei ist ein dict"),
    "frei-number": (dict(frei={"reproduktionsrate": 5}), "frei[\"reproduktionsrate\"] ist (VON, BIS)"),
    "frei-bool": (dict(frei={"reproduktionsrate": (True, 6)}),
                  "frei[\"reproduktionsrate\"] muss eine Zahl sein, nicht bool"),
    "input-text": (dict(impfungen="100"), "impfungen muss eine Zahl sein, nicht str"),
    "laeufe-float": (dict(laeufe=2.0), "laeufe muss eine ganze Zahl sein, nicht float"),
    "seed-numpy-bool": (dict(seed=np.bool_(True)), "seed muss eine ganze Zahl sein, nicht bool_"),
    "datenwochen-number": (dict(datenwochen=3), "datenwochen ist (VON, BIS), nicht int"),
    "fehlermass-number": (dict(fehlermass=2), "fehlermass ist \"log-quadrat\" oder \"poisson\""),
    "order-number": (dict(impfreihenfolge=1), "impfreihenfolge ist \"standard\" oder"),
    "fortschritt": (dict(fortschritt=5), "fortschritt muss aufrufbar sein, nicht int"),
    "daten": (dict(daten=5), "daten ist ein Dateiname (str oder pathlib.Path) oder ein pandas"),
}


@pytest.mark.parametrize("fall", FALSCHE_TYPEN, ids=list(FALSCHE_TYPEN))
def test_a_wrong_type_is_a_german_type_error_naming_the_argument(small_grid, fall):
    gesehen = []
    argumente = dict(FEST, daten=pd.DataFrame({"Woche": [1, 2, 3], "Neuinfektionen": [5, 9, 20]}),
                     frei={"reproduktionsrate": (1, 6)}, fortschritt=lambda *a: gesehen.append(a))
    argumente.update(FALSCHE_TYPEN[fall][0])
    argumente = {k: v for k, v in argumente.items() if v is not FEHLT}
    with pytest.raises(TypeError) as ausnahme:
        vadaru.anpassen(argumente.pop("daten"), **argumente)
    assert str(ausnahme.value).startswith(FALSCHE_TYPEN[fall][1])
    assert gesehen == []


def test_numbers_of_every_real_type_are_those_numbers(small_grid):
    daten = reihe(3.8, seed=3)
    wie = dict(seed=1, versuche=4, laeufe=1)
    erwartet = vadaru.anpassen(daten, frei={"reproduktionsrate": (2.5, 6)}, **wie, **FEST)
    numpy = vadaru.anpassen(daten, frei={"reproduktionsrate": (np.float32(2.5), np.array(6))},
                            **wie, **dict(FEST, impfungen=np.int16(FEST["impfungen"])))
    assert numpy.beste == erwartet.beste
    assert numpy.versuche.equals(erwartet.versuche)


def test_a_gap_in_the_data_is_refused_with_its_line(small_grid):
    daten = pd.DataFrame({"Woche": [1, 2, 4], "Neuinfektionen": [5, 9, 20]})
    with pytest.raises(vadaru.Eingabefehler, match="Zeile 4: Woche 3 fehlt"):
        vadaru.anpassen(daten, frei={"reproduktionsrate": (1, 6)}, **FEST)


def test_progress_is_called_after_each_trial(small_grid):
    gesehen = []
    vadaru.anpassen(reihe(3.8, seed=3), frei={"reproduktionsrate": (2.6, 6)}, seed=1,
                    versuche=5, laeufe=1, fortschritt=lambda *a: gesehen.append(a), **FEST)
    assert [a[0] for a in gesehen] == [1, 2, 3, 4, 5]
    assert all(a[1] == 5 for a in gesehen)


def test_a_measures_factor_is_fitted_under_the_chosen_rules(small_grid):
    """massnahme1.rate is free as sweeps name it; the best run repeats with its measure and rules."""
    fest = dict(FEST, reproduktionsrate=3.8, regeln="epidemiologisch")
    daten = vadaru.run(**fest, seed=4, massnahmen=["beginn=5;rate=*0,5"]).tabelle
    anpassung = vadaru.anpassen(daten[["Woche", "Neuinfektionen"]],
                                frei={"massnahme1.rate": (0.1, 1, 0.9)},
                                massnahmen=[{"beginn": 5, "rate": "*0,9"}], laeufe=2, seed=3,
                                versuche=10, **fest)
    faktor = anpassung.beste["massnahme1.rate"]
    assert set(anpassung.beste) == {"massnahme1.rate"}
    assert 0.1 <= faktor <= 1
    assert "massnahme1.rate" in anpassung.versuche.columns
    assert not any("Standardregel" in w for w in anpassung.warnungen)
    # The best run is the run of its Kennung with the fitted factor and the rules.
    assert anpassung.lauf.regeln == "epidemiologisch"
    wieder = vadaru.run(**fest, kennung=anpassung.kennung,
                        massnahmen=[{"beginn": 5, "rate": f"*{faktor!r}"}])
    assert wieder.tabelle.equals(anpassung.lauf.tabelle)
    assert "--regeln epidemiologisch" in anpassung.befehl


@pytest.mark.parametrize("massnahmen, fehler", [
    (None, r"Es gibt keine Maßnahmen \(massnahmen\)\.$"),
    (["beginn=5;impfungen=0"], "hat keinen Wert rate"),
])
def test_a_measures_value_needs_that_measure(small_grid, massnahmen, fehler):
    daten = pd.DataFrame({"Woche": [1, 2, 3], "Neuinfektionen": [5, 9, 20]})
    with pytest.raises(vadaru.Eingabefehler, match=fehler):
        vadaru.anpassen(daten, frei={"massnahme1.rate": (0.2, 1)}, massnahmen=massnahmen, **FEST)
