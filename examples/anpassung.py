#!/usr/bin/python3
"""Welche Reproduktionsrate passt zu dem, was wir gesehen haben?

Passt die Reproduktionsrate und die neu Infizierten zu Beginn an eine
beobachtete Wochenreihe von Neuinfektionen an (hier eine ausgedachte, oder
eine CSV-Datei mit den Spalten Woche und Neuinfektionen) und zeichnet die
Daten als Punkte über den Läufen mit den besten Werten: ihr Mittel als
Linie, Minimum bis Maximum als Band. Die letzten Wochen werden
zurückgehalten und danach bewertet. Das Bild geht in eine PNG-Datei, jeder
Versuch als CSV daneben.

    /usr/bin/python3 examples/anpassung.py [BILD.png] [--daten DATEI.csv] [--versuche 40]

Aus dem Build-Ordner: PYTHONPATH=build/python /usr/bin/python3 examples/anpassung.py
Auf dem Gitter des Programms dauert ein Versuch mit zwei Läufen einige Sekunden.
"""

import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")  # nur Dateien, kein Fenster
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402

import vadaru  # noqa: E402

# Ausgedachte Neuinfektionen von 16 Wochen, auf 82 Millionen Personen.
AUSGEDACHT = [30_000, 45_000, 66_000, 80_000, 91_000, 93_000, 88_000, 75_000,
              58_000, 39_000, 22_000, 10_000, 3_800, 1_100, 250, 40]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bild", nargs="?", default="anpassung.png", help="PNG-Datei")
    parser.add_argument("--daten", help="CSV-Datei mit Woche und Neuinfektionen")
    parser.add_argument("--versuche", type=int, default=40, help="höchstens so viele Versuche")
    parser.add_argument("--laeufe", type=int, default=2, help="Läufe je Versuch")
    parser.add_argument("--seed", type=int, default=7, help="Startwert des ersten Laufs")
    parser.add_argument("--frei", action="append", default=[],
                        help="weitere freie Eingabe NAME=VON:BIS (mehrmals)")
    parser.add_argument("--eingabe", action="append", default=[],
                        help="feste Eingabe NAME=WERT (mehrmals), sonst die Vorgaben")
    args = parser.parse_args()

    daten = (pd.read_csv(args.daten) if args.daten else
             pd.DataFrame({"Woche": range(1, len(AUSGEDACHT) + 1), "Neuinfektionen": AUSGEDACHT}))
    frei = {"reproduktionsrate": (2.6, 6), "neu_infizierte": (2_000, 60_000)}
    for text in args.frei:
        name, bereich = text.split("=")
        frei[name] = bereich
    fest = {name: float(wert) if "." in wert else int(wert)
            for name, wert in (text.split("=") for text in args.eingabe)}
    fest.setdefault("wochen", int(daten["Woche"].max()))
    for name in fest:  # fest angegeben ist nicht mehr frei
        frei.pop(name, None)

    def fortschritt(versuch, versuche, bester):
        # Nach dem Budget prüfen einige Versuche, ob Werte einander ausgleichen.
        stand = f"von {versuche}" if versuch <= versuche else "(Prüfung)"
        print(f"\rVersuch {versuch} {stand} · bisher bester Fehler {bester:.4g}",
              end="", flush=True)

    anpassung = vadaru.anpassen(daten, frei=frei, laeufe=args.laeufe, seed=args.seed,
                                versuche=args.versuche, zurueckhalten=3,
                                fortschritt=fortschritt, **fest)
    print()
    for name, wert in anpassung.beste.items():
        print(f"{name}: {wert:g}")
    print(f"Fehler {anpassung.fehler:.4g}, auf den zurückgehaltenen Wochen "
          f"{anpassung.fehler_zurueckgehalten:.4g}")
    print(f"Wiederholen: {anpassung.befehl}")
    for warnung in anpassung.warnungen:
        print(f"Warnung: {warnung}")

    bild = pathlib.Path(args.bild)
    anpassung.versuche.to_csv(bild.with_suffix(".csv"), index=False)

    verlauf = anpassung.verlauf
    angepasst = verlauf[verlauf["angepasst"]]
    zurueck = verlauf[~verlauf["angepasst"]]
    figure, ax = plt.subplots(figsize=(8, 4.5), layout="constrained")
    ax.fill_between(verlauf["Woche"], verlauf["Minimum"], verlauf["Maximum"], color="tab:red",
                    alpha=0.25, label=f"Minimum bis Maximum der {args.laeufe} Läufe")
    ax.plot(verlauf["Woche"], verlauf["Mittel"], color="tab:red", label="Mittel der Läufe")
    ax.plot(angepasst["Woche"], angepasst["Daten"], "ko", label="Daten")
    ax.plot(zurueck["Woche"], zurueck["Daten"], "ko", markerfacecolor="none",
            label="zurückgehalten")
    ax.set_xlabel("Woche")
    ax.set_ylabel("Neuinfektionen")
    werte = ", ".join(f"{name} {wert:g}" for name, wert in anpassung.beste.items())
    ax.set_title(f"Vadaru: beste Werte {werte}")
    ax.grid(alpha=0.3)
    ax.legend()
    figure.savefig(bild, dpi=100)
    print(f"{bild} und {bild.with_suffix('.csv')} geschrieben.")


if __name__ == "__main__":
    main()
