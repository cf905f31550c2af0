"""vadaru.run: the command line's table, numbers as numbers, bad input as the command line refuses it."""

import os
import subprocess
import sys

import numpy as np
import pytest

import vadaru
from conftest import (SMALL_INPUTS, command_line_message, command_line_table, python_message,
                      tsv)

def options(kwargs):
    args = []
    for key, value in kwargs.items():
        args += ["--" + key.replace("_", "-"), value]
    return args


# Seeds and edge inputs on the small grid, as keywords of vadaru.run; the
# command line gets the same as options and the same grid. Zero infected
# and zero weeks end at once; the others run several weeks.
CASES = {
    "seed-1": dict(SMALL_INPUTS, seed=1),
    "seed-2-long": dict(SMALL_INPUTS, seed=2, impfungen=0, steigt_auf=500, wochen=60),
    "zero-infected": dict(seed=11, infizierte=0, neu_infizierte=0),
    "more-new-than-infected": dict(SMALL_INPUTS, seed=3, infizierte=100, neu_infizierte=500),
    "falling-ramp": dict(SMALL_INPUTS, seed=5, impfungen=3000, steigt_auf=10,
                         reproduktionsrate=2.25, wochen=10),
    "high-rate-one-week": dict(SMALL_INPUTS, seed=4, reproduktionsrate=99.5, wochen=1),
    "zero-weeks": dict(SMALL_INPUTS, seed=9, wochen=0),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_run_prints_the_command_lines_table(case, small_grid):
    kwargs = CASES[case]
    # Alternating locales: the table must not depend on them.
    lang = "C.UTF-8" if case in ("zero-infected", "falling-ramp") else "de_DE.UTF-8"
    expected = command_line_table(*options(kwargs), lang=lang)
    lauf = vadaru.run(**kwargs)
    assert tsv(lauf.tabelle) == expected
    assert lauf.seed == kwargs["seed"]
    counts = lauf.tabelle["Neuinfektionen"]
    if len(counts):
        assert lauf.spitzenwoche == int(lauf.tabelle["Woche"][counts.idxmax()])
        assert (lauf.tabelle[["Neuinfektionen", "Infizierte", "Geimpfte", "Unbelastet"]]
                .sum(axis=1) == small_grid ** 2).all()
    else:
        assert lauf.spitzenwoche == 1


@pytest.mark.full_grid
def test_default_runs_on_the_programs_grid_are_the_command_lines():
    # The program's grid takes paths a small one never does (the vaccination
    # shared between two threads, many chunks per row); the second run uses
    # the population the first left.
    for seed in (7, 8):
        expected = command_line_table("--seed", seed)
        lauf = vadaru.run(seed=seed)
        assert tsv(lauf.tabelle) == expected
        # Full precision, not the printed two decimals.
        assert list(lauf.tabelle["7 Tages Inzidenz"]) == [
            n * 700000 / 82011136 for n in lauf.tabelle["Neuinfektionen"]]


def test_table_columns_types_and_inputs(small_grid):
    lauf = vadaru.run(seed=1, wochen=6, reproduktionsrate=3, **SMALL_INPUTS)
    table = lauf.tabelle
    assert list(table.columns) == ["Woche", "Neuinfektionen", "Infizierte", "Geimpfte",
                                   "Unbelastet", "7 Tages Inzidenz"]
    assert [str(t) for t in table.dtypes] == ["int64"] * 5 + ["float64"]
    assert list(table["Woche"]) == list(range(1, len(table) + 1))
    assert lauf.eingaben == dict(SMALL_INPUTS, reproduktionsrate=3.0, wochen=6)
    assert isinstance(lauf.eingaben["reproduktionsrate"], float)
    assert lauf.karte is None and lauf.gitter is None
    assert "Spitze in Woche" in repr(lauf)


def test_same_seed_same_table_and_drawn_seed_repeats(small_grid):
    kwargs = SMALL_INPUTS
    first = vadaru.run(seed=42, **kwargs)
    vadaru.run(seed=43, **kwargs)  # the population is kept and used again
    again = vadaru.run(seed=42, **kwargs)
    assert first.tabelle.equals(again.tabelle)
    drawn = vadaru.run(**kwargs)
    assert drawn.tabelle.equals(vadaru.run(seed=drawn.seed, **kwargs).tabelle)


def test_numbers_do_not_depend_on_the_locale(small_grid):
    script = ("import sys, vadaru; vadaru._testgitter(256);"
              "l = vadaru.run(seed=5, infizierte=3000, neu_infizierte=300, steigt_auf=2000);"
              "sys.stdout.write(l.tabelle.to_json(double_precision=15))")
    tables = set()
    for lang in ("de_DE.UTF-8", "C.UTF-8"):
        env = dict(os.environ, LANG=lang, LC_ALL=lang)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              env=env, check=True)
        tables.add(done.stdout)
    assert len(tables) == 1


# Bad input, one per kind: the module's keywords and the command line's
# options for the same values. The message is the command line's, in
# Python's words.
BAD = {
    "too-large-whole": (dict(infizierte=2**31), ["--infizierte", 2**31]),
    "negative-weeks": (dict(wochen=-1), ["--wochen", -1]),
    "fraction-for-whole": (dict(impfungen=1.5), ["--impfungen", "1.5"]),
    "rate-too-high": (dict(reproduktionsrate=100.5), ["--reproduktionsrate", "100.5"]),
    "rate-not-finite": (dict(reproduktionsrate=float("nan")), ["--reproduktionsrate", "nan"]),
    "negative-seed": (dict(seed=-1), ["--seed", -1]),
    "too-many-infected": (dict(infizierte=82011137, neu_infizierte=0),
                          ["--infizierte", 82011137, "--neu-infizierte", 0]),
    "negative-newly-infected": (dict(infizierte=82000000, neu_infizierte=-20000000),
                                ["--infizierte", 82000000, "--neu-infizierte", -20000000]),
    "huge-whole": (dict(steigt_auf=2**70), ["--steigt-auf", 2**70]),
    "unknown-order": (dict(impfreihenfolge="zufaellig"), ["--impfreihenfolge", "zufaellig"]),
    "unknown-rules": (dict(regeln="mittel"), ["--regeln", "mittel"]),
    "mistyped-kennung": (dict(kennung="0" * 52 + "7"), ["--kennung", "0" * 52 + "7"]),
}


