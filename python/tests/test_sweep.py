"""vadaru.sweep: the headless sweep's rows and summary, each row the run of its seed."""

import pytest

import vadaru
from conftest import SMALL_INPUTS, command_line_message, command_line_table, python_message


def sweep_tsv(reihe, decimals):
    """The sweep as the command line prints it; `decimals` per varied input."""
    runs = reihe.laeufe.drop(columns="Lauf")
    varied = list(decimals)

    def cells(row, summary):
        out = []
        for name, value in row.items():
            if name in varied:
                out.append(f"{value:.{decimals[name]}f}")
            elif summary and name != "Kennwert":
                out.append(f"{value:.0f}" if value == int(value) else f"{value:.1f}")
            else:
                out.append(str(value))
        return "\t".join(out) + "\n"

    text = "\t".join(runs.columns) + "\n"
    text += "".join(cells(row, False) for row in runs.to_dict("records"))
    if reihe.laeufe["Lauf"].max() > 1:
        text += "\n" + "\t".join(reihe.zusammenfassung.columns) + "\n"
        text += "".join(cells(row, True) for row in reihe.zusammenfassung.to_dict("records"))
    return text


def test_sweep_prints_the_headless_sweeps_rows_and_summary(small_grid):
    expected = command_line_table("--variiere", "wochen=2:8:3",
                                  "--variiere", "reproduktionsrate=2,5:3:0,5",
                                  "--laeufe", 3, "--seed", 4, "--infizierte", 3000,
                                  "--neu-infizierte", 300, "--impfungen", 900,
                                  "--steigt-auf", 1000)
    reihe = vadaru.sweep({"wochen": (2, 8, 3), "reproduktionsrate": (2.5, 3, 0.5)},
                         laeufe=3, seed=4, infizierte=3000, neu_infizierte=300, impfungen=900,
                         steigt_auf=1000)
    assert sweep_tsv(reihe, {"wochen": 0, "reproduktionsrate": 1}) == expected


def test_each_row_is_the_run_of_its_seed(small_grid):
    reihe = vadaru.sweep({"impfungen": "0:200:100"}, laeufe=2, seed=10,
                         **dict(SMALL_INPUTS, impfungen=None))
    runs = reihe.laeufe
    assert list(runs.columns) == [
        "impfungen", "Lauf", "Seed", "Kennung", "Spitzenwoche",
        "Neuinfektionen in der Spitzenwoche",
        "Infizierte am Ende", "Geimpfte am Ende", "Unbelastet am Ende", "Letzte Woche"]
    assert [str(t) for t in runs.dtypes] == ["int64", "int64", "int64", "object"] + ["int64"] * 6
    assert list(runs["impfungen"]) == [0, 0, 100, 100, 200, 200]
    assert list(runs["Lauf"]) == [1, 2] * 3
    assert list(runs["Seed"]) == [10, 11] * 3
    for row in runs.to_dict("records"):
        lauf = vadaru.run(seed=row["Seed"], **dict(SMALL_INPUTS, impfungen=row["impfungen"]))
        assert lauf.kennung == row["Kennung"]
        table = lauf.tabelle
        peak = table.iloc[lauf.spitzenwoche - 1]
        last = table.iloc[-1]
        assert list(row.values())[4:] == [
            lauf.spitzenwoche, peak["Neuinfektionen"], last["Infizierte"], last["Geimpfte"],
            last["Unbelastet"], last["Woche"]]

    summary = reihe.zusammenfassung
    assert list(summary["Kennwert"]) == ["Median", "Minimum", "Maximum"] * 3
    by_scenario = runs.groupby("impfungen")["Infizierte am Ende"]
    for kind, expected in (("Median", by_scenario.median()), ("Minimum", by_scenario.min()),
                           ("Maximum", by_scenario.max())):
        got = summary[summary["Kennwert"] == kind].set_index("impfungen")["Infizierte am Ende"]
        assert list(got) == list(expected)
    assert reihe.eingaben["infizierte"] == SMALL_INPUTS["infizierte"]
    assert reihe.seed == 10


def test_progress_is_reported_once_a_run(small_grid):
    seen = []
    vadaru.sweep({"reproduktionsrate": (1.5, 2.5, 0.5)}, laeufe=2, seed=1,
                 fortschritt=lambda done, total: seen.append((done, total)), **SMALL_INPUTS)
    assert seen == [(k, 6) for k in range(1, 7)]


