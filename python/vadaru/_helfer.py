"""What the module adds in Python to the results of the simulation: names that
work as identifiers, the summary in wide form, pictures with matplotlib,
saving and loading results, a repr that says what a result is."""

import json
import os
import re
import zipfile

import numpy as np
import pandas as pd

from . import _vadaru

_UMLAUTE = str.maketrans({"ä": "ae", "ö": "oe", "ü": "ue", "Ä": "Ae", "Ö": "Oe", "Ü": "Ue",
                          "ß": "ss"})

# Results saved with speichern() hold at most this many bytes; a bigger file
# is refused before it is read (a run on the program's grid with its map
# holds some 100 MB).
GROESSTE_DATEI = 4 * 2**30


def kurzer_name(name):
    """A caption as an identifier: "Infizierte am Ende" is infizierte_am_ende,
    "7 Tages Inzidenz" tages_inzidenz_7 (numbers in front go to the end)."""
    text = re.sub(r"[^0-9a-z]+", "_", str(name).translate(_UMLAUTE).lower()).strip("_")
    words = text.split("_") if text else []
    while words and words[0][0].isdigit():
        words.append(words.pop(0))
        if all(w[0].isdigit() for w in words):
            break
    name = "_".join(words)
    return name if name.isidentifier() else "spalte_" + name


def kurze_namen(tabelle):
    """Die Tabelle (pandas.DataFrame) mit Spaltennamen, die als Bezeichner taugen:
    klein, Umlaute ausgeschrieben, _ statt Leerzeichen ("Infizierte am Ende" wird
    infizierte_am_ende, "7 Tages Inzidenz" tages_inzidenz_7), so dass itertuples(),
    query() und tabelle.spalte gehen. Die Tabelle selbst bleibt, wie sie ist."""
    if not isinstance(tabelle, pd.DataFrame):
        raise TypeError(f"tabelle muss ein pandas.DataFrame sein, nicht "
                        f"{type(tabelle).__name__}.")
    return tabelle.rename(columns=kurzer_name)


def _tabelle_kurz(self):
    """lauf.tabelle mit kurzen Spaltennamen: woche, neuinfektionen, infizierte, geimpfte,
    unbelastet, tages_inzidenz_7 (siehe vadaru.kurze_namen)."""
    return kurze_namen(self.tabelle)


def _zusammenfassung_breit(self):
    """Die Zusammenfassung mit einer Zeile je Szenario: die variierten Eingaben, dann je
    Ergebnis Median, Minimum und Maximum ("Infizierte am Ende (Median)", ...)."""
    lang = self.zusammenfassung
    variiert = list(self.variiert)
    kennwerte = list(dict.fromkeys(lang["Kennwert"]))
    groessen = [c for c in lang.columns if c not in variiert and c != "Kennwert"]
    breit = lang.pivot(index=variiert, columns="Kennwert")
    breit = breit[[(g, k) for g in groessen for k in kennwerte]]
    breit.columns = [f"{g} ({k})" for g, k in breit.columns]
    # pivot sorts the scenarios; the sweep's order is kept.
    szenarien = lang[variiert].drop_duplicates()
    breit = breit.reindex(pd.MultiIndex.from_frame(szenarien) if len(variiert) > 1
                          else szenarien[variiert[0]])
    return breit.reset_index()


def _zahl(wert):
    """12.000 und 3,5, wie das Programm Zahlen schreibt."""
    if isinstance(wert, float) and not wert.is_integer():
        return f"{wert:,g}".replace(",", " ").replace(".", ",").replace(" ", ".")
    return f"{int(wert):,}".replace(",", ".")


def _eingaben_text(eingaben):
    return ", ".join(f"{k}={v!r}" for k, v in eingaben.items())


def _lauf_repr(self):
    tabelle = self.tabelle
    if len(tabelle):
        spitze = int(tabelle["Neuinfektionen"].iloc[self.spitzenwoche - 1])
        spitze_text = f"Spitze in Woche {self.spitzenwoche} mit {_zahl(spitze)} Neuinfektionen"
    else:
        spitze_text = "keine Woche simuliert"
    start = f"seed={self.seed}" if self.seed is not None else f"kennung={self.kennung!r}"
    return (f"<vadaru.Lauf: {len(tabelle)} Wochen, {spitze_text}; {start}, "
            f"impfreihenfolge={self.impfreihenfolge!r}, regeln={self.regeln!r}, "
            f"{_eingaben_text(self.eingaben)}>")


