"""What each argument takes and what it refuses: numbers of every real type,
lists against ranges in variiere, wrong types as German TypeErrors naming the
argument, the signature editors read."""

import ast
import fractions
import inspect
import os
import re
import subprocess

import numpy as np
import pytest

import vadaru
from conftest import (SMALL_INPUTS, VADARU_EXE, command_line_message, command_line_table,
                      python_message, read_tsv)

# An epidemic of several weeks on a grid of 64 × 64.
TINY_INPUTS = dict(infizierte=400, neu_infizierte=200, impfungen=0, steigt_auf=0)

# Whole and real numbers in every form a script has them in; each is the
# same input as the plain int or float.
WHOLE_FORMS = {
    "int": 3,
    "numpy-int64": np.int64(3),
    "numpy-uint8": np.uint8(3),
    "float": 3.0,
    "numpy-float32": np.float32(3.0),
    "0-d-array": np.array(3),
    "fraction": fractions.Fraction(6, 2),
}
REAL_FORMS = {
    "float": 2.75,
    "numpy-float32": np.float32(2.75),
    "numpy-float16": np.float16(2.75),
    "0-d-array": np.array(2.75),
    "fraction": fractions.Fraction(11, 4),
    "int": 3,
}


@pytest.mark.parametrize("form", WHOLE_FORMS, ids=list(WHOLE_FORMS))
def test_every_whole_number_type_is_taken(form, small_grid):
    lauf = vadaru.run(seed=1, wochen=WHOLE_FORMS[form], **SMALL_INPUTS)
    assert lauf.eingaben["wochen"] == 3 and type(lauf.eingaben["wochen"]) is int
    assert len(lauf.tabelle) == 3


@pytest.mark.parametrize("form", REAL_FORMS, ids=list(REAL_FORMS))
def test_every_real_number_type_is_taken_also_in_sweep_ranges(form, small_grid):
    value = REAL_FORMS[form]
    lauf = vadaru.run(seed=1, wochen=4, reproduktionsrate=value, **SMALL_INPUTS)
    assert lauf.eingaben["reproduktionsrate"] == float(value)
    assert lauf.tabelle.equals(vadaru.run(seed=1, wochen=4, reproduktionsrate=float(value),
                                          **SMALL_INPUTS).tabelle)
    reihe = vadaru.sweep({"reproduktionsrate": (value, value, value)}, seed=1, wochen=4,
                         **SMALL_INPUTS)
    assert list(reihe.laeufe["reproduktionsrate"]) == [float(value)]


# Wrong types: a TypeError whose German message names the argument.
REFUSED = {
    "bool": (dict(wochen=True), "wochen muss eine Zahl sein, nicht bool"),
    "numpy-bool": (dict(wochen=np.bool_(True)), "wochen muss eine Zahl sein, nicht bool_"),
    "0-d-bool-array": (dict(wochen=np.array(False)), "wochen muss eine Zahl sein, nicht bool_"),
    "text": (dict(impfungen="600000"), "impfungen muss eine Zahl sein, nicht str"),
    "complex": (dict(reproduktionsrate=1j), "reproduktionsrate muss eine Zahl sein, nicht complex"),
    "array": (dict(wochen=np.array([1, 2])), "wochen muss eine Zahl sein, nicht ndarray"),
    "karte-text": (dict(karte="ja"), "karte ist True oder False, nicht str"),
    "karte-number": (dict(karte=1), "karte ist True oder False, nicht int"),
    "seed-float": (dict(seed=1.0), "seed muss eine ganze Zahl sein, nicht float"),
    "seed-bool": (dict(seed=False), "seed muss eine ganze Zahl sein, nicht bool"),
    "fortschritt": (dict(fortschritt=5), "fortschritt muss aufrufbar sein, nicht int"),
    "kennung": (dict(kennung=5), "kennung ist ein Text, wie ihn lauf.kennung zeigt, nicht int"),
    "order": (dict(impfreihenfolge=1), "impfreihenfolge ist \"standard\" oder \"gleichmaessig\""),
    "unknown": (dict(impfquote=5), "vadaru.run kennt die Eingabe \"impfquote\" nicht"),
}


@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_a_wrong_type_is_a_german_type_error_naming_the_argument(case, small_grid):
    kwargs, message = REFUSED[case]
    with pytest.raises(TypeError) as raised:
        vadaru.run(**kwargs)
    assert str(raised.value).startswith(message)


