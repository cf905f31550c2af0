// The command lines of `vadaru --headless` (one run or a sweep) and of
// vadaru-mpi, read into plain data by one parser over the option table
// (InputTable.h), apart from the runs so that every option can be checked
// (and fuzzed) before anything is computed or written.
#pragma once

#include "fit/Fit.h"
#include "inputs/InputTable.h"
#include "simulation/Kennung.h"
#include "simulation/SimulationRun.h"
#include "sweep/Sweep.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

namespace vadaru {

struct CommandLine {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    TSimulationInputs inputs;
    bool quiet = false;
    std::optional<std::uint64_t> seed;
    // The generator's state at the start, instead of a seed (a run repeated).
    std::optional<TGeneratorState> kennung;
    Impfreihenfolge order = Impfreihenfolge::Standard;
    Regeln rules = Regeln::Standard;
    // A picture whose run is to be repeated; resolved by readRepeatPicture.
    std::optional<QString> repeatFile;
    std::optional<QString> csvFile;
    std::optional<QString> htmlFile;
    std::optional<QString> pngFile;   // as given; the written name ends in ".png"
    std::optional<QString> mapFile;   // the map of the last week
    std::optional<QString> mapFolder; // the map of every week
    // --abbrechen-nach: the run ends after this many weeks, as one stopped
    // in the window does; its ramp stays that of all its weeks.
    std::optional<std::int32_t> stopAfterWeeks;
    // A sweep's own options; the plan's fixed inputs, seed, quiet and CSV
    // file are those above.
    SweepPlan sweep;
    // A fit's own options; its fixed inputs, seed, order, quiet, CSV and
    // PNG file are those above. The series is read by readFitData.
    FitPlan fit;
    std::optional<QString> fitDataFile; // --anpassen: the observed series
    // The files the run reads (--wiederhole, --massnahmen, --reihe,
    // --anpassen): no output may replace one.
    std::vector<NamedOutput> readFiles;
    int gridSize = GridSize;
};

// The mode `vadaru --headless` runs in: a fit with --anpassen, a sweep when
// an option only a sweep takes is there.
Mode headlessMode(const QStringList& arguments);

// Reads the arguments (without the program name) for a mode. --help and
// --version end the reading. The German message for the first argument
// that cannot be used: an unknown option, one the mode does not take, a
// missing value, a value the option refuses (the message names the range),
// a bad test grid size.
std::variant<CommandLine, QString> parseCommandLine(const QStringList& arguments, Mode mode);

// Why a seed and a Kennung cannot both be given: the Kennung already fixes
// the generator.
QString seedAndKennungMessage();

// Takes the inputs, the order, the rules and the Kennung from the picture named by
// --wiederhole, which must come with none of them. The German message when
// the picture cannot be read or holds no run of ours.
std::optional<QString> readRepeatPicture(CommandLine& line);

// A single run's options (Mode::Single).
std::variant<CommandLine, QString> parseHeadlessOptions(const QStringList& arguments);

// Whether one of the arguments asks for a picture, which needs a GUI
// application (offscreen) rather than the core one.
bool drawsPictures(const QStringList& arguments);

// The field of `line` a file option (--csv, --karte, ...) fills; nothing for
// a name that is no file option.
std::optional<QString>* fileOptionTarget(CommandLine& line, QStringView name);

// The grid size the tests ask for through VADARU_TEST_GRID_SIZE (16 to
// 9056), the program's grid without it, or the German message. Not an
// option: the program's results are those of its one grid.
std::variant<int, QString> testGridSize();

// The help texts, generated from the option table.
QString headlessHelpText();
QString mpiHelpText();

} // namespace vadaru
