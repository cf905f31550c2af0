/*
 * Builds the German docstrings of the Python functions as strings, each opening with a signature
 * line that Python's inspect can read. Keywords, defaults and limits come from the table of
 * inputs, a default-constructed TSimulationInputs and the program's constants, so they follow a
 * change there, while the prose is written by hand. The docs for run and sweep share the
 * keyword=default list; run alone explains the inputs one by one, and sweep refers to it. Both
 * call py::repr, so they need a running interpreter and the GIL.
 */
#include "python/Docs.h"

#include "python/Engine.h"
#include "inputs/InputTable.h"
#include "common/NumberText.h"
#include "simulation/Population.h"
#include "python/PythonInputs.h"
#include "sweep/Sweep.h"

namespace vadaru::python {

namespace {

// What an analyst needs to know of an input beyond the table's help line:
// the range that makes sense (the table takes more, the C++ types' limits)
// and what the input does in the model. An input without a line here is
// described by the table alone.
struct KeywordHelp {
    // Must equal what keywordOf() returns, with underscores as in neu_infizierte. A spelling that
    // matches no input raises no error: the input silently falls back to the table's help line.
    const char* keyword;
    // UTF-8. Lines after the first bring their own two spaces of indent and the last has no
    // newline, because inputLines() adds the indent of the first line and the final newline. %1
    // stands for the population size.
    const char* text;
};
// The formulas in these texts are prose and have to be kept in step with the simulation by hand.
// Their figures can be checked: for a rate of 3.75, f is 0.75, f * 2u > 1 means u > 2/3, and so a
// fourth attempt has probability 1 - 1/1.5 = 1/3. For the ramp from 100 to 200 over 10 weeks, week
// 5 gives 100 + 100 * sin(pi/4), about 171, and week 10 gives sin(pi/2) = 1 and thus the full 200.
constexpr KeywordHelp InputHelp[] = {
    {"infizierte",
     "Infizierte zu Beginn, zufällig verteilt: 0 bis zur Bevölkerung (%1 Personen).\n"
     "  Davon sind neu_infizierte ansteckend, die übrigen nur infiziert (immun, nicht\n"
     "  mehr ansteckend)."},
    {"neu_infizierte",
     "davon neu infiziert, also ansteckend: 0 bis infizierte (mehr als infizierte\n"
     "  sind alle ansteckend); zusammen höchstens die Bevölkerung."},
    {"impfungen", "Impfungen pro Woche zu Beginn der Rampe: 0 bis %1."},
    {"steigt_auf",
     "Impfungen pro Woche am Ende der Rampe: 0 bis %1. Die Rampe: in Woche w werden\n"
     "  impfungen + (steigt_auf - impfungen) * sin(w / wochen * pi / 2) Personen\n"
     "  geimpft, in zufälliger Reihenfolge (siehe impfreihenfolge); steigt_auf kleiner\n"
     "  als impfungen lässt sie fallen."},
    {"reproduktionsrate",
     "Ansteckungsversuche je ansteckender Person und Woche: 0 bis 100 (float).\n"
     "  Jede ansteckende Person versucht so oft, wie der ganze Teil der Rate sagt, einen\n"
     "  ihrer acht Nachbarn anzustecken, und ein weiteres Mal, wenn für den Bruchteil f\n"
     "  und eine Zufallszahl u aus [0, 1) f * 2u > 1 gilt: bei f <= 0.5 nie, sonst mit\n"
     "  der Wahrscheinlichkeit 1 - 1/(2f). 3.5 gibt also genau 3 Versuche, 3.75 in\n"
     "  einem Drittel der Fälle 4. Ein Versuch bei einer Person, die nicht unbelastet\n"
     "  ist, geht ins Leere. So mit regeln='standard'; zu regeln='epidemiologisch' siehe\n"
     "  regeln."},
    {"wochen", "Simulationsdauer in Wochen: 0 oder mehr, ohne Obergrenze, die zählt: der Lauf\n"
               "  endet früher, sobald in einer Woche niemand neu infiziert wurde. wochen legt\n"
               "  auch die Länge der Impframpe fest: erst in der letzten Woche werden steigt_auf\n"
               "  Personen geimpft; mit mehr Wochen steigt die Rampe langsamer."},
};

// Looks the input up in InputHelp by keyword and takes the first match; an input without an entry
// gets the table's own help with its range in brackets.
std::string inputHelp(const InputSpec& input)
{
    const std::string keyword = keywordOf(input);
    // The German locale is named explicitly, so that the number suits the German text whatever
    // locale the process runs under.
    const QString persons =
        formatNumber(u"%.0n", PopulationSize, QLocale(QLocale::German, QLocale::Germany));
    // Compares a std::string with a C string, hence by content and not by pointer. A linear search
    // is enough for a handful of entries.
    for (const KeywordHelp& help : InputHelp)
        if (keyword == help.keyword) {
            const QString text = QString::fromUtf8(help.text);
            // QString::arg prints a warning when the text has no place marker, so texts without %1
            // are passed on as they are.
            return utf8(text.contains(u"%1") ? text.arg(persons) : text);
        }
    // The arg() with two arguments fills both markers in one pass; with two chained calls, a
    // marker inside the help text itself would be replaced too.
    return utf8(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(input.help), rangeText(input)));
}

// The inputs as keyword=default, and their lines of help.
std::string inputSignature()
{
    // Default-constructed, so the documented defaults are the struct's own and need no second
    // list.
    const TSimulationInputs defaults;
    std::string signature;
    // Each entry begins with a comma, so the caller must put something in front: after "run(*", an
    // input k with default 5 gives "run(*, k=5". py::repr writes the default as Python would,
    // which matters because inspect has to parse the whole line.
    for (const InputSpec& input : inputSpecs())
        signature += ", " + keywordOf(input) + "=" +
                     py::repr(inputValue(defaults, input)).cast<std::string>();
    return signature;
}

// Makes one paragraph per input, in the same order as inputSignature(): the keyword with its
// default in brackets, then the help indented by two spaces.
std::string inputLines()
{
    const TSimulationInputs defaults;
    std::string lines;
    for (const InputSpec& input : inputSpecs())
        lines += keywordOf(input) + " (Vorgabe " +
                 py::repr(inputValue(defaults, input)).cast<std::string>() + "):\n  " +
                 inputHelp(input) + "\n";
    // Ends with a newline after the last input, so the single "\n" that runDoc() adds next yields
    // a blank line before the seed paragraph.
    return lines;
}

} // namespace