# The keywords of vadaru.sweep and the command line's options for the same
# bad sweep; the message is the command line's, in Python's words.
BAD = {
    "unknown-input": (dict(variiere={"impfquote": (1, 2, 1)}), ["--variiere", "impfquote=1:2:1"]),
    "step-zero": (dict(variiere={"wochen": (1, 5, 0)}), ["--variiere", "wochen=1:5:0"]),
    "empty-range": (dict(variiere={"wochen": (5, 1, 1)}), ["--variiere", "wochen=5:1:1"]),
    "no-runs": (dict(variiere={"wochen": (1, 2, 1)}, laeufe=0),
                ["--variiere", "wochen=1:2:1", "--laeufe", 0]),
    "varied-and-fixed": (dict(variiere={"wochen": (1, 2, 1)}, wochen=3),
                         ["--variiere", "wochen=1:2:1", "--wochen", 3]),
    "negative-weeks": (dict(variiere={"wochen": (-1, 2, 1)}), ["--variiere", "wochen=-1:2:1"]),
    "fraction-for-whole": (dict(variiere={"wochen": (1, 2, 1)}, impfungen=0.5),
                           ["--variiere", "wochen=1:2:1", "--impfungen", "0.5"]),
    "three-inputs": (dict(variiere={"wochen": (1, 2, 1), "impfungen": (1, 2, 1),
                                    "steigt_auf": (1, 2, 1)}),
                     ["--variiere", "wochen=1:2:1", "--variiere", "impfungen=1:2:1",
                      "--variiere", "steigt-auf=1:2:1"]),
    "too-many-runs": (dict(variiere={"impfungen": (1, 10001, 1)}),
                      ["--variiere", "impfungen=1:10001:1"]),
    "range-beyond-input": (dict(variiere={"neu_infizierte": (0, 2**31, 2**30)}),
                           ["--variiere", "neu-infizierte=0:2147483648:1073741824"]),
}


@pytest.mark.parametrize("case", BAD, ids=list(BAD))
def test_bad_sweep_is_the_command_lines_message_before_any_run(case):
    kwargs, args = BAD[case]
    called = []
    with pytest.raises(vadaru.Eingabefehler) as raised:
        vadaru.sweep(fortschritt=lambda *a: called.append(a), seed=1, **kwargs)
    assert str(raised.value) == python_message(command_line_message(*args, "--seed", 1))
    assert called == []


def test_the_uniform_order_is_the_command_lines_and_its_rows_repeat_by_kennung(small_grid):
    expected = command_line_table("--variiere", "impfungen=0:200:200", "--laeufe", 2,
                                  "--seed", 6, "--impfreihenfolge", "gleichmaessig",
                                  "--infizierte", 3000, "--neu-infizierte", 300,
                                  "--steigt-auf", 2000)
    reihe = vadaru.sweep({"impfungen": (0, 200, 200)}, laeufe=2, seed=6,
                         impfreihenfolge="gleichmaessig",
                         **dict(SMALL_INPUTS, impfungen=None))
    assert sweep_tsv(reihe, {"impfungen": 0}) == expected
    row = reihe.laeufe.iloc[-1]
    lauf = vadaru.run(kennung=row["Kennung"], impfreihenfolge="gleichmaessig",
                      **dict(SMALL_INPUTS, impfungen=int(row["impfungen"])))
    assert lauf.spitzenwoche == row["Spitzenwoche"]
    assert lauf.tabelle.iloc[-1]["Infizierte"] == row["Infizierte am Ende"]


def test_seeds_are_int64_where_they_fit_and_uint64_beyond(small_grid):
    # The last seed of a scenario decides: 2**63 - 1 fits, 2**63 does not.
    for seed, laeufe, dtype in ((2**63 - 2, 2, "int64"), (2**63 - 1, 2, "uint64"),
                                (2**64 - 1, 1, "uint64")):
        reihe = vadaru.sweep({"wochen": [1]}, laeufe=laeufe, seed=seed, **SMALL_INPUTS)
        seeds = reihe.laeufe["Seed"]
        assert str(seeds.dtype) == dtype
        assert list(seeds) == [seed + k for k in range(laeufe)]


def test_the_epidemiological_rules_are_the_command_lines_in_a_sweep(small_grid):
    expected = command_line_table("--variiere", "reproduktionsrate=1,25:2,25:0,5", "--laeufe", 2,
                                  "--seed", 8, "--regeln", "epidemiologisch",
                                  "--infizierte", 3000, "--neu-infizierte", 300,
                                  "--impfungen", 100, "--steigt-auf", 2000)
    reihe = vadaru.sweep({"reproduktionsrate": (1.25, 2.25, 0.5)}, laeufe=2, seed=8,
                         regeln="epidemiologisch", **SMALL_INPUTS)
    assert sweep_tsv(reihe, {"reproduktionsrate": 2}) == expected
    standard = vadaru.sweep({"reproduktionsrate": (1.25, 2.25, 0.5)}, laeufe=2, seed=8,
                            **SMALL_INPUTS)
    assert sweep_tsv(standard, {"reproduktionsrate": 2}) != expected
    row = reihe.laeufe.iloc[-1]
    lauf = vadaru.run(kennung=row["Kennung"], regeln="epidemiologisch",
                      **dict(SMALL_INPUTS, reproduktionsrate=float(row["reproduktionsrate"])))
    assert lauf.tabelle.iloc[-1]["Infizierte"] == row["Infizierte am Ende"]
