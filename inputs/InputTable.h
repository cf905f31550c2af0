// Every input of a run and every option of the command line, declared once.
// The headless run, the sweep, vadaru-mpi, the main window's fields, the
// generated --help and the Python module all read these tables, so each of
// them accepts and refuses the same values with the same German message.
// An input is one field of TSimulationInputs; an option is a word of the
// command line, with the modes that take it. Adding an option means adding a
// row to the option table (and reading its value where it is used).
#pragma once

#include "simulation/SimulationRun.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace vadaru {

enum class InputKind {
    Whole, // a whole number in [lowest, highest]
    Real   // a finite real up to realHighest
};

// A value as an input holds it: whole inputs an integer, the rate a double.
using InputValue = std::variant<std::int64_t, double>;

struct InputSpec {
    const char* name;    // on the command line without "--", and in --variiere
    const char* caption; // the German caption, as in the main window
    const char* help;    // the German help line of the option
    InputKind kind;
    std::int64_t lowest; // whole inputs
    std::int64_t highest;
    double realHighest; // real inputs; they have no lower bound
    InputValue (*get)(const TSimulationInputs&);
    void (*set)(TSimulationInputs&, InputValue);
    const char* unit; // the German unit of the value, for the windows' help
    // The main window's field: its object name, which is also its key in the
    // INI file. The field starts with the default (TSimulationInputs).
    const char* field;
    // The lowest whole number the field hands on to the run: `lowest`, but
    // a negative week count (only a stored value brings one into the field)
    // goes on to the run, which refuses it after heading its table.
    std::int64_t fieldLowest;
    // The values that make sense in the model, for the windows' help: the
    // field takes the whole range of its type, but a negative count or more
    // persons than the population simulate nothing more. "%1" stands for
    // the population.
    const char* sensible;
};

// The six inputs in the order of TSimulationInputs.
std::span<const InputSpec> inputSpecs();
// The six inputs in the order the main window creates its fields, which is
// the order of their keys in the INI file.
std::span<const InputSpec* const> windowInputs();
// By name, with or without the leading "--"; nothing for an unknown name.
const InputSpec* findInput(QStringView name);

// What the input takes, as the messages say it: "ganze Zahlen von 0 bis
// 2.147.483.647", "Zahlen bis höchstens 100"; acceptedText adds how the
// command line writes a real (", mit Punkt oder Komma").
QString rangeText(const InputSpec& input);
// The values that make sense, as the windows' help says them: "0 bis
// 82.011.136", "0 oder mehr".
QString sensibleRangeText(const InputSpec& input);
QString acceptedText(const InputSpec& input);
// The message for a value the input refuses: names the option, the value
// as given and what the input takes.
QString invalidValueMessage(const InputSpec& input, const QString& given);
// The default value as --help shows it ("2414000", "3,5").
QString defaultText(const InputSpec& input);

// Reads a value as written on the command line: blanks around it allowed,
// an optional sign, digits, for a real input "." or "," before decimals; no
// exponent, no group separators. The value, or the German message.
std::variant<InputValue, QString> readInput(const InputSpec& input, const QString& text);
std::variant<InputValue, QString> readInput(QStringView name, const QString& text);
// Checks a value given as a number (the Python module, the window): a whole
// input takes only an integral value in its range. The value as the input
// holds it, or the German message.
std::variant<InputValue, QString> checkInput(const InputSpec& input, InputValue value);
std::variant<InputValue, QString> checkInput(QStringView name, InputValue value);
// Whether the value lies in the input's range (the value's type aside).
bool inRange(const InputSpec& input, double value);

// The text forms the command line reads: "[+-]digits[(.|,)digits]", blanks
// around it allowed. A whole number in [lowest, highest], or nothing.
std::optional<std::int64_t> parseWholeNumber(const QString& text, std::int64_t lowest,
                                             std::int64_t highest);
// A seed: a whole number from 0 to 2^64 - 1 ("-1" is refused, not wrapped).
std::optional<std::uint64_t> parseSeed(const QString& text);
// A real in that form; finite by construction.
std::optional<double> parseRealNumber(const QString& text);
// A decimal number as its digits and its count of decimals ("-3,25" is
// -325 and 2); nothing when it has more than 17 digits or 9 decimals.
struct Decimal {
    std::int64_t digits = 0;
    int decimals = 0;
};
std::optional<Decimal> parseDecimal(const QString& text);

// The modes that read a command line.
enum class Mode : unsigned {
    Single = 1, // vadaru --headless, one run
    Sweep = 2,  // vadaru --headless with --variiere and the like
    Mpi = 4,    // vadaru-mpi, always a sweep
    Fit = 8     // vadaru --headless --anpassen: fitting inputs to data
};
constexpr unsigned modeBits(Mode mode)
{
    return static_cast<unsigned>(mode);
}
inline constexpr unsigned SweepModes = modeBits(Mode::Sweep) | modeBits(Mode::Mpi);
inline constexpr unsigned AllModes = modeBits(Mode::Single) | SweepModes | modeBits(Mode::Fit);

// What follows an option on the command line.
enum class OptionValue {
    None,         // a switch
    Input,        // an input's number (the input of the same name)
    Seed,         // parseSeed
    Count,        // a whole number in [lowest, highest]
    File,         // a file or folder name, checked where it is written
    Range,        // NAME=VON:BIS:SCHRITT
    Measure,      // one of the overview's measures
    Kennung,      // a run's identity (Kennung.h)
    Order,        // a vaccination order: standard or gleichmaessig
    Rules,        // the rules (Regeln.h): standard or epidemiologisch
    Schedule,     // one measure (MeasureText.h), repeatable
    ScheduleFile, // a file of measures
    Free,         // NAME=VON:BIS[:START], an input set free for a fit
    Loss,         // the loss a fit scores with
    Weeks,        // VON:BIS, weeks of the data
    Experiment,   // an experiment file (sweep/Experiment.h), read as its options
};

struct OptionSpec {
    const char* name;     // "--csv"
    const char* argument; // "DATEI" in the help; empty for a switch
    // German help line, "\n" starting a continuation line; none for the
    // inputs (the input table has theirs) and for options --help leaves out.
    const char* help;
    OptionValue value;
    unsigned modes = AllModes; // Mode bits that take the option
    std::int64_t lowest = 0;   // OptionValue::Count
    std::int64_t highest = 0;
    const char* refusedText = ""; // said where a mode refuses the option
    bool draws = false;           // writes a picture: needs a GUI application
    // A key of the experiment file (without "--"): what defines a sweep,
    // not where its results go.
    bool inExperiment = false;
    // Names a file the run reads (its data, the picture it repeats): no
    // output of the run may replace it. Schedule and experiment files are
    // read by their kinds.
    bool readsFile = false;

    bool takes(Mode mode) const { return (modes & modeBits(mode)) != 0; }
    bool reads() const
    {
        return readsFile || value == OptionValue::ScheduleFile || value == OptionValue::Experiment;
    }
    bool sweepOnly() const { return !takes(Mode::Single); }
};

// Every option, inputs included, in the order --help lists them.
std::span<const OptionSpec> optionSpecs();
const OptionSpec* findOption(QStringView name);

// The message for a value an option refuses: "Ungültiger Wert für --seed:
// "-1" (erlaubt: ganze Zahlen von 0 bis ...)."
QString invalidOptionValue(const OptionSpec& option, const QString& given);
QString acceptedText(const OptionSpec& option);

// The option lines of --help: "  --csv DATEI             ...", for the
// options that `mode` takes, either those a single run takes too or only
// those of a sweep.
QString optionHelpLines(Mode mode, bool sweepOnly);

} // namespace vadaru