def _reihe_repr(self):
    spalte = "Neuinfektionen in der Spitzenwoche"
    laeufe = self.laeufe
    spitze = (f"Spitze {_zahl(int(laeufe[spalte].min()))} bis "
              f"{_zahl(int(laeufe[spalte].max()))} Neuinfektionen" if len(laeufe) else "")
    variiert = ", ".join(f"{k}={_werte_text(v)}" for k, v in self.variiert.items())
    return (f"<vadaru.Reihe: {len(laeufe)} Läufe, {spitze}; variiert {variiert}; "
            f"seed={self.seed}, regeln={self.regeln!r}, {_eingaben_text(self.eingaben)}>")


def _werte_text(werte):
    if len(werte) <= 4:
        return "[" + ", ".join(repr(w) for w in werte) + "]"
    return f"[{werte[0]!r}, {werte[1]!r}, ..., {werte[-1]!r}] ({len(werte)} Werte)"


# Saving: the results' own state (what pickle uses) in a numpy .npz file,
# read back without pickle, so that loading a file runs no code from it.

def _flach(zustand):
    arrays = {}
    meta = {}
    for schluessel, wert in zustand.items():
        if isinstance(wert, pd.DataFrame):
            spalten = []
            for i, name in enumerate(wert.columns):
                werte = wert[name].to_numpy()
                text = werte.dtype == object
                arrays[f"{schluessel}.{i}"] = werte.astype(str) if text else werte
                spalten.append([name, text])
            meta[schluessel] = {"tabelle": spalten}
        elif isinstance(wert, np.ndarray):
            arrays[schluessel] = wert
            meta[schluessel] = {"array": True}
        else:
            meta[schluessel] = {"wert": wert}
    arrays["meta"] = np.array(json.dumps(meta))
    return arrays


def _aus_flach(dateiname, arrays):
    try:
        meta = json.loads(str(arrays["meta"][()]))
        zustand = {}
        for schluessel, art in meta.items():
            if "tabelle" in art:
                spalten = {}
                for i, (name, text) in enumerate(art["tabelle"]):
                    werte = arrays[f"{schluessel}.{i}"]
                    spalten[name] = werte.astype(object) if text else werte
                zustand[schluessel] = pd.DataFrame(spalten)
            elif "array" in art:
                zustand[schluessel] = arrays[schluessel]
            else:
                zustand[schluessel] = art["wert"]
        return zustand
    except (KeyError, TypeError, ValueError, AttributeError) as fehler:
        raise _vadaru.Eingabefehler(
            f"{dateiname} enthält keine gespeicherten Ergebnisse von vadaru "
            f"({_lesbar(str(fehler))}).") from None


def _lesbar(text):
    """Text from a file as plain text: control characters replaced."""
    return "".join(c if c.isprintable() else "\ufffd" for c in text)[:200]


def _speichern(self, datei):
    """Speichert das Ergebnis in eine Datei (numpy .npz); vadaru.laden(datei) liest es
    zurück, mit allem, was es hatte (Tabellen, Karte, Eingaben, Kennung)."""
    name = _dateiname(datei)
    with open(name, "wb") as ziel:
        np.savez(ziel, **_flach(self.__getstate__()))


def _dateiname(datei):
    if not isinstance(datei, (str, bytes, os.PathLike)):
        raise TypeError(f"datei muss ein Dateiname sein (str oder pathlib.Path), nicht "
                        f"{type(datei).__name__}.")
    return os.fsdecode(datei)


