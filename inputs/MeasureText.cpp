/*
 * Turns the text form of a measure, such as "beginn=10;dauer=6;rate=*0,5", into a TMeasure or a
 * German reason for refusing it, and gives names like "massnahme3.beginn" to the values that can
 * be varied. Single texts, rows of a measure file and measures built in code all end up in
 * readPairs, so one set of rules judges them. A file row is first rewritten as such a text, and
 * checkMeasure writes a finished measure out and reads it back. For varying a value,
 * measureWithField has to accept the measure and field before setMeasureField writes, since the
 * setter doesn't check that the field is there.
 */
#include "inputs/MeasureText.h"

#include "inputs/InputTable.h"
#include "common/OutsideFile.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <cmath>
#include <limits>

namespace vadaru {

namespace {

constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr double MaxRateFactor = 100.0;
constexpr double MaxVaccinationFactor = 1000.0;

// Keys holds what a text or a file header may name, while FieldNames holds what can be varied. The
// two differ: "wiederholen" is no number to vary, and "schwelle" is written inside a trigger and
// not as a key of its own. measureFieldName uses the enum value as an index into FieldNames, so
// its order has to follow MeasureField.
constexpr std::array<const char*, 6> Keys{"beginn", "ende",      "dauer",
                                          "rate",   "impfungen", "wiederholen"};
constexpr std::array<const char*, 6> FieldNames{"beginn", "dauer",     "ende",
                                                "rate",   "impfungen", "schwelle"};

QString keyList()
{
    QStringList keys;
    for (const char* key : Keys)
        keys << QLatin1String(key);
    return keys.join(QStringLiteral(", "));
}

// A week as the measures count them: from 1. The reason when `text` is none.
std::variant<std::int32_t, QString> readWeek(const QString& key, const QString& text)
{
    // The bounds are far wider than a week needs, so that a negative or too large number still
    // parses and gets its own message below. With 1 as the lower bound, "-3" would be reported as
    // no whole number.
    const auto week = parseWholeNumber(text, std::numeric_limits<std::int64_t>::min() / 2,
                                       std::numeric_limits<std::int64_t>::max() / 2);
    if (!week)
        return QStringLiteral("%1 ist \"%2\", keine ganze Zahl").arg(key, text);
    if (*week < 0)
        return QStringLiteral("%1 darf nicht negativ sein").arg(key);
    if (*week < 1 || *week > Int32Max)
        return QStringLiteral("%1 ist eine Woche von 1 bis %2")
            .arg(key, QLocale().toString(Int32Max));
    return static_cast<std::int32_t>(*week);
}

const QRegularExpression& triggerForm()
{
    // Built once and reused by later calls. The last group takes everything after the sign, even
    // nothing, so "inzidenz>" still counts as a trigger and is refused for its threshold instead
    // of being read as a week.
    static const QRegularExpression form(
        QStringLiteral("^\\s*(inzidenz|neuinfektionen)\\s*([<>])\\s*(.*)$"));
    return form;
}

// "inzidenz>200": nothing when the text is no trigger at all, the reason
// when it is one with a bad threshold.
std::optional<std::variant<TMeasureTrigger, QString>> readTrigger(const QString& text)
{
    // The outer optional tells the caller whether to go on and try a week, the inner variant
    // whether the trigger was good. "12" gives nullopt, "inzidenz>abc" gives a reason, "inzidenz >
    // 200" gives a trigger.
    const QRegularExpressionMatch m = triggerForm().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto threshold = parseRealNumber(m.captured(3));
    if (!threshold || *threshold < 0)
        return QStringLiteral("die Schwelle \"%1\" ist keine Zahl ab 0").arg(m.captured(3));
    TMeasureTrigger trigger;
    trigger.signal =
        m.captured(1) == u"inzidenz" ? MeasureSignal::Incidence : MeasureSignal::NewInfections;
    trigger.above = m.captured(2) == u">";
    trigger.threshold = *threshold;
    return trigger;
}

// "2,1" or "*0,5" for a target; the reason when it is neither.
std::variant<TMeasureSetting, QString> readSetting(const QString& key, const QString& text,
                                                   bool whole, double highest, double factorHighest)
{
    TMeasureSetting setting;
    QString number = text.trimmed();
    // A leading "*" marks a factor, and this branch comes before the whole-number one, so
    // "impfungen=*1,5" is accepted although a plain count must be whole. Zero is refused as a
    // factor but allowed as a plain value: "*0" fails, "0" passes.
    if (number.startsWith(u'*')) {
        setting.factor = true;
        number.remove(0, 1);
        const auto factor = parseRealNumber(number);
        if (!factor || *factor <= 0 || *factor > factorHighest)
            return QStringLiteral("der Faktor bei %1 ist \"%2\", erlaubt sind Zahlen über 0 bis "
                                  "%3 (0 setzt man als Wert, ohne *)")
                .arg(key, number, QLocale().toString(factorHighest));
        setting.amount = *factor;
        return setting;
    }
    if (whole) {
        // The limit arrives as a double because real and whole targets share the parameter. The
        // 32-bit maximum passed for vaccinations is exact in a double, so the cast back loses
        // nothing.
        const auto value = parseWholeNumber(number, 0, static_cast<std::int64_t>(highest));
        if (!value)
            return QStringLiteral("%1 ist \"%2\", erlaubt sind ganze Zahlen von 0 bis %3 oder "
                                  "ein Faktor wie *2")
                .arg(key, number, QLocale().toString(static_cast<qlonglong>(highest)));
        setting.amount = static_cast<double>(*value);
        return setting;
    }
    const auto value = parseRealNumber(number);
    if (!value || *value < 0 || *value > highest)
        return QStringLiteral("%1 ist \"%2\", erlaubt sind Zahlen von 0 bis %3 oder ein Faktor "
                              "wie *0,5")
            .arg(key, number, QLocale().toString(highest));
    setting.amount = *value;
    return setting;
}

// The reason a text is no measure, with the keys it concerns.
MeasureFault fault(QString reason, QStringList keys = {})
{
    return MeasureFault{std::move(reason), std::move(keys)};
}

// Reads the pairs in any order and stops at the first fault. Rules that concern a single value are
// checked inside the loop; those that need several keys wait until every pair has been read.
std::variant<TMeasure, MeasureFault> readPairs(const QString& text)
{
    TMeasure measure;
    bool hasStart = false;
    bool hasEnd = false;
    QStringList seen;
    // Empty parts are dropped, so a trailing ";" or a doubled one does no harm.
    const QStringList parts = text.split(u';', Qt::SkipEmptyParts);
    for (const QString& rawPart : parts) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        // Only the first "=" separates key and value. Without one the index is -1 and left()
        // returns the whole part, which is harmless because the next check returns before the key
        // is used.
        const qsizetype equals = part.indexOf(u'=');
        const QString key = part.left(equals).trimmed();
        if (equals < 0)
            return fault(QStringLiteral("\"%1\" hat nicht die Form SCHLÜSSEL=WERT").arg(part));
        const QString value = part.mid(equals + 1).trimmed();
        // The key is checked before any value is read. The last branch of the chain below relies
        // on this: what reaches it can only be "wiederholen".
        if (!std::any_of(Keys.begin(), Keys.end(),
                         [&](const char* k) { return key == QLatin1String(k); }))
            return fault(
                QStringLiteral("unbekanntes Ziel \"%1\"; möglich sind: %2").arg(key, keyList()));
        if (seen.contains(key))
            return fault(QStringLiteral("%1 steht zweimal da").arg(key), {key});
        seen << key;

        if (key == u"beginn" || key == u"ende") {
            const bool start = key == u"beginn";
            // The trigger form is tried first, and only a text that doesn't have it is read as a
            // week. A trigger with a bad threshold must return here, or the user would be told
            // about a wrong week instead.
            if (auto trigger = readTrigger(value)) {
                if (const QString* reason = std::get_if<QString>(&*trigger))
                    return fault(*reason, {key});
                if (start) {
                    measure.start.trigger = std::get<TMeasureTrigger>(*trigger);
                } else {
                    measure.end.kind = TMeasureEnd::Kind::Trigger;
                    measure.end.trigger = std::get<TMeasureTrigger>(*trigger);
                }
            } else {
                auto week = readWeek(key, value);
                if (const QString* reason = std::get_if<QString>(&week))
                    return fault(*reason + QStringLiteral("; erlaubt sind eine Woche ab 1 oder "
                                                          "ein Auslöser wie inzidenz>200"),
                                 {key});
                if (start) {
                    measure.start.week = std::get<std::int32_t>(week);
                } else {
                    measure.end.kind = TMeasureEnd::Kind::Week;
                    measure.end.week = std::get<std::int32_t>(week);
                }
            }
            (start ? hasStart : hasEnd) = true;
        } else if (key == u"dauer") {
            auto weeks = readWeek(key, value);
            if (const QString* reason = std::get_if<QString>(&weeks))
                return fault(*reason, {key});
            // "dauer" and "ende" both write measure.end, so the later one would win if both were
            // given. That is why the check after the loop goes by the keys seen and not by the
            // measure.
            measure.end.kind = TMeasureEnd::Kind::Duration;
            measure.end.weeks = std::get<std::int32_t>(weeks);
            hasEnd = true;
        } else if (key == u"rate") {
            auto setting = readSetting(key, value, false, MaxMeasureRate, MaxRateFactor);
            if (const QString* reason = std::get_if<QString>(&setting))
                return fault(*reason, {key});
            measure.rate = std::get<TMeasureSetting>(setting);
        } else if (key == u"impfungen") {
            auto setting =
                readSetting(key, value, true, static_cast<double>(Int32Max), MaxVaccinationFactor);
            if (const QString* reason = std::get_if<QString>(&setting))
                return fault(*reason, {key});
            measure.vaccinations = std::get<TMeasureSetting>(setting);
        } else {
            if (value != u"ja" && value != u"nein")
                return fault(
                    QStringLiteral("wiederholen ist ja oder nein, nicht \"%1\"").arg(value), {key});
            measure.rearm = value == u"ja";
        }
    }
    if (!hasStart)
        return fault(
            QStringLiteral("es fehlt beginn=WOCHE oder ein Auslöser wie beginn=inzidenz>200"),
            {QStringLiteral("beginn")});
    if (seen.contains(QStringLiteral("dauer")) && seen.contains(QStringLiteral("ende")))
        return fault(QStringLiteral("dauer und ende schließen einander aus"),
                     {QStringLiteral("dauer"), QStringLiteral("ende")});
    if (!measure.rate && !measure.vaccinations)
        return fault(QStringLiteral("sie setzt nichts: es fehlt rate=... oder impfungen=..."),
                     {QStringLiteral("rate"), QStringLiteral("impfungen")});
    // The weeks can be compared only when the start is a fixed week; with a trigger it isn't known
    // before the run. An end equal to the start is accepted: "beginn=10;ende=10" passes,
    // "beginn=10;ende=9" doesn't.
    if (!measure.start.trigger && measure.end.kind == TMeasureEnd::Kind::Week &&
        measure.end.week < measure.start.week)
        return fault(QStringLiteral("das Ende (Woche %1) liegt vor dem Beginn (Woche %2)")
                         .arg(measure.end.week)
                         .arg(measure.start.week),
                     {QStringLiteral("beginn"), QStringLiteral("ende")});
    // Only "ja" is refused without a trigger; "wiederholen=nein" is fine beside a fixed week.
    if (measure.rearm && !measure.start.trigger)
        return fault(QStringLiteral("wiederholen=ja geht nur mit einem Auslöser als Beginn"),
                     {QStringLiteral("wiederholen"), QStringLiteral("beginn")});
    (void)hasEnd;
    return measure;
}

QString refused(const QString& text, const QString& reason)
{
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2" typed in the measure's text would itself be replaced by the reason.
    return QStringLiteral("Ungültige Maßnahme \"%1\": %2.").arg(plainDisplayText(text), reason);
}

} // namespace

