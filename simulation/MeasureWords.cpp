/*
 * Writes one measure in two forms, both built in the order start, end, then effects. measureText
 * joins key=value parts with semicolons for a machine to read back, so its keys, signs and number
 * format are fixed; measureDescription builds a German phrase for people from the same fields.
 * They share realText, which the German form only gives a decimal comma.
 */
#include "simulation/MeasureWords.h"

#include <QLocale>
#include <QStringList>

namespace vadaru {

namespace {

// The fewest digits that read back as the same double, without an exponent and with a point
// whatever the locale: 0.5 gives "0.5".
QString realText(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// Only the point changes and no thousands separators appear: 1234.5 becomes "1234,5".
QString germanReal(double value)
{
    return realText(value).replace(u'.', u',');
}

// The comparison sign follows the signal's name directly, so a start reads "beginn=inzidenz>50".
QString triggerText(const TMeasureTrigger& trigger)
{
    return QStringLiteral("%1%2%3").arg(
        trigger.signal == MeasureSignal::Incidence ? QStringLiteral("inzidenz")
                                                   : QStringLiteral("neuinfektionen"),
        trigger.above ? QStringLiteral(">") : QStringLiteral("<"), realText(trigger.threshold));
}

QString triggerWords(const TMeasureTrigger& trigger)
{
    return QStringLiteral("%1 %2 %3")
        .arg(trigger.signal == MeasureSignal::Incidence ? QStringLiteral("Inzidenz")
                                                        : QStringLiteral("Neuinfektionen"),
             trigger.above ? QStringLiteral("über") : QStringLiteral("unter"),
             germanReal(trigger.threshold));
}

} // namespace

QString measureText(const TMeasure& m)
{
    QStringList parts;
    parts << QStringLiteral("beginn=") +
                 (m.start.trigger ? triggerText(*m.start.trigger) : QString::number(m.start.week));
    // An open end writes no key at all. A week and a trigger share "ende=" and are told apart by
    // the value, a bare number or a signal with its comparison.
    switch (m.end.kind) {
    case TMeasureEnd::Kind::None:
        break;
    case TMeasureEnd::Kind::Duration:
        parts << QStringLiteral("dauer=%1").arg(m.end.weeks);
        break;
    case TMeasureEnd::Kind::Week:
        parts << QStringLiteral("ende=%1").arg(m.end.week);
        break;
    case TMeasureEnd::Kind::Trigger:
        parts << QStringLiteral("ende=") + triggerText(m.end.trigger);
        break;
    }
    // The star separates multiplying from setting: "*0.5" halves the value, "0.5" replaces it.
    const auto setting = [](const TMeasureSetting& s) {
        return (s.factor ? QStringLiteral("*") : QString()) + realText(s.amount);
    };
    if (m.rate)
        parts << QStringLiteral("rate=") + setting(*m.rate);
    if (m.vaccinations)
        parts << QStringLiteral("impfungen=") + setting(*m.vaccinations);
    if (m.rearm)
        parts << QStringLiteral("wiederholen=ja");
    return parts.join(u';');
}

QString measureDescription(const TMeasure& m)
{
    // "nach" because a trigger met in one week starts the measure in the following one, as
    // MeasureSchedule does.
    QString when =
        m.start.trigger
            ? QStringLiteral("nach der ersten Woche mit %1").arg(triggerWords(*m.start.trigger))
            : QStringLiteral("ab Woche %1").arg(m.start.week);
    switch (m.end.kind) {
    case TMeasureEnd::Kind::None:
        break;
    case TMeasureEnd::Kind::Duration:
        when += m.end.weeks == 1 ? QStringLiteral(", 1 Woche")
                                 : QStringLiteral(", %1 Wochen").arg(m.end.weeks);
        break;
    case TMeasureEnd::Kind::Week:
        when += QStringLiteral(", bis Woche %1").arg(m.end.week);
        break;
    case TMeasureEnd::Kind::Trigger:
        // The week that meets the end trigger still belongs to the measure.
        when += QStringLiteral(", bis zur ersten Woche mit %1").arg(triggerWords(m.end.trigger));
        break;
    }
    if (m.rearm)
        when += QStringLiteral(", wiederholbar");
    QStringList effects;
    // A factor shows as "Reproduktionsrate × 0,5", a set value as "Reproduktionsrate 0,5".
    const auto effect = [](const QString& what, const TMeasureSetting& s) {
        return s.factor ? QStringLiteral("%1 × %2").arg(what, germanReal(s.amount))
                        : QStringLiteral("%1 %2").arg(what, germanReal(s.amount));
    };
    if (m.rate)
        effects << effect(QStringLiteral("Reproduktionsrate"), *m.rate);
    if (m.vaccinations)
        effects << effect(QStringLiteral("Impfungen/Woche"), *m.vaccinations);
    return when + QStringLiteral(": ") + effects.join(QStringLiteral(", "));
}

} // namespace vadaru
