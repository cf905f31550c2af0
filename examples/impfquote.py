#!/usr/bin/python3
"""Wie stark bremst die Impfquote die Epidemie?

Variiert die Impfungen pro Woche zu Beginn, rechnet jedes Szenario mehrmals
mit verschiedenen Startwerten und zeichnet die Spitze der Neuinfektionen und
die Infizierten am Ende über der Impfquote: den Median als Linie, Minimum bis
Maximum als Band. Das Bild geht in eine PNG-Datei, die Tabelle der Läufe als
CSV daneben.

    /usr/bin/python3 examples/impfquote.py [BILD.png] [--laeufe 3] [--seed 7]

Aus dem Build-Ordner: PYTHONPATH=build/python /usr/bin/python3 examples/impfquote.py
"""

import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")  # nur Dateien, kein Fenster
import matplotlib.pyplot as plt  # noqa: E402

import vadaru  # noqa: E402


def deutsch(zahl):
    """12.000 und 3,5: Zahlen, wie das Programm sie schreibt."""
    text = f"{zahl:,}" if float(zahl).is_integer() else f"{zahl:,g}"
    return text.replace(",", " ").replace(".", ",").replace(" ", ".")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bild", nargs="?", default="impfquote.png", help="PNG-Datei")
    parser.add_argument("--impfungen", default="200000:1200000:100000",
                        help="Impfungen pro Woche zu Beginn, VON:BIS:SCHRITT")
    parser.add_argument("--laeufe", type=int, default=3, help="Läufe je Szenario")
    parser.add_argument("--seed", type=int, default=7, help="Startwert des ersten Laufs")
    parser.add_argument("--infizierte", type=int, help="Infizierte zu Beginn")
    parser.add_argument("--neu-infizierte", type=int, help="davon neu infiziert")
    args = parser.parse_args()

    def fortschritt(fertig, gesamt):
        print(f"\rLauf {fertig} von {gesamt}", end="", flush=True)

    reihe = vadaru.sweep({"impfungen": args.impfungen}, laeufe=args.laeufe, seed=args.seed,
                         infizierte=args.infizierte, neu_infizierte=args.neu_infizierte,
                         fortschritt=fortschritt)
    print()

    bild = pathlib.Path(args.bild)
    reihe.laeufe.to_csv(bild.with_suffix(".csv"), index=False)

    # Median, Minimum und Maximum je Impfquote nebeneinander.
    kennwerte = reihe.zusammenfassung.pivot(index="impfungen", columns="Kennwert")
    figure, axes = plt.subplots(1, 2, figsize=(11, 4.5), layout="constrained")
    for ax, groesse, farbe in ((axes[0], "Neuinfektionen in der Spitzenwoche", "tab:red"),
                               (axes[1], "Infizierte am Ende", "tab:purple")):
        werte = kennwerte[groesse] / 1000
        ax.fill_between(werte.index, werte["Minimum"], werte["Maximum"], color=farbe, alpha=0.25,
                        label="Minimum bis Maximum")
        ax.plot(werte.index, werte["Median"], color=farbe, marker="o", label="Median")
        ax.set_xlabel("Impfungen pro Woche zu Beginn")
        ax.set_ylabel(f"{groesse} (Tausend)")
        ax.set_title(groesse)
        ax.grid(alpha=0.3)
        ax.xaxis.set_major_formatter(lambda x, _: deutsch(int(x)))
        ax.legend()
    eingaben = reihe.eingaben
    figure.suptitle(f"Vadaru: {len(reihe.laeufe)} Läufe, seed {reihe.seed}, "
                    f"Reproduktionsrate {deutsch(eingaben['reproduktionsrate'])}, "
                    f"Impfungen steigen auf {deutsch(eingaben['steigt_auf'])}")
    figure.savefig(bild, dpi=100)
    print(f"{bild} und {bild.with_suffix('.csv')} geschrieben.")


if __name__ == "__main__":
    main()