def test_run_takes_keywords_only(small_grid):
    with pytest.raises(TypeError, match="nur als Schlüsselwörter"):
        vadaru.run(3000)


SWEEP_REFUSED = {
    "set": ((({"impfungen": {1, 2}},), {}), "variiere[\"impfungen\"] ist eine Liste der Werte"),
    "range": ((({"impfungen": range(3)},), {}), "variiere[\"impfungen\"] ist eine Liste"),
    "tuple-of-two": ((({"impfungen": (1, 2)},), {}), "variiere[\"impfungen\"] ist eine Liste"),
    "number": ((({"impfungen": 5},), {}), "variiere[\"impfungen\"] ist eine Liste"),
    "2-d-array": ((({"wochen": np.ones((2, 2))},), {}), "variiere[\"wochen\"] ist eine Liste"),
    "bool-in-list": ((({"wochen": [1, True]},), {}),
                     "variiere[\"wochen\"] muss eine Zahl sein, nicht bool"),
    "text-in-tuple": ((({"wochen": (1, "5", 1)},), {}),
                      "variiere[\"wochen\"] muss eine Zahl sein, nicht str"),
    "pairs": ((([("wochen", (1, 2, 1))],), {}), "variiere ist ein dict"),
    "missing": (((), {}), "vadaru.sweep braucht variiere"),
    "laeufe-float": ((({"wochen": [1]},), {"laeufe": 2.0}),
                     "laeufe muss eine ganze Zahl sein, nicht float"),
    "confirmation-text": ((({"wochen": [1]},), {"viele_laeufe": "ja"}),
                          "viele_laeufe ist True oder False, nicht str"),
}


@pytest.mark.parametrize("case", SWEEP_REFUSED, ids=list(SWEEP_REFUSED))
def test_a_wrong_type_in_a_sweep_is_a_german_type_error(case, small_grid):
    (args, kwargs), message = SWEEP_REFUSED[case]
    with pytest.raises(TypeError) as raised:
        vadaru.sweep(*args, seed=1, **kwargs)
    assert str(raised.value).startswith(message)


# variiere: a list (or array) names the values one by one, a tuple of three
# and a text are ranges with both ends.
VALUES = {
    "list": ([100, 300, 500], [100, 300, 500]),
    "list-of-numpy-arange": (list(np.arange(0, 300, 100)), [0, 100, 200]),
    "numpy-array": (np.arange(0, 300, 100), [0, 100, 200]),
    "unsorted-list": ([500, 100, 300], [500, 100, 300]),
    "single-value": ([300], [300]),
    "tuple-range": ((100, 500, 200), [100, 300, 500]),
    "text-range": ("100:500:200", [100, 300, 500]),
}


@pytest.mark.parametrize("case", VALUES, ids=list(VALUES))
def test_a_list_is_the_values_and_a_tuple_a_range(case, small_grid):
    values, expected = VALUES[case]
    fixed = dict(SMALL_INPUTS, impfungen=None)
    reihe = vadaru.sweep({"impfungen": values}, seed=5, wochen=6, **fixed)
    assert list(reihe.laeufe["impfungen"]) == expected
    assert reihe.variiert == {"impfungen": expected}
    # Each scenario is the command line's run of its value.
    truth = read_tsv(command_line_table(
        "--variiere", "impfungen=0:500:100", "--seed", 5, "--wochen", 6, "--infizierte", 3000,
        "--neu-infizierte", 300, "--steigt-auf", 2000)).set_index("impfungen")
    for row in reihe.laeufe.to_dict("records"):
        assert row["Kennung"] == truth.loc[row["impfungen"], "Kennung"]
        assert row["Infizierte am Ende"] == truth.loc[row["impfungen"], "Infizierte am Ende"]


def test_lists_of_reals_and_two_varied_inputs(small_grid):
    reihe = vadaru.sweep({"reproduktionsrate": [np.float32(3.5), 2.25],
                          "wochen": np.array([2, 1])}, seed=2, **SMALL_INPUTS)
    assert list(zip(reihe.laeufe["reproduktionsrate"], reihe.laeufe["wochen"])) == [
        (3.5, 2), (3.5, 1), (2.25, 2), (2.25, 1)]
    assert list(reihe.laeufe["Letzte Woche"]) == [2, 1, 2, 1]


