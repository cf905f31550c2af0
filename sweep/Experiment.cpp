/*
 * Turns the text of an experiment into option and value pairs, and a sweep plan back into such
 * text. Reading goes from readExperimentFile through parseExperimentText to a list of entries,
 * which experimentArguments flattens into command-line arguments. The first bad line ends the
 * parse with its message, so no partial list gets out. Writing builds the lines from the plan and
 * saves them as UTF-8.
 */
#include "sweep/Experiment.h"

#include "inputs/InputTable.h"
#include "common/OutsideFile.h"
#include "simulation/RunIdentity.h"
#include "common/SaveFile.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace vadaru {

QStringList experimentKeys()
{
    QStringList names;
    // Adding 2 to the name's pointer skips the leading dashes: "--laeufe" is listed as "laeufe".
    for (const OptionSpec& option : optionSpecs())
        if (option.inExperiment)
            names << QString::fromLatin1(option.name + 2);
    return names;
}

namespace {

// Settings that may stand on many lines: each adds one more.
bool repeatable(const OptionSpec& option)
{
    return option.value == OptionValue::Range || option.value == OptionValue::Schedule;
}

} // namespace

std::variant<std::vector<ExperimentEntry>, QString> parseExperimentText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens when the result becomes a QString, so hasError says something only
    // after this assignment. Being stateless, the decoder also reports a character cut off at the
    // end of the bytes.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QStringLiteral("Die Datei ist kein UTF-8-Text.");
    // A byte order mark is no blank to trimmed(): left in place it would stick to the first line
    // and hide its "#" or spoil its key.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    std::vector<ExperimentEntry> entries;
    QHash<QString, int> firstLine;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        // Trimming also drops the carriage return that files with Windows line ends leave before
        // each split.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const auto at = [number](const QString& reason) {
            return QStringLiteral("Zeile %1: %2").arg(number).arg(reason);
        };
        // No setting is this long; a message must not quote a whole file.
        if (line.size() > MaxExperimentLine)
            return at(
                QStringLiteral("Die Zeile ist länger als %1 Zeichen.").arg(MaxExperimentLine));
        // Only the first "=" separates, so a value may hold more of them: "variiere =
        // impfungen=1:9:2" gives the key "variiere" and the value "impfungen=1:9:2".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return at(QStringLiteral("\"%1\" hat nicht die Form SCHLÜSSEL = WERT.")
                          .arg(plainDisplayText(line, 80)));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        const OptionSpec* option =
            key.startsWith(u'-') ? nullptr : findOption(QStringLiteral("--") + key);
        if (!option || !option->inExperiment)
            return at(
                QStringLiteral("Unbekannter Schlüssel \"%1\"; möglich sind: %2.")
                    .arg(plainDisplayText(key, 80), experimentKeys().join(QStringLiteral(", "))));
        if (value.isEmpty())
            return at(QStringLiteral("Bei %1 fehlt der Wert.").arg(key));
        // Repeatable settings are never entered in firstLine; for the others a second line is
        // refused even if it gives the same value.
        if (!repeatable(*option)) {
            if (const auto earlier = firstLine.constFind(key); earlier != firstLine.constEnd())
                return at(QStringLiteral("%1 steht schon in Zeile %2.").arg(key).arg(*earlier));
            firstLine.insert(key, number);
        }
        entries.push_back({number, QString::fromLatin1(option->name), value});
    }
    return entries;
}

std::variant<std::vector<ExperimentEntry>, QString> readExperimentFile(const QString& path)
{
    const OutsideFileRead read = readOutsideFile(path, MaxExperimentFileBytes);
    if (!read.ok())
        return read.error;
    return parseExperimentText(read.bytes);
}

QStringList experimentArguments(const std::vector<ExperimentEntry>& entries)
{
    QStringList arguments;
    // Option and value stay separate arguments, in the order of the file, so blanks inside a value
    // need no quoting.
    for (const ExperimentEntry& entry : entries)
        arguments << entry.option << entry.value;
    return arguments;
}

QString experimentFileText(const SweepPlan& plan)
{
    QStringList lines{
        QStringLiteral("# Vadaru-Reihe: eine Angabe je Zeile, SCHLÜSSEL = WERT, die Schlüssel wie "
                       "die Optionen ohne --."),
        QStringLiteral("# Ausführen: vadaru --headless --reihe DATEI (auch vadaru-mpi, "
                       "vadaru.sweep(datei=...))."),
        QString()};
    // The fixed inputs and measures as a single run's command names them,
    // less the varied inputs.
    const QStringList fixed = sweepFixedArguments(plan);
    // The list is read as option, value, option, value; mid(2) takes the dashes off the option to
    // make the key.
    for (qsizetype k = 0; k + 1 < fixed.size(); k += 2) {
        // The order and the rules have lines of their own below.
        if (fixed[k] == u"--impfreihenfolge" || fixed[k] == u"--regeln")
            continue;
        lines << QStringLiteral("%1 = %2").arg(fixed[k].mid(2), fixed[k + 1]);
    }
    for (const SweepRange& range : plan.ranges)
        lines << QStringLiteral("variiere = %1").arg(sweepRangeText(range));
    if (plan.isHypercube())
        lines << QStringLiteral("hyperwuerfel = %1").arg(plan.hypercubePoints);
    lines << QStringLiteral("laeufe = %1").arg(plan.runsPerScenario);
    // A seed that was not given is left out, so that the file does not fix one the plan never
    // asked for.
    if (plan.seedGiven)
        lines << QStringLiteral("seed = %1").arg(plan.seed);
    lines << QStringLiteral("impfreihenfolge = %1").arg(impfreihenfolgeName(plan.order))
          << QStringLiteral("regeln = %1").arg(regelnName(plan.rules))
          << QStringLiteral("groesse = %1").arg(sweepMeasureName(plan.measure));
    return lines.join(u'\n') + u'\n';
}

std::optional<QString> saveExperimentFile(const SweepPlan& plan, const QString& path)
{
    return saveFilesTogether({FileToSave{QString(), path, experimentFileText(plan).toUtf8()}});
}

} // namespace vadaru