// The first line is the signature as inspect.signature reads it from a
// built-in's doc ("name(...)\n--\n\n"), made from the table of inputs, so
// that editors and notebooks complete the keywords.
std::string runDoc()
{
    // The bare * makes every parameter after it keyword-only. The text must start with the
    // function's name and an opening bracket, and the signature must end with ")\n--\n\n";
    // otherwise Python does not split it off and shows it as part of the help. The parameters
    // listed by hand here have to match those the function accepts.
    return "run(*" + inputSignature() +
           ", seed=None, kennung=None, impfreihenfolge='standard', regeln='standard', "
           "massnahmen=None, karte=False, fortschritt=None)\n--\n\n"
           "Simuliert einen Lauf und gibt ein vadaru.Lauf zurück.\n\n"
           "Die Eingaben heißen wie die Optionen von »vadaru --headless« (mit _ statt -);\n"
           "ohne Angabe oder mit None gelten die Vorgaben:\n" +
           inputLines() +
           "\n"
           "seed: Startwert des Zufallsgenerators (0 bis 2**64 - 1; ohne Angabe die Uhrzeit,\n"
           "  steht danach in lauf.seed). Gleiche Eingaben und gleicher seed geben genau die\n"
           "  Tabelle von »vadaru --headless --seed S«.\n"
           "kennung: statt seed die Kennung eines Laufs (lauf.kennung, die Spalte Kennung\n"
           "  einer Reihe, --kennung der Kommandozeile): wiederholt genau diesen Lauf.\n"
           "impfreihenfolge: 'standard' (Vorgabe) oder 'gleichmaessig' (die Personen\n"
           "  gleichmäßig zufällig gemischt), wie --impfreihenfolge.\n"
           "regeln: 'standard' (Vorgabe) oder 'epidemiologisch', wie --regeln.\n"
           "  standard: der Bruchteil f der Reproduktionsrate gibt erst bei f > 0.5 einen\n"
           "  Ansteckungsversuch mehr, mit der Wahrscheinlichkeit 1 - 1/(2f); 3.5 macht im\n"
           "  Mittel 3 Versuche. Die Spalte '7 Tages Inzidenz' ist das Siebenfache der\n"
           "  Neuinfektionen der Woche je 100.000 Personen.\n"
           "  epidemiologisch: im Mittel genau R Versuche (3.5 macht 3.5); die Spalte\n"
           "  '7 Tages Inzidenz' sind die Neuinfektionen der Woche je 100.000 Personen.\n"
           "massnahmen: Liste von Maßnahmen wie --massnahme, je ein Text\n"
           "  'beginn=10;dauer=6;rate=*0.5' oder ein dict {'beginn': 10, 'dauer': 6,\n"
           "  'rate': '*0.5'}; Schlüssel beginn, ende, dauer, rate, impfungen, wiederholen\n"
           "  (siehe README). Überlappen Maßnahmen, gilt von den gesetzten Werten der zuletzt\n"
           "  begonnene, danach werden alle Faktoren multipliziert. lauf.eingaben nennt sie\n"
           "  unter 'massnahmen' als Texte.\n"
           "karte: True zeichnet die Karte der Bevölkerung auf (lauf.karte, lauf.gitter,\n"
           "  lauf.kartenbild(), lauf.karte_speichern()).\n"
           "fortschritt: wird nach jeder Woche mit (woche, wochen) aufgerufen, oder, wenn er\n"
           "  drei Argumente nimmt, mit (woche, wochen, zeile): zeile ist die Zeile der Woche\n"
           "  als dict (Spalten wie lauf.tabelle).\n\n"
           "Zahlen: int, float und jede andere reelle Zahl (numpy-Zahlen, numbers.Real,\n"
           "0-d-Arrays); True und False sind keine. Ungültige Eingaben lösen\n"
           "vadaru.Eingabefehler (ein ValueError) aus, bevor etwas gerechnet wird, falsche\n"
           "Typen TypeError; fehlt der Speicher, MemoryError.\n"
           "Strg+C (KeyboardInterrupt) beendet den Lauf nach der laufenden Woche; die\n"
           "fertigen Wochen stehen dann in der Ausnahme: except KeyboardInterrupt as e:\n"
           "e.lauf ist ein vadaru.Lauf mit ihnen. Während des Laufs laufen andere\n"
           "Python-Threads weiter; Läufe aus mehreren Threads warten aufeinander.";
}