def laden(datei):
    """Liest ein mit lauf.speichern() oder reihe.speichern() gespeichertes Ergebnis
    (vadaru.Lauf oder vadaru.Reihe). Die Datei wird ohne pickle gelesen: aus ihr
    läuft kein Code."""
    name = _dateiname(datei)
    groesse = os.path.getsize(name)
    if groesse > GROESSTE_DATEI:
        raise _vadaru.Eingabefehler(f"{_lesbar(name)} ist mit {_zahl(groesse)} Bytes zu groß "
                                    f"für gespeicherte Ergebnisse.")
    try:
        with zipfile.ZipFile(name) as archiv:
            if sum(eintrag.file_size for eintrag in archiv.infolist()) > GROESSTE_DATEI:
                raise _vadaru.Eingabefehler(f"{_lesbar(name)} ist entpackt zu groß für "
                                            f"gespeicherte Ergebnisse.")
        with np.load(name, allow_pickle=False) as dateien:
            arrays = {schluessel: dateien[schluessel] for schluessel in dateien.files}
    except (zipfile.BadZipFile, ValueError, OSError) as fehler:
        if isinstance(fehler, FileNotFoundError):
            raise
        raise _vadaru.Eingabefehler(f"{_lesbar(name)} enthält keine gespeicherten Ergebnisse "
                                    f"von vadaru.") from None
    zustand = _aus_flach(_lesbar(name), arrays)
    art = {"Lauf": _vadaru.Lauf, "Reihe": _vadaru.Reihe}.get(zustand.get("art"))
    if art is None:
        raise _vadaru.Eingabefehler(f"{_lesbar(name)} enthält keine gespeicherten Ergebnisse "
                                    f"von vadaru.")
    ergebnis = art.__new__(art)
    ergebnis.__setstate__(zustand)
    return ergebnis


# Pictures with matplotlib, where it is installed.

def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("Zum Zeichnen braucht vadaru matplotlib, das diesem Python fehlt: "
                          "sudo apt-get install python3-matplotlib") from None
    return plt


def zeichne(ergebnis, ax=None, groesse="Neuinfektionen in der Spitzenwoche"):
    """Zeichnet ein Ergebnis mit matplotlib und gibt die Achsen (Axes) zurück.

    Ein vadaru.Lauf: Infizierte, Neuinfektionen, Geimpfte und Unbelastet in Millionen
    über den Wochen, in den Farben des Programms. Eine vadaru.Reihe: den Median von
    `groesse` (eine Spalte von reihe.laeufe) über der ersten variierten Eingabe als
    Linie und Minimum bis Maximum als Band, bei zwei variierten Eingaben eine Linie
    je Wert der zweiten. ax: die Achsen, in die gezeichnet wird (sonst neue)."""
    if not isinstance(ergebnis, (_vadaru.Lauf, _vadaru.Reihe)):
        raise TypeError(f"ergebnis muss ein vadaru.Lauf oder eine vadaru.Reihe sein, nicht "
                        f"{type(ergebnis).__name__}.")
    if not isinstance(groesse, str):
        raise TypeError(f"groesse ist der Name einer Spalte, nicht {type(groesse).__name__}.")
    plt = _pyplot()
    if ax is None:
        _, ax = plt.subplots(figsize=(8, 5), layout="constrained")
    elif not isinstance(ax, plt.Axes):
        raise TypeError(f"ax sind die Achsen (matplotlib Axes), in die gezeichnet wird, nicht "
                        f"{type(ax).__name__}.")
    if isinstance(ergebnis, _vadaru.Lauf):
        tabelle = ergebnis.tabelle
        for spalte, farbe in (("Infizierte", "#FF0000"), ("Neuinfektionen", "#800000"),
                              ("Geimpfte", "#000080"), ("Unbelastet", "#008000")):
            ax.plot(tabelle["Woche"], tabelle[spalte] / 1e6, color=farbe, label=spalte)
        ax.set_xlabel("Woche")
        ax.set_ylabel("Personen (Millionen)")
        ax.set_title(f"Spitzenwoche {ergebnis.spitzenwoche}")
    else:
        laeufe = ergebnis.laeufe
        if groesse not in laeufe.columns or groesse in ergebnis.variiert or groesse in (
                "Lauf", "Seed", "Kennung"):
            raise _vadaru.Eingabefehler(f"groesse ist eine Ergebnisspalte von reihe.laeufe, "
                                        f"nicht {groesse!r}.")
        variiert = list(ergebnis.variiert)
        gruppen = [(None, laeufe)] if len(variiert) == 1 else laeufe.groupby(variiert[1],
                                                                            sort=False)
        for wert, teil in gruppen:
            werte = teil.groupby(variiert[0], sort=False)[groesse]
            x = list(werte.groups)
            name = groesse if wert is None else f"{variiert[1]} = {_zahl(wert)}"
            linie, = ax.plot(x, werte.median().to_numpy(), marker="o", label=f"{name} (Median)")
            ax.fill_between(x, werte.min().to_numpy(), werte.max().to_numpy(),
                            color=linie.get_color(), alpha=0.25)
        ax.set_xlabel(variiert[0])
        ax.set_ylabel(groesse)
        ax.set_title(f"{len(laeufe)} Läufe, seed {ergebnis.seed}; Band: Minimum bis Maximum")
    ax.grid(alpha=0.3)
    ax.legend()
    return ax