def test_bad_values_in_a_list_are_refused_before_any_run(small_grid):
    called = []
    cases = {
        "fraction-for-whole": ({"impfungen": [100, 1.5]},
                               "Ungültiger Wert für impfungen: \"1.5\""),
        "empty": ({"impfungen": []}, "Die Liste der Werte von impfungen ist leer."),
        "beyond-input": ({"wochen": [1, -1]}, "Ungültiger Wert für wochen: \"-1\""),
    }
    for variiere, message in cases.values():
        with pytest.raises(vadaru.Eingabefehler) as raised:
            vadaru.sweep(variiere, seed=1, fortschritt=lambda *a: called.append(a))
        assert str(raised.value).startswith(message)
    # The largest value in the middle of the list is checked too, with the
    # command line's message for it.
    with pytest.raises(vadaru.Eingabefehler) as raised:
        vadaru.sweep({"infizierte": [0, 70000, 10]}, seed=1, neu_infizierte=0,
                     fortschritt=lambda *a: called.append(a))
    assert str(raised.value) == python_message(command_line_message(
        "--variiere", "infizierte=70000:70000:1", "--neu-infizierte", 0, "--seed", 1))
    assert called == []


def test_more_than_ten_thousand_runs_need_python_s_own_confirmation(grid):
    grid(16)
    plan = dict(variiere={"impfungen": (1, 10001, 1)}, seed=1, wochen=0, infizierte=10,
                neu_infizierte=1)
    with pytest.raises(vadaru.Eingabefehler) as raised:
        vadaru.sweep(**plan)
    assert str(raised.value) == python_message(command_line_message(
        "--variiere", "impfungen=1:10001:1", "--seed", 1))
    assert str(raised.value).endswith("; mit viele_laeufe=True läuft sie trotzdem.")
    assert len(vadaru.sweep(**plan, viele_laeufe=True).laeufe) == 10001


def test_the_fixed_inputs_hold_no_varied_one(small_grid):
    reihe = vadaru.sweep({"impfungen": [0, 100], "wochen": (1, 2, 1)}, seed=1,
                         **dict(SMALL_INPUTS, impfungen=None))
    assert reihe.variiert == {"impfungen": [0, 100], "wochen": [1, 2]}
    assert reihe.eingaben == {k: v for k, v in command_line_defaults().items()
                              if k not in ("impfungen", "wochen")} | {
        k: v for k, v in SMALL_INPUTS.items() if k != "impfungen"}


def test_map_arguments_of_the_wrong_type(grid, tmp_path):
    grid(64)
    lauf = vadaru.run(seed=1, wochen=2, karte=True, **TINY_INPUTS)
    for woche, name in ((2.0, "float"), ("2", "str"), (True, "bool")):
        with pytest.raises(TypeError) as raised:
            lauf.kartenbild(woche)
        assert str(raised.value) == f"woche muss eine ganze Zahl sein, nicht {name}."
    assert np.array_equal(lauf.kartenbild(np.int64(2)), lauf.kartenbild(2))
    with pytest.raises(TypeError, match="datei ist ein Dateiname .str oder pathlib.Path., "
                                        "nicht int"):
        lauf.karte_speichern(123)
    with pytest.raises(TypeError, match="groesse muss eine ganze Zahl sein, nicht str"):
        vadaru._testgitter("64")


# A picture's name: the extension becomes .png, as the command line's --png
# writes it, given as str or as pathlib.Path.
NAMES = ["karte.jpg", "karte", "karte.png", "ordner.d/karte", "karte.tar.gz"]


@pytest.mark.parametrize("name", NAMES)
def test_pictures_are_named_as_the_command_lines_png(name, grid, tmp_path):
    grid(64)
    inputs = dict(TINY_INPUTS, seed=1, wochen=2)
    (tmp_path / "cli" / "ordner.d").mkdir(parents=True)
    (tmp_path / "py" / "ordner.d").mkdir(parents=True)
    done = command_line_table("--png", tmp_path / "cli" / name,
                              *[a for k, v in inputs.items() for a in ("--" + k.replace("_", "-"), v)])
    assert done is not None
    written = sorted(p.relative_to(tmp_path / "cli") for p in (tmp_path / "cli").rglob("*.png"))
    lauf = vadaru.run(karte=True, **inputs)
    karte = lauf.karte_speichern(tmp_path / "py" / name)
    assert sorted(p.relative_to(tmp_path / "py")
                  for p in (tmp_path / "py").rglob("*.png")) == written
    assert karte == os.fspath(tmp_path / "py" / written[0])
    assert open(karte, "rb").read(8) == b"\x89PNG\r\n\x1a\n"
    os.remove(karte)
    assert lauf.diagramm(os.fsencode(tmp_path / "py" / name)) == karte


