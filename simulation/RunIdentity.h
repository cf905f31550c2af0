// What fixes a run: its six inputs, the order of vaccination and the
// generator's state at its start (the Kennung). From these the run can be
// repeated exactly; the pictures carry them as text chunks, and the table
// window shows them with the command line that repeats the run.
#pragma once

#include "simulation/Kennung.h"
#include "simulation/Regeln.h"
#include "simulation/SimulationRun.h"
#include "simulation/UniformOrder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace vadaru {

struct TRunIdentity {
    TSimulationInputs inputs;
    Impfreihenfolge order = Impfreihenfolge::Standard;
    Regeln rules = Regeln::Standard;
    TGeneratorState start{};
    QDateTime started; // when the run began; not part of what repeats it
};

// "standard" or "gleichmaessig", as the command line writes the order.
QString impfreihenfolgeName(Impfreihenfolge order);
std::optional<Impfreihenfolge> impfreihenfolgeFromName(const QString& name);
// "standard" or "epidemiologisch", as the command line writes the rules.
QString regelnName(Regeln rules);
std::optional<Regeln> regelnFromName(const QString& name);

QString kennungOf(const TRunIdentity& run);

// The arguments of `vadaru` that repeat the run: --headless, the six
// inputs (the rate in the fewest digits that read back exactly), the order,
// the rules where they are not the standard ones, and the Kennung.
QStringList repeatArguments(const TRunIdentity& run);
// The same as one line, starting with "vadaru", quoted for a shell.
QString repeatCommand(const TRunIdentity& run);
// The command of a run that was stopped after some weeks: the vaccination
// ramp depends on the weeks asked for, so it asks for all of them and ends
// where the run was stopped.
QString repeatCommand(const TRunIdentity& run, std::optional<std::int32_t> stoppedAfterWeeks);
// Words joined into a command line, each quoted where a shell needs it.
QString shellCommand(const QStringList& words);
// "--massnahme TEXT" for each measure of a schedule; none without one.
QStringList measureArguments(const TMeasureList& measures);

// The schedule as lines "\n  1. ab Woche 10, ..." under "Maßnahmen:"; empty
// without measures.
QString measureLines(const TMeasureList& measures);

// The inputs as the German lines "Infizierte zu Beginn: 2414000", one an
// input, and a line "Regeln: epidemiologisch" where the rules are not the
// standard ones.
QString inputLines(const TRunIdentity& run);

// The text chunks of a picture of the run: "Software" (version and source
// revision), "Comment" (the command that repeats the run), "Kennung",
// "Impfreihenfolge", "Regeln" (only where not the standard ones), "Eingaben"
// (inputLines), with a schedule "Massnahmen" (one measure's text a line), and
// "Creation Time".
QList<std::pair<QString, QString>> runPngTexts(const TRunIdentity& run);
// The repeating arguments as a picture's text chunks hold them, without
// the program's name; or the German reason why the picture holds none.
struct TRepeatRead {
    std::optional<QStringList> arguments;
    QString error;
};
TRepeatRead repeatArgumentsFromPngTexts(const QList<std::pair<QString, QString>>& texts,
                                        const QString& shownName);

} // namespace vadaru