def _band(self, groesse="Infizierte", quantile=(0.1, 0.9)):
    """Ein Band über den Wochen: der Median und die gewählten Quantile einer Spalte von
    reihe.wochen (groesse, z. B. "Infizierte" oder "Neuinfektionen") über die Läufe
    jedes Szenarios, Woche für Woche. Ein pandas.DataFrame mit den variierten Eingaben,
    Woche, Median und je Quantil q der Spalte "Quantil q" (quantile=(0, 1) gibt
    Minimum und Maximum), in der Reihenfolge der Reihe."""
    wochen = self.wochen
    schluessel = list(self.variiert) + ["Woche"]
    spalten = [c for c in wochen.columns if c not in schluessel and c != "Lauf"]
    if not isinstance(groesse, str):
        raise TypeError(f"groesse ist der Name einer Spalte, nicht {type(groesse).__name__}.")
    if groesse not in spalten:
        raise _vadaru.Eingabefehler(f"Unbekannte Spalte \"{groesse}\"; möglich sind: "
                                    f"{', '.join(spalten)}.")
    if isinstance(quantile, (str, bytes)) or not hasattr(quantile, "__iter__"):
        raise TypeError("quantile ist eine Folge von Zahlen zwischen 0 und 1, z. B. (0.1, 0.9).")
    quantile = list(quantile)
    for q in quantile:
        if isinstance(q, bool) or not isinstance(q, (int, float, np.integer, np.floating)):
            raise TypeError(f"quantile enthält {q!r}, keine Zahl.")
        if not 0 <= q <= 1:
            raise _vadaru.Eingabefehler(f"Das Quantil {q} liegt nicht zwischen 0 und 1.")
    gruppen = wochen.groupby(schluessel, sort=False)[groesse]
    band = gruppen.median().rename("Median").to_frame()
    for q in quantile:
        band[f"Quantil {q:g}"] = gruppen.quantile(float(q))
    return band.reset_index()


def _empfindlichkeit(self, groesse="neuinfektionen"):
    """Wie stark groesse (wie --groesse: neuinfektionen, spitzenwoche, infizierte, geimpfte,
    unbelastet, letzte-woche) von jeder variierten Eingabe abhängt: die partielle
    Rangkorrelation über alle Läufe (die übrigen Eingaben herausgerechnet, auf Rängen, so
    dass jeder gleichsinnige Zusammenhang zählt), zwischen -1 und 1, NaN wo sie nicht
    bestimmbar ist. Ein pandas.DataFrame mit den Spalten Eingabe, Größe und Partielle
    Rangkorrelation; dieselben Zahlen wie --empfindlichkeit DATEI. Am aussagekräftigsten
    über einem Hyperwürfel (vadaru.sweep(..., hyperwuerfel=N))."""
    if not isinstance(groesse, str):
        raise TypeError(f"groesse ist ein Name, nicht {type(groesse).__name__}.")
    if groesse not in _vadaru._GROESSEN:
        raise _vadaru.Eingabefehler(f"Unbekannte Größe \"{groesse}\"; möglich sind: "
                                    f"{', '.join(_vadaru._GROESSEN)}.")
    spalte = _vadaru._GROESSEN[groesse]
    laeufe = self.laeufe
    namen = list(self.variiert)
    werte = _vadaru._rangkorrelationen([laeufe[n].astype(float).tolist() for n in namen],
                                       laeufe[spalte].astype(float).tolist())
    return pd.DataFrame({"Eingabe": namen, "Größe": [spalte] * len(namen),
                         "Partielle Rangkorrelation": werte})


def _einhaengen():
    _vadaru.Lauf.tabelle_kurz = _tabelle_kurz
    _vadaru.Lauf.__repr__ = _lauf_repr
    _vadaru.Lauf.speichern = _speichern
    _vadaru.Reihe.zusammenfassung_breit = property(_zusammenfassung_breit)
    _vadaru.Reihe.__repr__ = _reihe_repr
    _vadaru.Reihe.speichern = _speichern
    _vadaru.Reihe.band = _band
    _vadaru.Reihe.empfindlichkeit = _empfindlichkeit


_einhaengen()
