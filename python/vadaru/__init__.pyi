# Types of the package vadaru, for editors and type checkers. The keywords of
# run and sweep are those of inspect.signature(vadaru.run); the tests hold
# this file against it.
import os
from typing import Any, Callable, Optional, Sequence, Union

import matplotlib.axes
import numpy as np
import numpy.typing as npt
import pandas as pd

__version__: str
ZUSTAENDE: tuple[str, str, str, str]

Zahl = Union[int, float, np.integer, np.floating]
Datei = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
Werte = Union[Sequence[Zahl], npt.NDArray[Any], tuple[Zahl, Zahl, Zahl], str]

class Eingabefehler(ValueError): ...

class Lauf:
    tabelle: pd.DataFrame
    spitzenwoche: int
    seed: Optional[int]
    kennung: str
    impfreihenfolge: str
    regeln: str
    eingaben: dict[str, Union[int, float, list[str]]]
    karte: Optional[npt.NDArray[np.uint16]]
    gitter: Optional[npt.NDArray[np.uint8]]
    def kartenbild(self, woche: Optional[int] = None) -> npt.NDArray[np.uint8]: ...
    def karte_speichern(self, datei: Datei, woche: Optional[int] = None) -> str: ...
    def diagramm(self, datei: Datei) -> str: ...
    def tabelle_kurz(self) -> pd.DataFrame: ...
    def speichern(self, datei: Datei) -> None: ...

class Reihe:
    laeufe: pd.DataFrame
    zusammenfassung: pd.DataFrame
    wochen: pd.DataFrame
    seed: int
    regeln: str
    eingaben: dict[str, Union[int, float, list[str]]]
    variiert: dict[str, list[Union[int, float]]]
    @property
    def zusammenfassung_breit(self) -> pd.DataFrame: ...
    def speichern(self, datei: Datei) -> None: ...
    def band(self, groesse: str = "Infizierte",
             quantile: Sequence[float] = (0.1, 0.9)) -> pd.DataFrame: ...
    def empfindlichkeit(self, groesse: str = "neuinfektionen") -> pd.DataFrame: ...

def run(
    *,
    infizierte: Optional[Zahl] = 2414000,
    neu_infizierte: Optional[Zahl] = 12000,
    impfungen: Optional[Zahl] = 600000,
    steigt_auf: Optional[Zahl] = 10000000,
    reproduktionsrate: Optional[Zahl] = 3.5,
    wochen: Optional[Zahl] = 30,
    seed: Optional[int] = None,
    kennung: Optional[str] = None,
    impfreihenfolge: str = "standard",
    regeln: str = "standard",
    massnahmen: Optional[Sequence[Union[str, dict[str, Union[Zahl, str, bool]]]]] = None,
    karte: bool = False,
    fortschritt: Optional[Callable[..., Any]] = None,
) -> Lauf: ...

def sweep(
    variiere: Optional[dict[str, Werte]] = None,
    *,
    datei: Optional[Datei] = None,
    hyperwuerfel: Optional[int] = None,
    laeufe: int = 1,
    seed: Optional[int] = None,
    impfreihenfolge: str = "standard",
    regeln: str = "standard",
    massnahmen: Optional[Sequence[Union[str, dict[str, Union[Zahl, str, bool]]]]] = None,
    viele_laeufe: bool = False,
    fortschritt: Optional[Callable[..., Any]] = None,
    infizierte: Optional[Zahl] = 2414000,
    neu_infizierte: Optional[Zahl] = 12000,
    impfungen: Optional[Zahl] = 600000,
    steigt_auf: Optional[Zahl] = 10000000,
    reproduktionsrate: Optional[Zahl] = 3.5,
    wochen: Optional[Zahl] = 30,
) -> Reihe: ...

class Anpassung:
    beste: dict[str, Union[int, float]]
    fehler: float
    fehler_zurueckgehalten: Optional[float]
    versuche: pd.DataFrame
    verlauf: pd.DataFrame
    lauf: Lauf
    kennung: str
    befehl: str
    warnungen: list[str]
    abgebrochen: bool

def anpassen(
    daten: Union[Datei, pd.DataFrame],
    *,
    frei: dict[str, Union[tuple[Zahl, Zahl], tuple[Zahl, Zahl, Zahl], str]],
    laeufe: Optional[int] = None,
    seed: Optional[int] = None,
    fehlermass: str = "log-quadrat",
    versuche: Optional[int] = None,
    zeitlimit: Optional[Zahl] = None,
    datenwochen: Optional[tuple[int, int]] = None,
    zurueckhalten: Optional[int] = None,
    impfreihenfolge: Optional[str] = None,
    regeln: Optional[str] = None,
    massnahmen: Optional[Sequence[Union[str, dict[str, Union[Zahl, str, bool]]]]] = None,
    fortschritt: Optional[Callable[[int, int, float], Any]] = None,
    **eingaben: Optional[Zahl],
) -> Anpassung: ...

def freigeben() -> None: ...
def kurze_namen(tabelle: pd.DataFrame) -> pd.DataFrame: ...
def laden(datei: Datei) -> Union[Lauf, Reihe]: ...
def zeichne(
    ergebnis: Union[Lauf, Reihe],
    ax: Optional[matplotlib.axes.Axes] = None,
    groesse: str = "Neuinfektionen in der Spitzenwoche",
) -> matplotlib.axes.Axes: ...
