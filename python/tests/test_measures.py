"""Measures in vadaru.run and vadaru.sweep: the command line's schedule, checks and rows."""

import pickle
import re

import pytest

import vadaru
from conftest import (SMALL_INPUTS, command_line_message, command_line_table, python_message,
                      read_tsv, tsv)

ARGS = ["--infizierte", 3000, "--neu-infizierte", 300, "--impfungen", 100, "--steigt-auf", 2000]


def test_a_schedule_as_texts_or_dicts_runs_as_on_the_command_line(small_grid):
    expected = command_line_table("--seed", 5, *ARGS, "--massnahme", "beginn=3;dauer=2;rate=*0,4",
                                  "--massnahme", "beginn=inzidenz>9000;impfungen=0;"
                                  "ende=inzidenz<4000;wiederholen=ja")
    as_texts = vadaru.run(seed=5, massnahmen=["beginn=3;dauer=2;rate=*0,4",
                                              "beginn=inzidenz>9000;ende=inzidenz<4000;"
                                              "impfungen=0;wiederholen=ja"], **SMALL_INPUTS)
    as_dicts = vadaru.run(seed=5, massnahmen=[
        {"beginn": 3, "dauer": 2, "rate": "*0,4"},
        {"beginn": "inzidenz>9000", "ende": "inzidenz<4000", "impfungen": 0, "wiederholen": True},
    ], **SMALL_INPUTS)
    assert tsv(as_texts.tabelle) == expected
    assert tsv(as_dicts.tabelle) == expected
    assert tsv(vadaru.run(seed=5, **SMALL_INPUTS).tabelle) != expected
    assert as_dicts.eingaben["massnahmen"] == [
        "beginn=3;dauer=2;rate=*0.4",
        "beginn=inzidenz>9000;ende=inzidenz<4000;impfungen=0;wiederholen=ja"]
    assert "massnahmen" not in vadaru.run(seed=5, **SMALL_INPUTS).eingaben
    # The Kennung with the same schedule repeats the run.
    again = vadaru.run(kennung=as_dicts.kennung, massnahmen=as_dicts.eingaben["massnahmen"],
                       **SMALL_INPUTS)
    assert tsv(again.tabelle) == expected


BAD = {
    "unknown-target": ({"beginn": 3, "ziel": 1}, "beginn=3;ziel=1"),
    "negative-week": ({"beginn": -3, "rate": 1}, "beginn=-3;rate=1"),
    "end-before-start": ({"beginn": 5, "ende": 3, "rate": 1}, "beginn=5;ende=3;rate=1"),
    "zero-factor": ({"beginn": 1, "rate": "*0"}, "beginn=1;rate=*0"),
    "threshold-no-number": ({"beginn": "inzidenz>viel", "rate": 1},
                            "beginn=inzidenz>viel;rate=1"),
    "sets-nothing": ({"beginn": 1}, "beginn=1"),
    "rate-no-number": ({"beginn": 1, "rate": "viel"}, "beginn=1;rate=viel"),
}


@pytest.mark.parametrize("case", BAD, ids=list(BAD))
def test_bad_measures_are_the_command_lines_message_before_any_work(case):
    measure, text = BAD[case]
    called = []
    for given in (measure, text):
        with pytest.raises(vadaru.Eingabefehler) as raised:
            vadaru.run(massnahmen=[given], fortschritt=lambda *a: called.append(a))
        assert str(raised.value) == python_message(command_line_message("--massnahme", text))
        # An example in the message is written as Python writes numbers.
        assert not re.search(r"\d,\d", str(raised.value))
        with pytest.raises(vadaru.Eingabefehler) as raised:
            vadaru.sweep({"wochen": (1, 2, 1)}, massnahmen=[given])
        assert str(raised.value) == python_message(
            command_line_message("--massnahme", text, "--variiere", "wochen=1:2:1"))
    assert called == []


def test_what_is_no_list_of_measures_is_a_type_error():
    for wrong in ("beginn=1;rate=1", {"beginn": 1, "rate": 1}, 3, [3], [["beginn=1"]],
                  [{"beginn": [1]}]):
        with pytest.raises(TypeError):
            vadaru.run(massnahmen=wrong)


def test_a_sweep_varies_a_measures_strength_as_the_command_line(small_grid):
    expected = read_tsv(command_line_table(
        "--seed", 2, *ARGS, "--massnahme", "beginn=3;rate=*0,5",
        "--variiere", "massnahme1.rate=0,25:0,75:0,25", "--variiere", "massnahme1.beginn=2:4:2"))
    reihe = vadaru.sweep({"massnahme1.rate": (0.25, 0.75, 0.25), "massnahme1.beginn": (2, 4, 2)},
                         seed=2, massnahmen=["beginn=3;rate=*0,5"], **SMALL_INPUTS)
    runs = reihe.laeufe.drop(columns="Lauf")
    assert list(runs.columns) == list(expected.columns)
    assert runs["massnahme1.rate"].tolist() == expected["massnahme1.rate"].tolist()
    assert runs["massnahme1.beginn"].tolist() == [2, 4, 2, 4, 2, 4]
    assert runs["Infizierte am Ende"].tolist() == expected["Infizierte am Ende"].tolist()
    assert len(set(runs["Infizierte am Ende"])) > 1
    assert reihe.eingaben["massnahmen"] == ["beginn=3;rate=*0.5"]
    with pytest.raises(vadaru.Eingabefehler, match="Es gibt keine Maßnahmen"):
        vadaru.sweep({"massnahme1.rate": (0.25, 0.75, 0.25)})


def test_a_pickled_result_keeps_its_rules_and_schedule(small_grid):
    lauf = vadaru.run(seed=3, regeln="epidemiologisch", massnahmen=["beginn=3;rate=*0,5"],
                      **SMALL_INPUTS)
    again = pickle.loads(pickle.dumps(lauf))
    assert (again.regeln, again.eingaben["massnahmen"]) == ("epidemiologisch",
                                                            ["beginn=3;rate=*0.5"])
    assert repr(again) == repr(lauf) and "regeln='epidemiologisch'" in repr(lauf)
    reihe = vadaru.sweep({"massnahme1.rate": (0.25, 0.75, 0.25)}, seed=2,
                         regeln="epidemiologisch", massnahmen=["beginn=3;rate=*0,5"],
                         **SMALL_INPUTS)
    assert reihe.variiert == {"massnahme1.rate": [0.25, 0.5, 0.75]}
    assert pickle.loads(pickle.dumps(reihe)).regeln == "epidemiologisch"


def test_a_measures_values_are_a_range_not_a_list():
    with pytest.raises(vadaru.Eingabefehler, match="keine Liste"):
        vadaru.sweep({"massnahme1.rate": [0.25, 0.5]}, massnahmen=["beginn=3;rate=*0,5"])