std::variant<TMeasure, QString> parseMeasure(const QString& text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Die Maßnahme ist leer (Form: beginn=10;dauer=6;rate=*0,5).");
    auto read = readPairs(text);
    if (const MeasureFault* wrong = std::get_if<MeasureFault>(&read))
        return refused(text, plainDisplayText(wrong->reason));
    return std::get<TMeasure>(read);
}

// Applies the same rules as parseMeasure but keeps the keys concerned and doesn't quote the text.
// Blank text has no message of its own here: it comes back as the missing "beginn". The full stop
// is added because the reasons are written without one, to fit into the sentence refused() builds.
std::optional<MeasureFault> measureFault(const QString& text)
{
    auto read = readPairs(text);
    if (MeasureFault* wrong = std::get_if<MeasureFault>(&read)) {
        wrong->reason = plainDisplayText(wrong->reason) + u'.';
        return std::move(*wrong);
    }
    return std::nullopt;
}

std::optional<QString> checkMeasure(const TMeasure& measure)
{
    // A measure is sound when its text reads back as the same measure:
    // the one set of rules, whoever built it.
    const QString text = measureText(measure);
    auto read = parseMeasure(text);
    if (const QString* message = std::get_if<QString>(&read))
        return *message;
    // Text that parses isn't enough: if writing the measure out changed a value, the measure read
    // back would differ from the one given, so it is refused.
    if (!(std::get<TMeasure>(read) == measure))
        return refused(text, QStringLiteral("sie ist nicht genau darstellbar"));
    return std::nullopt;
}