def command_line_defaults():
    """The inputs' defaults as `vadaru --headless --help` lists them, by keyword."""
    done = subprocess.run([VADARU_EXE, "--headless", "--help"], capture_output=True, text=True,
                          check=True)
    defaults = {}
    for match in re.finditer(r"^  --([a-z-]+) [A-Z]\s.*\(([0-9,]+)\)$", done.stdout, re.M):
        number = match.group(2)
        defaults[match.group(1).replace("-", "_")] = (
            float(number.replace(",", ".")) if "," in number else int(number))
    return defaults


def test_the_signature_is_the_table_of_inputs_and_the_stub_agrees():
    defaults = command_line_defaults()
    assert len(defaults) == 6
    run = inspect.signature(vadaru.run).parameters
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for p in run.values())
    assert {k: run[k].default for k in defaults} == defaults
    assert list(run) == list(defaults) + ["seed", "kennung", "impfreihenfolge", "regeln",
                                          "massnahmen", "karte", "fortschritt"]
    sweep = inspect.signature(vadaru.sweep).parameters
    assert list(sweep)[0] == "variiere"
    assert set(defaults) < set(sweep) and "viele_laeufe" in sweep
    assert inspect.signature(vadaru.freigeben).parameters == {}

    fit = inspect.signature(vadaru.anpassen).parameters
    assert list(fit)[:2] == ["daten", "frei"] and fit["frei"].default is inspect.Parameter.empty
    assert fit["fehlermass"].default == "log-quadrat"
    assert fit["eingaben"].kind is inspect.Parameter.VAR_KEYWORD

    # The stub shipped beside the module names every public name of the
    # module, and the functions' keywords and defaults as they are.
    stub = ast.parse(open(os.path.join(os.path.dirname(vadaru.__file__), "__init__.pyi")).read())
    functions = {f.name: f for f in stub.body if isinstance(f, ast.FunctionDef)}
    named = set(functions) | {c.name for c in stub.body if isinstance(c, ast.ClassDef)} | {
        a.target.id for a in stub.body if isinstance(a, ast.AnnAssign)}
    assert {n for n in dir(vadaru) if not n.startswith("_")} - named == set()
    for cls in (c for c in stub.body if isinstance(c, ast.ClassDef) and c.name != "Eingabefehler"):
        members = {m.name for m in cls.body if isinstance(m, ast.FunctionDef)} | {
            m.target.id for m in cls.body if isinstance(m, ast.AnnAssign)}
        assert members == {n for n in dir(getattr(vadaru, cls.name)) if not n.startswith("_")}, \
            cls.name
    for name, live in (("run", run), ("sweep", sweep), ("anpassen", fit)):
        args = functions[name].args
        names = [a.arg for a in args.args + args.kwonlyargs] + (
            [args.kwarg.arg] if args.kwarg else [])
        assert names == list(live), name
        stub_defaults = [inspect.Parameter.empty if d is None else ast.literal_eval(d)
                         for d in args.kw_defaults]
        assert stub_defaults == [p.default for p in live.values()
                                 if p.kind is inspect.Parameter.KEYWORD_ONLY], name
    assert os.path.exists(os.path.join(os.path.dirname(vadaru.__file__), "py.typed"))


def test_help_speaks_python():
    text = vadaru.run.__doc__ + vadaru.sweep.__doc__
    assert "3,5" not in text
    # No C++ type's limit as a range, in whatever spelling.
    digits = re.sub(r"(?<=\d)[.,](?=\d{3})", "", text)
    assert not re.search(r"2147483647|2147483648|4294967295|9223372036854775807", digits)
    assert "sin(w / wochen * pi / 2)" in text and "1 - 1/(2f)" in text
    assert "82.011.136" in vadaru.run.__doc__