@pytest.mark.parametrize("case", BAD, ids=list(BAD))
def test_bad_input_is_the_command_lines_message_before_any_work(case):
    kwargs, args = BAD[case]
    called = []
    with pytest.raises(vadaru.Eingabefehler) as raised:
        vadaru.run(fortschritt=lambda *a: called.append(a), **kwargs)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value) == python_message(command_line_message(*args))
    assert "--" not in str(raised.value) and "3,5" not in str(raised.value)
    assert called == []


def test_a_value_that_is_no_number_is_a_type_error(small_grid):
    with pytest.raises(TypeError, match="impfungen muss eine Zahl sein, nicht str"):
        vadaru.run(impfungen="600000")
    with pytest.raises(TypeError, match="wochen muss eine Zahl sein, nicht bool"):
        vadaru.run(wochen=True)
    with pytest.raises(TypeError, match='vadaru.run kennt die Eingabe "impfquote" nicht'):
        vadaru.run(impfquote=5)
    # numpy's whole numbers are whole numbers.
    assert len(vadaru.run(seed=1, wochen=np.int64(2), **SMALL_INPUTS).tabelle) == 2


@pytest.mark.skipif("VADARU_SANITIZED" in os.environ,
                    reason="the sanitizers' shadow memory does not fit an address-space limit")
def test_memory_that_cannot_be_had_is_a_memory_error():
    # Under an address-space limit below the population's 420 MB; the
    # interpreter stays usable and a later run on a small grid works.
    script = """
import resource, vadaru
size = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + 200 * 2**20, resource.RLIM_INFINITY))
try:
    vadaru.run(seed=1)
except MemoryError as e:
    print('MemoryError:', e)
vadaru._testgitter(64)
print(len(vadaru.run(seed=1, wochen=3, infizierte=100, neu_infizierte=10,
                      impfungen=0, steigt_auf=0).tabelle))
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "MemoryError: Nicht genug Arbeitsspeicher für die Simulation "
        "(etwa 420 MB werden gebraucht).", "3"]


def test_a_run_in_either_order_repeats_from_its_kennung(small_grid):
    standard = vadaru.run(seed=3, **SMALL_INPUTS)
    uniform = vadaru.run(seed=3, impfreihenfolge="gleichmaessig", **SMALL_INPUTS)
    assert (standard.impfreihenfolge, uniform.impfreihenfolge) == ("standard", "gleichmaessig")
    assert tsv(uniform.tabelle) == command_line_table(
        "--seed", 3, "--impfreihenfolge", "gleichmaessig", *options(SMALL_INPUTS))
    assert tsv(uniform.tabelle) != tsv(standard.tabelle)
    # A run seeded from the clock, repeated from its Kennung here and on the command line.
    lauf = vadaru.run(impfreihenfolge="gleichmaessig", **SMALL_INPUTS)
    again = vadaru.run(kennung=lauf.kennung, impfreihenfolge="gleichmaessig", **SMALL_INPUTS)
    assert again.seed is None and again.kennung == lauf.kennung
    assert tsv(again.tabelle) == tsv(lauf.tabelle)
    assert tsv(lauf.tabelle) == command_line_table(
        "--kennung", lauf.kennung, "--impfreihenfolge", "gleichmaessig", *options(SMALL_INPUTS))
    with pytest.raises(vadaru.Eingabefehler) as raised:
        vadaru.run(seed=1, kennung=lauf.kennung)
    assert str(raised.value) == python_message(
        command_line_message("--seed", 1, "--kennung", lauf.kennung))


def test_the_epidemiological_rules_are_the_command_lines_and_repeat_from_their_kennung(small_grid):
    # A rate whose fraction is below one half: the standard rule never adds
    # an attempt, the epidemiological one does for a quarter of the persons.
    kwargs = dict(SMALL_INPUTS, reproduktionsrate=2.25)
    standard = vadaru.run(seed=3, **kwargs)
    mean = vadaru.run(seed=3, regeln="epidemiologisch", **kwargs)
    assert (standard.regeln, mean.regeln) == ("standard", "epidemiologisch")
    assert tsv(mean.tabelle) == command_line_table(
        "--seed", 3, "--regeln", "epidemiologisch", *options(kwargs))
    assert mean.tabelle["Infizierte"].iloc[-1] > standard.tabelle["Infizierte"].iloc[-1]
    # The incidence column: the week's new infections per 100,000, at full precision.
    assert list(mean.tabelle["7 Tages Inzidenz"]) == [
        n * 100000 / small_grid ** 2 for n in mean.tabelle["Neuinfektionen"]]
    assert list(standard.tabelle["7 Tages Inzidenz"]) == [
        n * 700000 / small_grid ** 2 for n in standard.tabelle["Neuinfektionen"]]
    again = vadaru.run(kennung=mean.kennung, regeln="epidemiologisch", **kwargs)
    assert tsv(again.tabelle) == tsv(mean.tabelle)
    assert vadaru.run(seed=3, regeln="standard", **kwargs).tabelle.equals(standard.tabelle)
    with pytest.raises(TypeError, match="regeln ist"):
        vadaru.run(regeln=1)
