// Measures as users write them: one measure as a short text (the command
// line's --massnahme, a cell of the Python list, a line of the repeating
// command), a whole schedule as a small CSV file (--massnahmen), and the
// German messages for what cannot be a measure. Every front end reads
// measures through here, so all of them accept and refuse the same ones.
//
// One measure is "SCHLÜSSEL=WERT" pairs separated by ";":
//   beginn=10                 from week 10 on
//   beginn=inzidenz>200       from the week after the first week whose
//                             7-day incidence was above 200 (also "<", and
//                             neuinfektionen instead of inzidenz)
//   dauer=6  or  ende=16  or  ende=inzidenz<50    (none: to the end of the run)
//   rate=2,1  or  rate=*0,5   the reproduction rate as a value or a factor
//   impfungen=0  or  impfungen=*2   the weekly vaccinations (0 pauses them)
//   wiederholen=ja            a trigger measure may start again once ended
// The file holds a header line naming these keys in any order, separated
// by ";", and one measure a line; blank lines and lines starting with "#"
// are skipped.
#pragma once

#include "simulation/MeasureWords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>
#include <variant>

namespace vadaru {

// The most measures a schedule holds, and the largest schedule file.
inline constexpr int MaxMeasures = 100;
inline constexpr qint64 MaxMeasureFileBytes = 64 * 1024;

// Reads one measure; the German message names the text and what is wrong.
std::variant<TMeasure, QString> parseMeasure(const QString& text);

// What is wrong with one measure's text without the measure's own text (the
// sentence parseMeasure's message ends in), and the keys it concerns: the key whose value
// is wrong, the keys at odds with each other, or those of which one is
// missing. Nothing when the text is a measure. For a table of measures that
// marks the cells a fault lies in.
struct MeasureFault {
    QString reason;
    QStringList keys;
};
std::optional<MeasureFault> measureFault(const QString& text);

// What is wrong with a measure built elsewhere (a dialog, a sweep's value),
// in German, or nothing.
std::optional<QString> checkMeasure(const TMeasure& measure);

// A schedule file's bytes (read with readOutsideFile); `shownName` is the
// file as the messages quote it.
std::variant<TMeasureList, QString> parseMeasureFile(const QByteArray& bytes,
                                                     const QString& shownName);
// Reads and parses the schedule file at `path`.
std::variant<TMeasureList, QString> readMeasureFile(const QString& path);

// Whether one more measure fits a schedule of `count`; the message when not.
std::optional<QString> checkMeasureCount(qsizetype count);

// The values of a measure a sweep can vary ("beginn", "dauer", "ende",
// "rate", "impfungen", "schwelle"), named "massnahme2.rate" for the second
// measure of the schedule.
enum class MeasureField { Beginn, Dauer, Ende, Rate, Impfungen, Schwelle };
QString measureFieldName(MeasureField field);
std::optional<MeasureField> measureFieldByName(const QString& name);
// Whether the field takes whole numbers only (weeks, a count of
// vaccinations); the German message when the measure has no such value to
// vary (a start that is a trigger has no week).
// A measure's value by its name "massnahme2.rate": the measure (from 0) and
// the field; nothing for any other name.
struct MeasureValueName {
    int measure = 0;
    MeasureField field = MeasureField::Rate;
};
std::optional<MeasureValueName> measureValueByName(const QString& name);
// "massnahme2.rate" for the measure 1 (from 0) and the rate.
QString measureValueName(int measure, MeasureField field);
// The schedule's measure `measure` (from 0) that a value named `named`
// ("--variiere massnahme2.rate", as the messages begin) stands for, when
// it has that field; else the German message: no measures, too few, or no
// such value.
std::variant<const TMeasure*, QString> measureWithField(const QString& named,
                                                        std::span<const TMeasure> measures,
                                                        int measure, MeasureField field);
bool measureFieldIsWhole(const TMeasure& measure, MeasureField field);
std::optional<QString> checkVariedField(const TMeasure& measure, MeasureField field);
// Sets the field; the measure must then pass checkMeasure.
void setMeasureField(TMeasure& measure, MeasureField field, double value);

} // namespace vadaru
