"""Gemeinsames der Tests des Moduls vadaru: das Programm für Vergleiche, kleine Gitter."""

import decimal
import io
import os
import re
import subprocess

import pandas as pd
import pytest

import vadaru

VADARU_EXE = os.environ.get("VADARU_EXE", "vadaru")
SOURCE_DIR = os.environ.get(
    "VADARU_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# Small enough for quick runs, big enough for an epidemic of several weeks.
SMALL_GRID = 256
# Inputs that fit it (65,536 persons): an epidemic of some ten weeks.
SMALL_INPUTS = dict(infizierte=3000, neu_infizierte=300, impfungen=100, steigt_auf=2000)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "full_grid: runs on the program's grid of 82 million persons (slow)")


def command_line(*args, lang=None):
    """Runs `vadaru --headless --quiet args` (in the tests' locale unless `lang`
    names another); returns the completed process."""
    env = dict(os.environ, LANG=lang, LC_ALL=lang) if lang else os.environ
    return subprocess.run([VADARU_EXE, "--headless", "--quiet", *map(str, args)],
                          capture_output=True, text=True, env=env, check=False)


def command_line_table(*args, lang=None):
    done = command_line(*args, lang=lang)
    assert done.returncode == 0, done.stderr
    return done.stdout


def command_line_message(*args):
    """The German message of a command the program refuses, without "vadaru: "."""
    done = command_line(*args)
    assert done.returncode == 2, done.stdout
    message = done.stderr.strip()
    assert message.startswith("vadaru: ")
    return message[len("vadaru: "):]


# The command line's options as Python names them: the inputs' keywords
# (neu_infizierte), --ja as the keyword that confirms a big sweep, --reihe
# as datei.
OPTION_NAMES = {"--ja": "viele_laeufe=True", "--reihe": "datei"}
HYPHENATED_INPUTS = ("neu-infizierte", "steigt-auf")


def python_message(message):
    """A message of the command line as the module says it: options by their
    keywords (a schedule's two options are the one keyword massnahmen), no
    decimal comma offered."""
    message = message.replace("(--massnahme, --massnahmen)", "(massnahmen)")
    message = re.sub(r"--(regeln|impfreihenfolge) ([a-z]+)\b", r"\1='\2'", message)
    message = re.sub(r"--[a-z][a-z-]*",
                     lambda m: OPTION_NAMES.get(m.group(), m.group()[2:].replace("-", "_")),
                     message)
    for name in HYPHENATED_INPUTS:
        message = re.sub(rf"(?<![\w-]){name}(?![\w-])", name.replace("-", "_"), message)
    return message.replace(", mit Punkt oder Komma", "").replace("*0,5", "*0.5")


def two_decimals(value):
    """Two decimals as the program prints them: a tie such as 30078.125 (2816 new infections
    on a grid of 256) rounds up, where Python's format would round it to even."""
    return str(decimal.Decimal(value).quantize(decimal.Decimal("0.01"), decimal.ROUND_HALF_UP))


def tsv(table):
    """A table as the command line prints it: tab-separated, incidence with two decimals."""
    out = io.StringIO()
    out.write("\t".join(table.columns) + "\n")
    for row in table.itertuples(index=False):
        *counts, incidence = row
        out.write("\t".join([*(str(v) for v in counts), two_decimals(incidence)]) + "\n")
    return out.getvalue()


def read_tsv(text):
    return pd.read_csv(io.StringIO(text), sep="\t")


@pytest.fixture
def grid(monkeypatch):
    """Sets a test grid of the given size for one test, for the module and,
    through the program's own variable, for the command lines it starts."""
    def use(size):
        vadaru._testgitter(size)
        monkeypatch.setenv("VADARU_TEST_GRID_SIZE", str(size))
        return size
    yield use
    vadaru._testgitter(None)


@pytest.fixture
def small_grid(grid):
    return grid(SMALL_GRID)
