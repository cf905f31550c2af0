/*
 * Turns a run's identity into command-line words, German text and picture chunks, and reads the
 * command back out of such chunks. One argument list underlies it: standardRulesArguments builds
 * it, repeatArguments adds the rules where needed, and repeatCommand quotes it into a line that
 * runPngTexts stores. repeatArgumentsFromPngTexts undoes this, so writer and reader must agree on
 * the chunk key, the leading "vadaru --headless " and the quoting. The functions keep no state
 * between calls.
 */
#include "simulation/RunIdentity.h"

#include "common/BuildInfo.h"
#include "simulation/MeasureWords.h"

#include <QLocale>
#include <QRegularExpression>

namespace vadaru {

namespace {

// Shared by the writer and the reader below; with another key, pictures already written would no
// longer be recognised.
const QString CommandKey = QStringLiteral("Comment");

QString realText(double value)
{
    // Format 'f' avoids an exponent, and the shortest precision still reads back to the same
    // double: 3.5 gives "3.5". The separator is a point whatever the user's locale.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// A word of the command as a shell reads it back: quoted when it holds more
// than letters, digits and . , : = / + - _ (a measure's ; < > *).
QString shellWord(const QString& word)
{
    // The + asks for at least one character, so an empty word does not count as plain and comes
    // out as a pair of quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.,:=/+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // Nothing can be escaped inside single quotes, so an inner quote closes the string, adds an
    // escaped quote and opens it again: a'b becomes 'a'\''b'. The copy is needed because replace
    // changes the string it is called on.
    return u'\'' + QString(word).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + u'\'';
}

} // namespace

QString shellCommand(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words)
        quoted << shellWord(word);
    return quoted.join(u' ');
}

QString impfreihenfolgeName(Impfreihenfolge order)
{
    return order == Impfreihenfolge::Gleichmaessig ? QStringLiteral("gleichmaessig")
                                                   : QStringLiteral("standard");
}

std::optional<Impfreihenfolge> impfreihenfolgeFromName(const QString& name)
{
    // The match is exact and case-sensitive; anything else, the empty name included, gives nullopt
    // rather than the default.
    if (name == u"standard")
        return Impfreihenfolge::Standard;
    if (name == u"gleichmaessig")
        return Impfreihenfolge::Gleichmaessig;
    return std::nullopt;
}

QString regelnName(Regeln rules)
{
    return rules == Regeln::Epidemiologisch ? QStringLiteral("epidemiologisch")
                                            : QStringLiteral("standard");
}

std::optional<Regeln> regelnFromName(const QString& name)
{
    if (name == u"standard")
        return Regeln::Standard;
    if (name == u"epidemiologisch")
        return Regeln::Epidemiologisch;
    return std::nullopt;
}

QString kennungOf(const TRunIdentity& run)
{
    return QString::fromLatin1(kennungText(run.start));
}

namespace {

// The repeating arguments as the standard rules have them.
QStringList standardRulesArguments(const TRunIdentity& run)
{
    const TSimulationInputs& in = run.inputs;
    // --headless has to stay first, because the reader recognises a command by it.
    QStringList arguments{
        QStringLiteral("--headless"),        QStringLiteral("--infizierte"),
        QString::number(in.infizierteStart), QStringLiteral("--neu-infizierte"),
        QString::number(in.Neuinfizierte),   QStringLiteral("--impfungen"),
        QString::number(in.Impfen),          QStringLiteral("--steigt-auf"),
        QString::number(in.steigerung),      QStringLiteral("--reproduktionsrate"),
        realText(in.Infektionsrate),         QStringLiteral("--wochen"),
        QString::number(in.Wochen),          QStringLiteral("--impfreihenfolge"),
        impfreihenfolgeName(run.order)};
    // The Kennung goes last, which gives repeatArguments a fixed place to insert before.
    arguments << measureArguments(in.Massnahmen) << QStringLiteral("--kennung") << kennungOf(run);
    return arguments;
}

} // namespace

QStringList measureArguments(const TMeasureList& measures)
{
    QStringList arguments;
    // Flag and text stay separate words, so shellWord later quotes the text alone. The schedule's
    // order is kept.
    for (const TMeasure& measure : measures)
        arguments << QStringLiteral("--massnahme") << measureText(measure);
    return arguments;
}

QStringList repeatArguments(const TRunIdentity& run)
{
    QStringList arguments = standardRulesArguments(run);
    // Named only where they matter: a standard run's command stays as it was.
    if (run.rules != Regeln::Standard) {
        // Always found, since standardRulesArguments adds the flag for every run.
        const qsizetype kennung = arguments.indexOf(QStringLiteral("--kennung"));
        // Both inserts use the same index, so the second pushes the first to the right: the name
        // goes in before its flag, and the result reads --regeln epidemiologisch --kennung.
        arguments.insert(kennung, regelnName(run.rules));
        arguments.insert(kennung, QStringLiteral("--regeln"));
    }
    return arguments;
}

QString repeatCommand(const TRunIdentity& run)
{
    return QStringLiteral("vadaru ") + shellCommand(repeatArguments(run));
}

QString repeatCommand(const TRunIdentity& run, std::optional<std::int32_t> stoppedAfterWeeks)
{
    // This tests whether a value is present, not whether it is nonzero: a run stopped after 0
    // weeks still gets --abbrechen-nach 0.
    return stoppedAfterWeeks
               ? repeatCommand(run) + QStringLiteral(" --abbrechen-nach %1").arg(*stoppedAfterWeeks)
               : repeatCommand(run);
}

QString inputLines(const TRunIdentity& run)
{
    const TSimulationInputs& in = run.inputs;
    // The rate is shown with a decimal comma, 3.5 as "3,5", unlike in the command. The measures
    // are appended after the last arg(), so their text is not searched for place markers.
    return QStringLiteral("Infizierte zu Beginn: %1\n"
                          "davon neu infiziert: %2\n"
                          "Impfungen pro Woche zu Beginn: %3\n"
                          "Impfungen pro Woche am Ende: %4\n"
                          "Reproduktionsrate: %5\n"
                          "Simulationsdauer in Wochen: %6\n"
                          "Impfreihenfolge: %7")
               .arg(in.infizierteStart)
               .arg(in.Neuinfizierte)
               .arg(in.Impfen)
               .arg(in.steigerung)
               .arg(realText(in.Infektionsrate).replace(u'.', u','))
               .arg(in.Wochen)
               .arg(run.order == Impfreihenfolge::Gleichmaessig
                        ? QStringLiteral("gleichmäßig gemischt")
                        : QStringLiteral("Standard")) +
           (run.rules != Regeln::Standard ? QStringLiteral("\nRegeln: ") + regelnName(run.rules)
                                          : QString()) +
           measureLines(in.Massnahmen);
}

QString measureLines(const TMeasureList& measures)
{
    // Each line brings its own leading line break, so the result can be appended directly to
    // inputLines, which ends without one.
    QString lines;
    if (!measures.empty())
        lines += QStringLiteral("\nMaßnahmen:");
    for (std::size_t i = 0; i < measures.size(); ++i)
        lines += QStringLiteral("\n  %1. %2").arg(i + 1).arg(measureDescription(measures[i]));
    return lines;
}

QList<std::pair<QString, QString>> runPngTexts(const TRunIdentity& run)
{
    QList<std::pair<QString, QString>> texts = {
        {QStringLiteral("Software"), versionLine(QStringLiteral("vadaru"))},
        {CommandKey, repeatCommand(run)},
        {QStringLiteral("Kennung"), kennungOf(run)},
        {QStringLiteral("Impfreihenfolge"), impfreihenfolgeName(run.order)},
        {QStringLiteral("Eingaben"), inputLines(run)},
    };
    // Eingaben is still the last entry here, so size() - 1 puts Regeln just before it. This must
    // happen before the optional chunks below are appended.
    if (run.rules != Regeln::Standard)
        texts.insert(texts.size() - 1, {QStringLiteral("Regeln"), regelnName(run.rules)});
    if (!run.inputs.Massnahmen.empty()) {
        QStringList measures;
        for (const TMeasure& measure : run.inputs.Massnahmen)
            measures << measureText(measure);
        texts.append({QStringLiteral("Massnahmen"), measures.join(u'\n')});
    }
    // A default-constructed QDateTime is invalid, so a run without a start time gets no such
    // chunk.
    if (run.started.isValid())
        texts.append({QStringLiteral("Creation Time"), run.started.toString(Qt::RFC2822Date)});
    return texts;
}

TRepeatRead repeatArgumentsFromPngTexts(const QList<std::pair<QString, QString>>& texts,
                                        const QString& shownName)
{
    // The first chunk that passes every check wins; a Comment holding other text is skipped and
    // the search goes on.
    for (const auto& [key, text] : texts) {
        if (key != CommandKey || !text.startsWith(u"vadaru --headless "))
            continue;
        // The command as repeatCommand writes it: a quoted word holds no blank.
        QStringList arguments = text.split(u' ', Qt::SkipEmptyParts);
        // Drops the program's name, leaving a list like the one repeatArguments returns.
        arguments.removeFirst();
        // Only the outer quotes come off; the '\'' form from shellWord is not turned back. The
        // size check keeps a lone quote from counting as both the opening and the closing one.
        for (QString& word : arguments)
            if (word.size() >= 2 && word.startsWith(u'\'') && word.endsWith(u'\''))
                word = word.mid(1, word.size() - 2);
        // A command without the Kennung cannot fix the generator's start, so it is passed over
        // like a foreign text.
        if (arguments.contains(u"--kennung"))
            return {arguments, {}};
    }
    return {std::nullopt,
            QStringLiteral("Das Bild \"%1\" enthält keine Laufdaten von Vadaru: es wurde nicht "
                           "von diesem Programm geschrieben oder seine Textabschnitte fehlen.")
                .arg(shownName)};
}

} // namespace vadaru
