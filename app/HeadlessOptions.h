// The command line of `vadaru --headless` read into plain data, apart from
// the run so that every option can be checked (and fuzzed) before anything
// is computed or written.
#pragma once

#include "SimulationRun.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

namespace vadaru {

struct HeadlessOptions {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    TSimulationInputs inputs;
    bool quiet = false;
    std::optional<std::uint64_t> seed;
    std::optional<QString> csvFile;
    std::optional<QString> htmlFile;
    std::optional<QString> pngFile;   // as given; the written name ends in ".png"
    std::optional<QString> mapFile;   // the map of the last week
    std::optional<QString> mapFolder; // the map of every week
};

// The options, or the German message for the first one that cannot be used:
// an unknown option, a missing value, a number that does not read or lies
// outside its range (the message names the range).
std::variant<HeadlessOptions, QString> parseHeadlessOptions(const QStringList& arguments);

// A whole number in [lowest, highest] written in decimal, blanks around it
// allowed; nothing for anything else.
std::optional<std::int64_t> parseWholeNumber(const QString& text, std::int64_t lowest,
                                             std::int64_t highest);
std::optional<std::uint64_t> parseSeed(const QString& text);
// A finite real with "." or "," as the decimal separator, whatever the locale.
std::optional<double> parseRealNumber(const QString& text);

} // namespace vadaru
