// The experiment file: a sweep written down as plain text a person can read
// and edit, one "schluessel = wert" line per setting, the keys the option
// names without "--" (the option table marks which: OptionSpec::inExperiment),
// "#" starting a comment line:
//
//   # Vadaru-Reihe
//   infizierte = 2000
//   variiere = impfungen=200000:1200000:100000
//   variiere = reproduktionsrate=2,5;3;3,5
//   hyperwuerfel = 20
//   laeufe = 3
//   seed = 7
//
// `vadaru --headless --reihe DATEI`, vadaru-mpi and vadaru.sweep(datei=...)
// read it as the options it names (app/CommandLine: each line's value is
// checked as the option's, a refusal names the line), so the file and the
// equivalent command line give the same plan and the same rows. Reading a
// plan back from a file is parseSweepOptions({"--reihe", path})
// (app/SweepCommand.h); writing one is experimentFileText/saveExperimentFile.
#pragma once

#include "sweep/Sweep.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace vadaru {

// A file larger than this is refused before it is read.
inline constexpr qint64 MaxExperimentFileBytes = 256 * 1024;
// A line longer than this (in characters) is refused.
inline constexpr qsizetype MaxExperimentLine = 4096;

// The keys a file may hold, in the order of the option table.
QStringList experimentKeys();

// One setting of the file: its line (from 1), the option's name with "--"
// ("--laeufe") and the value as written, blanks around it removed.
struct ExperimentEntry {
    int line = 0;
    QString option;
    QString value;
};

// Splits the file's text into its settings. The German message ("Zeile 4:
// ...") for text that is no UTF-8, a line without "=", a key that is no
// setting of the file, an empty value, or a setting that can be given only
// once given twice. The values themselves are checked by the option reader.
std::variant<std::vector<ExperimentEntry>, QString> parseExperimentText(const QByteArray& bytes);
// Reads the file (bounded, through readOutsideFile) and splits it.
std::variant<std::vector<ExperimentEntry>, QString> readExperimentFile(const QString& path);
// The settings as command-line arguments: "--laeufe", "3", ...
QStringList experimentArguments(const std::vector<ExperimentEntry>& entries);

// The file's text of a plan: its fixed inputs and measures, varied ranges,
// design, runs per scenario, seed (when the plan has one), order, rules and
// measure; read back it gives the same plan. Output files are not part of
// an experiment.
QString experimentFileText(const SweepPlan& plan);
// Writes that text to `path` (whole or not at all); the German message when it cannot.
std::optional<QString> saveExperimentFile(const SweepPlan& plan, const QString& path);

} // namespace vadaru
