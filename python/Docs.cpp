#include "Docs.h"

#include "Engine.h"
#include "InputTable.h"
#include "PythonInputs.h"

namespace vadaru::python {

// help() shows the keywords with their defaults and ranges, from the table
// of inputs, rather than pybind11's "**kwargs".
std::string runDoc() {
  const TSimulationInputs defaults;
  std::string runSignature = "run(*";
  std::string inputLines;
  for (const InputSpec &input : inputSpecs()) {
    const std::string keyword = keywordOf(input);
    runSignature += ", " + keyword + "=" +
                    py::repr(inputValue(defaults, input)).cast<std::string>();
    inputLines += "  " + keyword + ": " + input.help + " (" +
                  utf8(rangeText(input)) + ")\n";
  }
  return runSignature +
         ", seed=None, kennung=None, impfreihenfolge=\"standard\", "
         "karte=False, "
         "fortschritt=None) -> vadaru.Lauf\n\n" +
         std::string(
             "Simuliert einen Lauf und gibt ein vadaru.Lauf zurück.\n\n"
             "Die Eingaben heißen wie die Optionen von »vadaru --headless« "
             "(mit _ statt -);\n"
             "ohne Angabe gelten die Vorgaben oben:\n" +
             inputLines + "\n" +
             "seed: Startwert des Zufallsgenerators (0 bis 2**64 - 1; ohne "
             "Angabe die Uhrzeit,\n"
             "  steht danach in lauf.seed). Gleiche Eingaben und gleicher seed "
             "geben genau die\n"
             "  Tabelle von »vadaru --headless --seed S«.\n"
             "kennung: statt seed die Kennung eines Laufs (lauf.kennung, die "
             "Spalte Kennung\n"
             "  einer Reihe, --kennung der Kommandozeile): wiederholt genau "
             "diesen Lauf.\n"
             "impfreihenfolge: \"standard\" (Vorgabe) oder \"gleichmaessig\" "
             "(die Personen\n"
             "  gleichmäßig zufällig gemischt), wie --impfreihenfolge.\n"
             "karte: True zeichnet die Karte der Bevölkerung auf (lauf.karte, "
             "lauf.gitter,\n"
             "  lauf.kartenbild(), lauf.karte_speichern()).\n"
             "fortschritt: wird nach jeder Woche mit (woche, wochen) "
             "aufgerufen.\n\n"
             "Ungültige Eingaben lösen vadaru.Eingabefehler (ein ValueError) "
             "mit der Meldung "
             "der\n"
             "Kommandozeile aus, bevor etwas gerechnet wird; fehlt der "
             "Speicher, MemoryError.\n"
             "Strg+C (KeyboardInterrupt) beendet den Lauf nach der laufenden "
             "Woche. Während des\n"
             "Laufs laufen andere Python-Threads weiter; Läufe aus mehreren "
             "Threads warten\n"
             "aufeinander.");
}

std::string sweepDoc() {
  return "sweep(variiere, *, laeufe=1, seed=None, "
         "impfreihenfolge=\"standard\", "
         "fortschritt=None, "
         "**eingaben) -> "
         "vadaru.Reihe\n\n" +
         std::string(
             "Simuliert eine Reihe von Läufen und gibt ein vadaru.Reihe "
             "zurück.\n\n"
             "variiere: dict von einer oder zwei Eingaben zu (VON, BIS, "
             "SCHRITT) oder\n"
             "  \"VON:BIS:SCHRITT\", z. B. {\"impfungen\": (200_000, "
             "1_200_000, 100_000)}; die\n"
             "  Enden gehören dazu, bei zweien jede Kombination (Szenarien).\n"
             "laeufe: Läufe je Szenario, mit den Startwerten seed, seed + 1, "
             "...\n"
             "seed: Startwert (ohne Angabe die Uhrzeit, steht danach in "
             "reihe.seed).\n"
             "impfreihenfolge: \"standard\" oder \"gleichmaessig\", für alle "
             "Läufe.\n"
             "Eingaben wie bei vadaru.run: fest für alle Läufe; ohne Angabe "
             "die Vorgaben.\n"
             "fortschritt: wird nach jedem Lauf mit (fertig, gesamt) "
             "aufgerufen.\n\n"
             "Die Zeilen sind genau die von »vadaru --headless --variiere ... "
             "--seed S«.\n"
             "Ungültige Eingaben lösen vadaru.Eingabefehler aus, bevor ein "
             "Lauf beginnt.\n"
             "Strg+C (KeyboardInterrupt) beendet die Reihe nach dem laufenden "
             "Lauf.");
}

} // namespace vadaru::python
