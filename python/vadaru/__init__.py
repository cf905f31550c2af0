"""Vadaru aus Python: Läufe und Reihen der Epidemie-Simulation als pandas-Tabellen,
die Karte der Bevölkerung als numpy-Arrays.

vadaru.run(...) simuliert einen Lauf, vadaru.sweep(...) eine Reihe; help(vadaru.run)
nennt die Eingaben mit ihren Vorgaben und Bereichen.
"""


def _fehlende_pakete():
    """The Debian packages of the modules the results are handed out in, where missing."""
    fehlend = []
    for modul, paket in (("numpy", "python3-numpy"), ("pandas", "python3-pandas")):
        try:
            __import__(modul)
        except ImportError:
            fehlend.append(paket)
    return fehlend


_fehlend = _fehlende_pakete()
if _fehlend:
    raise ImportError(
        "vadaru gibt seine Ergebnisse als numpy-Arrays und pandas-Tabellen; diesem Python "
        f"fehlen die Debian-Pakete {', '.join(_fehlend)}. Einmal ausführen: "
        f"sudo apt-get install {' '.join(_fehlend)} (in einer virtuellen Umgebung: "
        "python3 -m venv --system-site-packages).")
del _fehlend

from ._vadaru import *  # noqa: E402,F401,F403  run, sweep, Lauf, Reihe, Eingabefehler, ...
from ._vadaru import __version__, _testgitter  # noqa: E402,F401
from ._helfer import kurze_namen, laden, zeichne  # noqa: E402,F401
