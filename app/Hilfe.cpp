/*
 * Builds the German texts that explain the program and shows the help page in a window of its own.
 * The page's rows and the tooltips draw on the same input specs and on effectOf, which picks the
 * sentence for an input by its name. helpHtml puts those rows and the map's legend into one fixed
 * page and escapes what comes from the specs and the legend on the way. showHelp renders that page
 * when it creates the window and keeps the window for later calls, so the text is built once per
 * window.
 */
#include "app/Hilfe.h"

#include "common/BuildInfo.h"
#include "inputs/InputTable.h"
#include "map/MapImage.h"

#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QTextBrowser>

namespace vadaru {

namespace {

// What each input does to the run, by the input's name.
QString effectOf(const InputSpec& input)
{
    // The comparisons are exact and case-sensitive, so renaming an input in the table of specs
    // means renaming it here too; otherwise it drops through to the sentence at the end.
    const QString name = QString::fromLatin1(input.name);
    if (name == u"infizierte")
        return QStringLiteral("So viele Personen sind zu Beginn infiziert; sie werden zufällig "
                              "über das Gitter verteilt.");
    if (name == u"neu-infizierte")
        return QStringLiteral("Von den Infizierten zu Beginn sind so viele ansteckend; nur sie "
                              "stecken in der ersten Woche an.");
    if (name == u"impfungen")
        return QStringLiteral("So viele Personen werden in der ersten Woche geimpft.");
    if (name == u"steigt-auf")
        return QStringLiteral("Auf so viele Impfungen je Woche steigt die Zahl bis zur letzten "
                              "Woche (siehe Impframpe).");
    if (name == u"reproduktionsrate")
        return QStringLiteral("Wie oft eine ansteckende Person in ihrer Woche versucht, einen "
                              "Nachbarn anzustecken (siehe Ansteckungsregel).");
    // Reached by whatever name matched none of the above. It describes the number of weeks, so a
    // further input needs its own branch before this line or its row and tooltip will speak of the
    // duration.
    return QStringLiteral("So viele Wochen rechnet ein Lauf höchstens; er endet früher, wenn "
                          "niemand mehr ansteckend ist. Die Dauer bestimmt auch die Impframpe.");
}

// Turns <, >, & and the double quote into entities, so that text from the tables shows as written
// instead of being read as markup. It belongs on plain text before tags are added: used on a
// finished cell it would make the tags themselves visible.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

// Plain text with line breaks, hence no escaping here, unlike the rows of helpHtml. The five texts
// go into one arg call, which replaces the placeholders in a single pass: a percent sign with a
// digit inside a help text stays as it is. Chained calls would take it for the next placeholder.
QString inputToolTip(const InputSpec& input)
{
    return QStringLiteral("%1 (%2)\n%3\nSinnvoll: %4\nErlaubt: %5")
        .arg(QString::fromUtf8(input.help), QString::fromUtf8(input.unit), effectOf(input),
             sensibleRangeText(input), rangeText(input));
}

// Plain text as well; the paragraphs are separated by newlines, not by tags, so it would run
// together if it were shown as HTML.
QString aboutText()
{
    return QStringLiteral("Vadaru – Simulation einer Epidemie mit Impfungen\n\n%1\nVersion: "
                          "%2\nQuelltext-Stand: %3")
        .arg(versionLine(QStringLiteral("vadaru")), programVersion(), sourceRevision());
}

QString helpHtml()
{
    QString inputs;
    // One table row per input, in the order of the specs. The four cells have to match the four
    // headings in the page below: field, meaning and effect, unit, sensible range with the allowed
    // one in small print. The tags are joined on after escaping, so they still work as tags.
    for (const InputSpec& input : inputSpecs())
        inputs += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td><td>%3</td><td>%4</td></tr>")
                      .arg(escaped(QString::fromUtf8(input.caption)),
                           escaped(QString::fromUtf8(input.help)) + QStringLiteral(". ") +
                               escaped(effectOf(input)),
                           escaped(QString::fromUtf8(input.unit)),
                           escaped(sensibleRangeText(input)) + QStringLiteral("<br><small>(") +
                               escaped(rangeText(input)) + QStringLiteral(")</small>"));
    QString colours;
    // The legend as list items, in the order the map window uses for its own legend. The colour
    // patch is four non-breaking spaces on a coloured background, since ordinary spaces would
    // collapse. QColor::name gives the colour as #rrggbb, the form the style attribute takes.
    for (const MapState state : MapLegendOrder)
        colours += QStringLiteral("<li><span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;"
                                  "</span> %2</li>")
                       .arg(QColor(mapStateColor(state)).name(), escaped(mapStateCaption(state)));

    // The page is a pattern with two places, %1 for the input rows and %2 for the legend, so a
    // percent sign directly before a digit must not be added elsewhere in the text. Its figures
    // follow from the formulas beside them and change with them: at f = 0.75 the condition f · 2u
    // > 1 needs u above 2/3, a third of the cases; at f = 0.9 it needs u above 5/9, leaving four
    // ninths. After 10 weeks the ramp has covered sin 30° = 0.5 of its rise in a run of 30 weeks,
    // but sin 3°, about 0.05, in one of 300.
    return QStringLiteral(
               "<html><body>"
               "<h2>Vadaru – Hilfe</h2>"
               "<p>Vadaru rechnet die Ausbreitung einer Epidemie in einer Bevölkerung von "
               "82.011.136 Personen auf einem quadratischen Gitter, Woche für Woche, während "
               "geimpft wird. Tragen Sie die sechs Eingaben ein und drücken Sie "
               "„Simulieren“ (oder Enter). Die Tabelle zeigt jede Woche, das Diagramm die "
               "Kurven, die Karte (Strg+K) die Bevölkerung.</p>"
               "<h3>Die Eingaben</h3>"
               "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\">"
               "<tr><th>Feld</th><th>Bedeutung und Wirkung</th><th>Einheit</th>"
               "<th>Sinnvoll (erlaubt)</th></tr>%1</table>"
               "<h3>Die Impframpe und die Dauer in Wochen</h3>"
               "<p>In Woche w von N („Dauer in Wochen“) werden "
               "I + (S − I) · sin(w / N · 90°) Personen geimpft, mit I = "
               "„Impfungen/Woche“ und S = „steigt auf“. Die Zahl steigt also "
               "schnell und dann immer langsamer, bis sie in der letzten Woche S erreicht. Eine "
               "andere Dauer ändert damit jede Woche der Rampe: ein Lauf über 30 Wochen impft "
               "in seinen ersten 10 Wochen mehr als ein Lauf über 300 Wochen.</p>"
               "<h3>Die Ansteckungsregel</h3>"
               "<p>Jede ansteckende Person versucht so oft anzustecken, wie der ganze Teil der "
               "Reproduktionsrate sagt. Ein Versuch zielt auf einen Nachbarn: ein Schritt in der "
               "Zeile und einer in der Spalte, je −1, 0 oder +1 (sind beide 0, die Person "
               "darunter); wer dort noch unbelastet ist, wird neu infiziert. Der "
               "Bruchteil f der Rate gibt einen weiteren Versuch nur, wenn f · 2u größer als 1 "
               "ist, für eine Zufallszahl u zwischen 0 und 1: bei f = 0,5 oder weniger nie, bei "
               "f = 0,75 in einem Drittel der Fälle, bei f = 0,9 in vier von neun Fällen. Eine "
               "Rate von 3,5 wirkt also wie 3. Geimpfte und schon Infizierte werden nicht "
               "angesteckt.</p>"
               "<h3>Die Regeln</h3>"
               "<p><b>Standard</b> (die Vorgabe): die Ansteckungsregel wie eben beschrieben, "
               "also macht eine Rate von 3,5 im Mittel 3 Versuche; die Spalte „7 Tages "
               "Inzidenz“ ist das Siebenfache der Neuinfektionen der Woche je 100.000 "
               "Personen. <b>Epidemiologisch</b> („Regeln epidemiologisch“ im Kontextmenü des "
               "Diagramms): der weitere Versuch kommt, wenn u kleiner als f ist, also macht "
               "eine Person im Mittel genau R Versuche (3,5 macht 3,5); die Spalte „7 Tages "
               "Inzidenz“ sind die Neuinfektionen der Woche je 100.000 Personen. Beide Regeln "
               "ziehen dieselben Zufallszahlen. Die Wahl gilt ab dem nächsten Lauf; Überschrift "
               "und „Laufdaten…“ nennen sie.</p>"
               "<h3>Die Maßnahmen</h3>"
               "<p>„Maßnahmen…“ im Kontextmenü des Diagramms (Strg+M) legt Phasen fest, in "
               "denen die Reproduktionsrate oder die Impfungen je Woche anders sind: eine "
               "Maßnahme je Zeile, mit Beginn (eine Woche oder ein Auslöser wie inzidenz>200), "
               "Ende oder Dauer (leer: bis zum Schluss) und Rate oder Impfungen als Wert oder "
               "als Faktor wie *0,5; Impfungen 0 pausiert die Rampe. Überlappen Maßnahmen, gilt "
               "von den Werten der zuletzt begonnene, dann multiplizieren sich die Faktoren. Das "
               "Diagramm legt ein helles Band über die Wochen jeder Maßnahme (M1, M2, …).</p>"
               "<h3>Die Impfreihenfolge</h3>"
               "<p><b>Standard</b>: die Reihenfolge, in der das Programm seit jeher impft. Sie "
               "ist nicht gleichmäßig gemischt: auf der Karte steigt ein Band der Geimpften vom "
               "unteren Rand auf. <b>Gleichmäßig gemischt</b> (im Kontextmenü des Diagramms, "
               "Strg+I): jede Reihenfolge der Personen ist gleich wahrscheinlich; die Geimpften "
               "verteilen sich über die ganze Karte. Die Wahl gilt ab dem nächsten Lauf; "
               "Überschrift und „Laufdaten…“ nennen sie.</p>"
               "<h3>Die Karte</h3>"
               "<p>Die Karte (Kontextmenü oder Strg+K) zeichnet jeden Lauf auf, solange sie offen "
               "ist. Jeder Bildpunkt mischt die Farben der Personen, die er zeigt:</p><ul>%2</ul>"
               "<p>Der Schieber, die Pfeiltasten, Pos1 und Ende wechseln die Woche; das Mausrad, "
               "+ und − ändern den Maßstab; Ziehen verschiebt die Karte.</p>"
               "<h3>Einen Lauf wiederholen</h3>"
               "<p>Jedes gespeicherte Diagramm und jede Karte trägt die Eingaben und die Kennung "
               "ihres Laufs. „Lauf wiederholen…“ (Kontextmenü des Diagramms oder Menü "
               "„Datei“ der Tabelle) liest sie aus dem Bild und rechnet genau diesen Lauf noch "
               "einmal. „Laufdaten…“ im Menü „Ansicht“ der Tabelle zeigt den Befehl, der den "
               "Lauf ohne Fenster wiederholt.</p>"
               "<h3>Tastatur</h3>"
               "<table cellpadding=\"2\">"
               "<tr><td>Enter</td><td>Simulieren (in jedem Feld)</td></tr>"
               "<tr><td>Esc</td><td>den laufenden Lauf abbrechen (in jedem Fenster); die "
               "gerechneten Wochen bleiben</td></tr>"
               "<tr><td>F1</td><td>diese Hilfe</td></tr>"
               "<tr><td>Umschalt+F10, Menütaste</td><td>das Kontextmenü des Diagramms</td></tr>"
               "<tr><td>Strg+T</td><td>die Tabelle</td></tr>"
               "<tr><td>Strg+K</td><td>die Karte</td></tr>"
               "<tr><td>Strg+Umschalt+V</td><td>den vorherigen Lauf zum Vergleich zeigen</td></tr>"
               "<tr><td>Strg+L</td><td>logarithmische Achse</td></tr>"
               "<tr><td>Strg+I</td><td>Impfreihenfolge gleichmäßig gemischt</td></tr>"
               "<tr><td>Strg+M</td><td>die Maßnahmen</td></tr>"
               "<tr><td>Strg+F</td><td>An Daten anpassen: die angehakten Eingaben und Werte der "
               "Maßnahmen an eine Wochenreihe anpassen; „Anhalten“ oder Esc beendet die Suche "
               "nach dem laufenden Versuch</td></tr>"
               "<tr><td>Strg+R</td><td>Szenarien: viele Läufe über variierte Eingaben, "
               "mit Übersicht, Wochenverlauf und Empfindlichkeit</td></tr>"
               "<tr><td>Alt+B, „Sortieren nach“</td><td>die Tabelle nach einer Spalte "
               "sortieren (wie ein Klick auf ihren Kopf)</td></tr>"
               "</table>"
               "<p>Während eines Laufs nehmen die Felder und „Speichern“ nichts an; nur "
               "„Abbrechen“ und Esc beenden ihn.</p>"
               "</body></html>")
        .arg(inputs, colours);
}

// Closing the window merely hides it, so the next call brings the same one back. The parent
// matters on the call that creates the window and is ignored while that window exists.
QTextBrowser* showHelp(QWidget* parent)
{
    // The pointer turns null by itself when the owning window deletes the help, and the next call
    // then creates a new one instead of touching a dead object.
    static QPointer<QTextBrowser> help;
    if (!help) {
        // The top-level window becomes the owner, not the widget that asked, so the help does not
        // vanish with a short-lived child. A null parent is allowed and leaves the help without an
        // owner.
        help = new QTextBrowser(parent ? parent->window() : nullptr);
        // A widget with a parent would otherwise be drawn inside it; this flag makes it a separate
        // window and has to be set before the first show.
        help->setWindowFlag(Qt::Window);
        // An open help window does not keep the program running once its main windows are closed.
        help->setAttribute(Qt::WA_QuitOnClose, false);
        help->setWindowTitle(QStringLiteral("Vadaru – Hilfe"));
        help->setObjectName(QStringLiteral("Hilfe"));
        help->setOpenExternalLinks(false);
        help->setHtml(helpHtml());
        help->resize(640, 600);
    }
    // show alone would leave a help window that is already open behind the others, so it is also
    // raised and given the focus.
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}

} // namespace vadaru