// Same layout as runDoc(), but variiere stands before the * and may be passed by position. The
// inputs come last in the signature, which is harmless among keyword-only parameters.
std::string sweepDoc()
{
    // ConfirmKeyword is inserted both in the signature and at its paragraph, so the two cannot
    // drift apart, and the limit beside it is printed from MaxRunsUnconfirmed. As an example of
    // the ranges described, (1.5, 3.5, 0.5) includes both ends and names five values; combined
    // with three values of a second input that makes 15 scenarios, and laeufe=2 makes 30 runs.
    return "sweep(variiere=None, *, datei=None, hyperwuerfel=None, laeufe=1, seed=None, "
           "impfreihenfolge='standard', "
           "regeln='standard', massnahmen=None, " +
           std::string(ConfirmKeyword) + "=False, fortschritt=None" + inputSignature() +
           ")\n--\n\n"
           "Simuliert eine Reihe von Läufen und gibt ein vadaru.Reihe zurück.\n\n"
           "variiere: dict von einer oder zwei Eingaben zu ihren Werten: eine Liste (oder ein\n"
           "  numpy-Array) nennt die Werte einzeln, z. B. {\"impfungen\": [0, 300_000,\n"
           "  900_000]} oder list(np.arange(0, 1_000_000, 100_000)); ein Tupel (VON, BIS,\n"
           "  SCHRITT) oder der Text \"VON:BIS:SCHRITT\" einen Bereich mit beiden Enden, z. B.\n"
           "  {\"reproduktionsrate\": (1.5, 3.5, 0.5)}. Bei zweien jede Kombination\n"
           "  (Szenarien), die erste außen. Ein Wert einer Maßnahme heißt\n"
           "  'massnahme1.beginn' (auch dauer, ende, rate, impfungen, schwelle) und nimmt\n"
           "  einen Bereich, z. B. {'massnahme1.rate': (0.3, 0.8, 0.1)}.\n"
           "datei: eine Experimentdatei (SCHLÜSSEL = WERT je Zeile, wie --reihe DATEI, siehe\n"
           "  README) statt variiere: dieselben Läufe wie »vadaru --headless --reihe DATEI«.\n"
           "  Weitere Schlüsselwörter ergänzen sie oder ersetzen, was sie einmal nennt\n"
           "  (laeufe, seed, Eingaben); variiere kommt zu ihren Bereichen hinzu.\n"
           "hyperwuerfel: N Punkte eines lateinischen Hyperwürfels statt aller Kombinationen\n"
           "  (wie --hyperwuerfel N): die Bereiche von bis zu acht Eingaben je in N Schichten,\n"
           "  in jeder genau ein Punkt; dieselben Punkte für denselben seed.\n"
           "  reihe.empfindlichkeit(groesse) gibt die partiellen Rangkorrelationen.\n"
           "laeufe: Läufe je Szenario, mit den Startwerten seed, seed + 1, ...\n"
           "seed: Startwert (ohne Angabe die Uhrzeit, steht danach in reihe.seed).\n"
           "impfreihenfolge: 'standard' oder 'gleichmaessig', für alle Läufe.\n"
           "regeln: 'standard' oder 'epidemiologisch' (siehe help(vadaru.run)), für alle\n"
           "  Läufe; steht danach in reihe.regeln.\n"
           "massnahmen: wie bei vadaru.run, für alle Läufe.\n" +
           std::string(ConfirmKeyword) + ": True erlaubt mehr als " +
           utf8(formatNumber(u"%.0n", static_cast<double>(MaxRunsUnconfirmed),
                             QLocale(QLocale::German, QLocale::Germany))) +
           " Läufe.\n"
           "Eingaben wie bei vadaru.run (help(vadaru.run)): fest für alle Läufe; ohne Angabe\n"
           "  die Vorgaben.\n"
           "fortschritt: wird nach jedem Lauf mit (fertig, gesamt) aufgerufen, oder, wenn er\n"
           "  drei Argumente nimmt, mit (fertig, gesamt, zeile): zeile ist die Zeile des Laufs\n"
           "  als dict (Spalten wie reihe.laeufe).\n\n"
           "Die Zeilen sind genau die von »vadaru --headless --variiere ... --seed S«.\n"
           "Ungültige Eingaben lösen vadaru.Eingabefehler aus, bevor ein Lauf beginnt.\n"
           "Läufe mit demselben Seed teilen ihren Anfang: Szenarien, die sich erst ab einer\n"
           "Woche unterscheiden (Beginn oder Stärke einer Maßnahme), simulieren die Wochen\n"
           "davor einmal. fortschritt hört die Läufe darum nicht in der Reihenfolge der Zeilen.\n"
           "Strg+C (KeyboardInterrupt) beendet die Reihe nach dem nächsten fertigen Lauf; die\n"
           "fertigen Läufe stehen dann in der Ausnahme: e.reihe ist ein vadaru.Reihe mit\n"
           "ihnen (die Zusammenfassung hat die Szenarien, deren Läufe alle fertig sind).";
}

// Takes no parameters, yet keeps the signature line and its "--" marker so that inspect reports an
// empty signature.
std::string releaseDoc()
{
    return "freigeben()\n--\n\n"
           "Gibt den Speicher der Bevölkerung zurück; der nächste Lauf holt ihn wieder.";
}

std::string testGridDoc()
{
    // The upper bound follows GridSize, but the 16 is plain text: a change of the smallest
    // accepted grid has to be repeated here.
    return "_testgitter(groesse=None)\n--\n\n"
           "Nur für Tests: die Bevölkerung auf einem kleineren Gitter (16 bis " +
           std::to_string(GridSize) + " je Seite; None: das Gitter des Programms).";
}

} // namespace vadaru::python