std::optional<QString> checkMeasureCount(qsizetype count)
{
    if (count <= MaxMeasures)
        return std::nullopt;
    return QStringLiteral("Zu viele Maßnahmen: höchstens %1.").arg(MaxMeasures);
}

std::variant<TMeasureList, QString> parseMeasureFile(const QByteArray& bytes,
                                                     const QString& shownName)
{
    const QString file = quotedFileName(shownName);
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on assignment to the QString, so hasError() has to be asked
    // afterwards. Zero bytes are valid UTF-8 and need their own check.
    QString text = decoder(bytes);
    if (decoder.hasError() || bytes.contains('\0'))
        return QStringLiteral("Die Datei %1 ist keine Textdatei (UTF-8) mit Maßnahmen.").arg(file);
    // A byte order mark left in front would become part of the first column name and make it
    // unknown.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    TMeasureList measures;
    QStringList header;
    const QStringList lines = text.split(u'\n');
    // Skipped lines are counted too, so n + 1 is the line number an editor shows. The first line
    // that is neither blank nor a "#" comment becomes the header, and an empty header list means
    // it hasn't come yet.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const QString where = QStringLiteral("Die Datei %1, Zeile %2: ").arg(file).arg(n + 1);
        // Empty cells are kept here, unlike in readPairs, because a cell finds its column by
        // position.
        QStringList cells = line.split(u';');
        for (QString& cell : cells)
            cell = cell.trimmed();
        if (header.isEmpty()) {
            for (const QString& name : cells) {
                if (!std::any_of(Keys.begin(), Keys.end(),
                                 [&](const char* k) { return name == QLatin1String(k); }))
                    return where + QStringLiteral("unbekannte Spalte \"%1\"; möglich sind: %2.")
                                       .arg(plainDisplayText(name), keyList());
                if (header.contains(name))
                    return where + QStringLiteral("die Spalte %1 steht zweimal da.").arg(name);
                header << name;
            }
            continue;
        }
        // A row may be shorter than the header, and its missing cells then count as unset. A
        // trailing ";" adds an empty cell, so under three columns "10;6;*0,5;" has four and is
        // refused.
        if (cells.size() > header.size())
            return where + QStringLiteral("mehr Zellen (%1) als Spalten (%2).")
                               .arg(cells.size())
                               .arg(header.size());
        // Rebuilds the row as a measure's text, leaving out empty cells: under "beginn;dauer;rate"
        // the row "10;;*0,5" becomes "beginn=10;rate=*0,5".
        QStringList pairs;
        for (qsizetype c = 0; c < cells.size(); ++c)
            if (!cells[c].isEmpty())
                pairs << header[c] + u'=' + cells[c];
        auto measure = parseMeasure(pairs.join(u';'));
        if (const QString* message = std::get_if<QString>(&measure))
            return where + *message;
        measures.push_back(std::get<TMeasure>(measure));
        // Checked after each row, so the message names the line of the first measure over the
        // limit and reading stops there.
        if (auto tooMany = checkMeasureCount(static_cast<qsizetype>(measures.size())))
            return where + *tooMany;
    }
    if (measures.empty())
        return QStringLiteral("Die Datei %1 enthält keine Maßnahme: eine Kopfzeile wie "
                              "beginn;dauer;rate und darunter eine Maßnahme je Zeile.")
            .arg(file);
    return measures;
}

std::variant<TMeasureList, QString> readMeasureFile(const QString& path)
{
    const OutsideFileRead read = readOutsideFile(path, MaxMeasureFileBytes);
    if (!read.ok())
        return read.error;
    return parseMeasureFile(read.bytes, path);
}

QString measureFieldName(MeasureField field)
{
    return QLatin1String(FieldNames[static_cast<std::size_t>(field)]);
}

std::optional<MeasureField> measureFieldByName(const QString& name)
{
    for (std::size_t i = 0; i < FieldNames.size(); ++i)
        if (name == QLatin1String(FieldNames[i]))
            return static_cast<MeasureField>(i);
    return std::nullopt;
}

std::optional<MeasureValueName> measureValueByName(const QString& name)
{
    // Measures count from 1 in names and from 0 in the code: "massnahme3.beginn" gives index 2.
    // The pattern allows 1 to 999 without leading zeros, so toInt() can't fail. Whether such a
    // measure exists is left to measureWithField.
    static const QRegularExpression pattern(QStringLiteral("^massnahme([1-9]\\d{0,2})\\.(\\w+)$"));
    const QRegularExpressionMatch match = pattern.match(name.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const auto field = measureFieldByName(match.captured(2));
    if (!field)
        return std::nullopt;
    return MeasureValueName{match.captured(1).toInt() - 1, *field};
}

QString measureValueName(int measure, MeasureField field)
{
    return QStringLiteral("massnahme%1.%2").arg(measure + 1).arg(measureFieldName(field));
}

// On success the pointer leads into the caller's own measures, so it holds only as long as they
// stay in place. `named` is used only to head the messages.
std::variant<const TMeasure*, QString> measureWithField(const QString& named,
                                                        std::span<const TMeasure> measures,
                                                        int measure, MeasureField field)
{
    if (measure < 0 || static_cast<std::size_t>(measure) >= measures.size())
        return measures.empty()
                   ? QStringLiteral("%1: Es gibt keine Maßnahmen (--massnahme, --massnahmen).")
                         .arg(named)
                   : QStringLiteral("%1: Es gibt nur %2 Maßnahmen.")
                         .arg(named)
                         .arg(measures.size());
    const TMeasure& found = measures[static_cast<std::size_t>(measure)];
    if (auto missing = checkVariedField(found, field))
        return QStringLiteral("%1: %2").arg(named, *missing);
    return &found;
}

bool measureFieldIsWhole(const TMeasure& measure, MeasureField field)
{
    switch (field) {
    case MeasureField::Beginn:
    case MeasureField::Dauer:
    case MeasureField::Ende:
        return true;
    case MeasureField::Impfungen:
        // A plain count of vaccinations must be whole, but a factor may have decimals, so the
        // answer depends on the measure and not on the field alone.
        return measure.vaccinations && !measure.vaccinations->factor;
    default:
        return false;
    }
}

std::optional<QString> checkVariedField(const TMeasure& measure, MeasureField field)
{
    // A field counts only in the form the measure uses. With a trigger as its start a measure has
    // "schwelle" but no "beginn", and with a fixed week it is the other way round; likewise
    // "dauer" and "ende" depend on the kind of end.
    bool has = false;
    switch (field) {
    case MeasureField::Beginn:
        has = !measure.start.trigger;
        break;
    case MeasureField::Dauer:
        has = measure.end.kind == TMeasureEnd::Kind::Duration;
        break;
    case MeasureField::Ende:
        has = measure.end.kind == TMeasureEnd::Kind::Week;
        break;
    case MeasureField::Rate:
        has = measure.rate.has_value();
        break;
    case MeasureField::Impfungen:
        has = measure.vaccinations.has_value();
        break;
    case MeasureField::Schwelle:
        has = measure.start.trigger.has_value();
        break;
    }
    if (has)
        return std::nullopt;
    return QStringLiteral("Die Maßnahme \"%1\" hat keinen Wert %2 zum Variieren.")
        .arg(measureText(measure), measureFieldName(field));
}

// Replaces only the number and leaves the form alone: a rate given as a factor stays one, and the
// kind of end doesn't change. Call it only for a field checkVariedField accepts, because rate,
// vaccinations and trigger are dereferenced unchecked. The new value isn't judged here;
// checkMeasure does that.
void setMeasureField(TMeasure& measure, MeasureField field, double value)
{
    // A week beyond the 32-bit range becomes one the check refuses.
    const auto week = [value] {
        // Converting a double outside the 32-bit range would be undefined, so the range is tested
        // before the cast. Decimals are cut off: 7.9 becomes 7. Anything below 0 becomes -1, while
        // 0.5, 3e9 and NaN become 0; readWeek refuses both, with a separate message for negative
        // weeks.
        return value >= 1 && value <= static_cast<double>(Int32Max)
                   ? static_cast<std::int32_t>(value)
                   : std::int32_t{value < 0 ? -1 : 0};
    };
    switch (field) {
    case MeasureField::Beginn:
        measure.start.week = week();
        break;
    case MeasureField::Dauer:
        measure.end.weeks = week();
        break;
    case MeasureField::Ende:
        measure.end.week = week();
        break;
    case MeasureField::Rate:
        measure.rate->amount = value;
        break;
    case MeasureField::Impfungen:
        measure.vaccinations->amount = value;
        break;
    case MeasureField::Schwelle:
        measure.start.trigger->threshold = value;
        break;
    }
}

} // namespace vadaru
