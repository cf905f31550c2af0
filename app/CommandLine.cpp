/*
 * Turns a list of arguments into one CommandLine, or into a German message at the first refusal.
 * parseCommandLine() replaces an experiment file by its settings, has applyOption() read each
 * value as the option table declares it, checks which options go together and then copies the
 * common values into the sweep and fit plans. A picture to be repeated is a separate step:
 * readRepeatPicture() takes the already parsed line, sends the command found in the picture
 * through the same parser and fills in the run's data.
 */
#include "app/CommandLine.h"

#include "sweep/Experiment.h"
#include "inputs/MeasureText.h"
#include "common/OutsideFile.h"
#include "chart/PngWriter.h"
#include "simulation/RunIdentity.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <vector>

namespace vadaru {

namespace {

// The upper limit for weeks, which are parsed as 64-bit numbers and then stored in 32 bits.
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr const char* GridSizeVariable = "VADARU_TEST_GRID_SIZE";
constexpr int SmallestGrid = 16;

} // namespace

// Every file option of the table with the field it fills. An option of kind
// File that is missing here is refused as unknown rather than landing in
// another option's field; a test holds the table and this list together.
std::optional<QString>* fileOptionTarget(CommandLine& line, QStringView name)
{
    using Field = std::optional<QString>& (*)(CommandLine&);
    // The lambdas capture nothing and so convert to plain function pointers, which lets the table
    // be constexpr. Each returns a reference into the line it is given, be the field in the line
    // itself or in its sweep or fit plan.
    struct FileOption {
        QStringView name;
        Field field;
    };
    static constexpr FileOption FileOptions[] = {
        {u"--csv", [](CommandLine& l) -> std::optional<QString>& { return l.csvFile; }},
        {u"--html", [](CommandLine& l) -> std::optional<QString>& { return l.htmlFile; }},
        {u"--png", [](CommandLine& l) -> std::optional<QString>& { return l.pngFile; }},
        {u"--karte", [](CommandLine& l) -> std::optional<QString>& { return l.mapFile; }},
        {u"--karten", [](CommandLine& l) -> std::optional<QString>& { return l.mapFolder; }},
        {u"--tabelle", [](CommandLine& l) -> std::optional<QString>& { return l.sweep.tableFile; }},
        {u"--uebersicht",
         [](CommandLine& l) -> std::optional<QString>& { return l.sweep.overviewFile; }},
        {u"--wiederhole", [](CommandLine& l) -> std::optional<QString>& { return l.repeatFile; }},
        {u"--anpassen", [](CommandLine& l) -> std::optional<QString>& { return l.fitDataFile; }},
        {u"--versuchstabelle",
         [](CommandLine& l) -> std::optional<QString>& { return l.fit.trialsFile; }},
        {u"--wochen-csv",
         [](CommandLine& l) -> std::optional<QString>& { return l.sweep.weeksFile; }},
        {u"--empfindlichkeit",
         [](CommandLine& l) -> std::optional<QString>& { return l.sweep.sensitivityFile; }},
    };
    for (const FileOption& option : FileOptions)
        if (option.name == name)
            return &option.field(line);
    return nullptr;
}

namespace {

// Counts through the measures by number, so it relies on them being numbered without gaps from 0
// and on LastWeek being the last.
QString measureNames()
{
    QStringList names;
    for (int m = 0; m <= static_cast<int>(SweepMeasure::LastWeek); ++m)
        names << sweepMeasureName(static_cast<SweepMeasure>(m));
    return names.join(QStringLiteral(", "));
}

} // namespace

// Decides from the raw arguments before they are parsed, because parseCommandLine() needs the mode
// to tell which options it may take. --anpassen wins: with a sweep option beside it the mode is
// still Fit, and the options are judged as those of a fit.
Mode headlessMode(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--anpassen")))
        return Mode::Fit;
    const bool sweep = std::any_of(arguments.begin(), arguments.end(), [](const QString& a) {
        const OptionSpec* option = findOption(a);
        return option && option->sweepOnly();
    });
    return sweep ? Mode::Sweep : Mode::Single;
}

// Words that are no option have no table entry and count for nothing here; parseCommandLine() is
// what refuses unknown options.
bool drawsPictures(const QStringList& arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), [](const QString& a) {
        const OptionSpec* option = findOption(a);
        return option && option->draws;
    });
}

// Without the variable the grid has its full size. With it the size must lie between SmallestGrid
// and GridSize, so the variable can make the grid smaller but not larger; any other value is
// refused instead of ignored.
std::variant<int, QString> testGridSize()
{
    if (!qEnvironmentVariableIsSet(GridSizeVariable))
        return GridSize;
    const QString text = qEnvironmentVariable(GridSizeVariable);
    if (const auto size = parseWholeNumber(text, SmallestGrid, GridSize))
        return static_cast<int>(*size);
    return QStringLiteral("Ungültiger Wert für %1: \"%2\" (erlaubt: ganze Zahlen von %3 bis %4).")
        .arg(QLatin1String(GridSizeVariable), text, QLocale().toString(SmallestGrid),
             QLocale().toString(GridSize));
}

namespace {

// An option that names one thing (a file, the run's start) given twice: the
// later would win without a word.
QString givenTwice(const QString& option)
{
    return QStringLiteral("%1 ist zweimal angegeben; es gilt nur eines.").arg(option);
}

} // namespace

QString seedAndKennungMessage()
{
    return QStringLiteral("--seed und --kennung schließen einander aus: die Kennung legt den "
                          "Zufallsgenerator schon fest.");
}

namespace {

// Reads one option's value into `line`: what the command line and each line
// of an experiment file share. The German message when the value is refused.
std::optional<QString> applyOption(CommandLine& line, const OptionSpec& option, const QString& arg,
                                   const QString& value, std::vector<const InputSpec*>& given)
{
    // The kind of value declared in the option table chooses the branch; the option's name matters
    // only where several options share a kind.
    switch (option.value) {
    case OptionValue::Input: {
        // Used unchecked, so an option of kind Input must have its counterpart in the table of
        // inputs.
        const InputSpec& input = *findInput(arg);
        auto read = readInput(input, value);
        if (auto* message = std::get_if<QString>(&read))
            return *message;
        // Unlike a file or the Kennung, an input may be given twice: the later value replaces the
        // earlier one. The input is noted in given, which parseCommandLine() later compares with
        // the free and varied values.
        input.set(line.inputs, std::get<InputValue>(read));
        given.push_back(&input);
        break;
    }
    case OptionValue::Seed:
        line.seed = parseSeed(value);
        if (!line.seed)
            return invalidOptionValue(option, value);
        break;
    case OptionValue::Count: {
        const auto n = parseWholeNumber(value, option.lowest, option.highest);
        if (!n)
            return invalidOptionValue(option, value);
        // This option serves sweeps and fits alike, so both plans get the number, and the mode
        // decides which plan is used.
        if (arg == u"--laeufe") {
            line.sweep.runsPerScenario = *n;
            line.fit.runsPerTrial = *n;
        } else if (arg == u"--hyperwuerfel") {
            line.sweep.hypercubePoints = *n;
        } else if (arg == u"--versuche") {
            line.fit.maxTrials = *n;
        } else if (arg == u"--zeitlimit") {
            line.fit.maxSeconds = *n;
        } else if (arg == u"--abbrechen-nach") {
            // The option's highest value in the table must fit into 32 bits for this conversion to
            // keep the number.
            line.stopAfterWeeks = static_cast<std::int32_t>(*n);
        } else {
            // Takes any option of kind Count not named above, so a new one needs a branch of its
            // own or its number ends up here.
            line.fit.heldBack = static_cast<std::int32_t>(*n);
        }
        break;
    }
    case OptionValue::Free: {
        auto free = parseFreeValue(value);
        if (auto* error = std::get_if<QString>(&free))
            return *error;
        // Free values add up, one for each --frei. Whether one is also fixed can be told only when
        // the whole line has been read.
        line.fit.free.push_back(std::get<FreeValue>(free));
        break;
    }
    case OptionValue::Loss: {
        const auto loss = fitLossByName(value);
        if (!loss)
            return invalidOptionValue(option, value);
        line.fit.loss = *loss;
        break;
    }
    case OptionValue::Weeks: {
        // 3:12 gives weeks 3 to 12, and 4:4 a single week. A value with one part or three leaves
        // both ends empty and is refused, as is 12:3, where the end lies before the start. The
        // limit of Int32Max is what lets the two ends be stored in 32 bits.
        const QStringList ends = value.split(u':');
        const auto first = ends.size() == 2 ? parseWholeNumber(ends[0], 1, Int32Max) : std::nullopt;
        const auto last = ends.size() == 2 ? parseWholeNumber(ends[1], 1, Int32Max) : std::nullopt;
        if (!first || !last || *last < *first)
            return QStringLiteral("Ungültiger Wert für %1: \"%2\" (erlaubt: VON:BIS, ganze "
                                  "Zahlen ab 1, VON nicht über BIS).")
                .arg(arg, value);
        line.fit.firstWeek = static_cast<std::int32_t>(*first);
        line.fit.lastWeek = static_cast<std::int32_t>(*last);
        break;
    }
    case OptionValue::File: {
        std::optional<QString>* target = fileOptionTarget(line, arg);
        // The assertion stops a debug build when the table and the list of file options differ; in
        // a release build it is gone, and the message below answers instead.
        Q_ASSERT(target);
        if (!target)
            return QStringLiteral("Unbekannte Option \"%1\" (siehe --help).").arg(arg);
        if (*target)
            return givenTwice(arg);
        *target = value;
        break;
    }
    case OptionValue::Range: {
        auto parsed = parseSweepRange(value);
        if (auto* error = std::get_if<QString>(&parsed))
            return *error;
        const SweepRange range = std::get<SweepRange>(parsed);
        // Checked before the limit, so a repeated range is reported as such even when the list is
        // full.
        for (const SweepRange& other : line.sweep.ranges)
            if (other.name() == range.name())
                return QStringLiteral("%1 wird zweimal variiert.").arg(range.name());
        // A grid takes two, a hypercube more: checkSweepPlan tells which.
        if (line.sweep.ranges.size() == MaxHypercubeRanges)
            return QStringLiteral("Höchstens %1 Größen können variiert werden.")
                .arg(MaxHypercubeRanges);
        // The test above runs before each push, so the list cannot pass the limit here and
        // comparing for equality is enough.
        line.sweep.ranges.push_back(range);
        break;
    }
    case OptionValue::Measure: {
        const auto measure = sweepMeasureByName(value);
        if (!measure)
            return QStringLiteral("Ungültiger Wert für %1: \"%2\" (erlaubt: %3).")
                .arg(arg, value, measureNames());
        line.sweep.measure = *measure;
        break;
    }
    case OptionValue::Kennung: {
        if (line.kennung)
            return givenTwice(arg);
        const TKennungRead read = readKennung(value.toStdString());
        // A Kennung that cannot be read has no state, and its error becomes the message.
        if (!read.state)
            return QString::fromStdString(read.error);
        line.kennung = read.state;
        break;
    }
    case OptionValue::Order: {
        const auto order = impfreihenfolgeFromName(value);
        if (!order)
            return invalidOptionValue(option, value);
        line.order = *order;
        break;
    }
    case OptionValue::Rules: {
        const auto rules = regelnFromName(value);
        if (!rules)
            return invalidOptionValue(option, value);
        line.rules = *rules;
        break;
    }
    case OptionValue::Schedule: {
        // Measures are added to the list in the order given, and a schedule file adds its own
        // behind those already there. How many are allowed is checked by parseCommandLine() after
        // each option, not here.
        auto measure = parseMeasure(value);
        if (const QString* message = std::get_if<QString>(&measure))
            return *message;
        line.inputs.Massnahmen.push_back(std::get<TMeasure>(measure));
        break;
    }
    case OptionValue::ScheduleFile: {
        auto measures = readMeasureFile(value);
        // The file's message is put behind the option's name, so the user sees which argument led
        // to the file.
        if (const QString* message = std::get_if<QString>(&measures))
            return QStringLiteral("%1: %2").arg(arg, *message);
        for (const TMeasure& measure : std::get<TMeasureList>(measures))
            line.inputs.Massnahmen.push_back(measure);
        break;
    }
    case OptionValue::Experiment: // read in place of its file's settings before
    case OptionValue::None:
        break;
    }
    return std::nullopt;
}

// The arguments with every --reihe DATEI replaced by the settings of its
// file, each value checked as its option's on the way, so that a refusal
// names the file's line. The German message, or the arguments.
std::variant<QStringList, QString> expandExperiments(const QStringList& arguments, Mode mode)
{
    // The settings take the exact place of the file: --reihe DATEI --quiet becomes the file's
    // options followed by --quiet. The order counts, because an input given after --reihe replaces
    // the file's value for it, and one given before is replaced.
    QStringList expanded;
    bool seen = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // A --reihe at the very end has no file name. It is passed on unchanged, so that
        // parseCommandLine() reports it like any other option without a value.
        if (arguments[i] != u"--reihe" || i + 1 >= arguments.size()) {
            expanded << arguments[i];
            continue;
        }
        const OptionSpec* option = findOption(arguments[i]);
        if (!option->takes(mode)) {
            expanded << arguments.mid(i); // refused as the options are read
            break;
        }
        if (seen)
            return givenTwice(arguments[i]);
        seen = true;
        const QString& path = arguments[++i];
        auto read = readExperimentFile(path);
        if (const QString* error = std::get_if<QString>(&read))
            return QStringLiteral("--reihe %1: %2").arg(quotedFileName(path), *error);
        const auto& entries = std::get<std::vector<ExperimentEntry>>(read);
        // One line after the other into one scratch line: a range varied
        // twice is refused at its second line too.
        CommandLine scratch;
        // Needed only for the call; what is fixed and varied at once is found by
        // parseCommandLine(), which sees the file's settings together with the other options.
        std::vector<const InputSpec*> given;
        for (const ExperimentEntry& entry : entries) {
            // The scratch line knows nothing of the command line. A range varied both in the file
            // and beside it passes here and is refused later, without a line number.
            if (auto error = applyOption(scratch, *findOption(entry.option), entry.option,
                                         entry.value, given))
                return QStringLiteral("--reihe %1, Zeile %2: %3")
                    .arg(quotedFileName(path))
                    .arg(entry.line)
                    .arg(*error);
        }
        // Only the texts go on, not the scratch line's values: they are read a second time with
        // the rest of the arguments.
        expanded << experimentArguments(entries);
    }
    return expanded;
}

} // namespace

// Reads the options one by one and checks how they go together only after the last, so these
// refusals do not depend on the order in which the options were written.
std::variant<CommandLine, QString> parseCommandLine(const QStringList& original, Mode mode)
{
    // The original list is still needed below: --groesse is looked for there so that one from an
    // experiment file does not count, and --reihe no longer stands in the expanded list.
    auto expandedArguments = expandExperiments(original, mode);
    if (const QString* message = std::get_if<QString>(&expandedArguments))
        return *message;
    const QStringList& arguments = std::get<QStringList>(expandedArguments);
    CommandLine line;
    std::vector<const InputSpec*> given;
    bool repeatFixes = false; // an option that --wiederhole takes from the picture
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        const OptionSpec* option = findOption(arg);
        if (!option)
            return QStringLiteral("Unbekannte Option \"%1\" (siehe --help).").arg(arg);
        // Ends the parsing at once: the arguments behind it are not looked at, and the checks of
        // combinations and of the grid size do not run. It comes before the test of the mode, so
        // help is given in each mode. A refusal further to the left still comes first.
        if (arg == u"--help" || arg == u"--version") {
            line.action =
                arg == u"--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
            return line;
        }
        // For a fit the message names --anpassen as the reason; for the other modes the option
        // table holds the text.
        if (!option->takes(mode))
            return mode == Mode::Fit
                       ? QStringLiteral("%1 gibt es nicht für eine Anpassung (--anpassen).")
                             .arg(arg)
                       : QStringLiteral("%1 %2").arg(arg, QString::fromUtf8(option->refusedText));
        // An option without a value that neither branch names is accepted and leaves the line as
        // it is.
        if (option->value == OptionValue::None) {
            if (arg == u"--quiet")
                line.quiet = true;
            else if (arg == u"--ja")
                line.sweep.confirmed = true;
            continue;
        }
        // Only the end of the list counts as a missing value; whatever else follows is taken as
        // the value, even if it starts with dashes.
        if (i + 1 >= arguments.size())
            return QStringLiteral("Bei %1 fehlt der Wert.").arg(arg);
        const QString& value = arguments[++i];

        if (auto error = applyOption(line, *option, arg, value, given))
            return *error;
        // Tested after each option, as a schedule file can add several measures at once. The count
        // covers the whole list, whichever option the measures came from.
        if (auto tooMany = checkMeasureCount(std::ssize(line.inputs.Massnahmen)))
            return *tooMany;
        // Remembered rather than refused on the spot, because --wiederhole may stand further to
        // the right. Options that do not describe the run itself, such as those for output files,
        // leave the flag alone.
        repeatFixes |= option->value == OptionValue::Input || option->value == OptionValue::Seed ||
                       option->value == OptionValue::Kennung ||
                       option->value == OptionValue::Order || option->value == OptionValue::Rules ||
                       option->value == OptionValue::Schedule ||
                       option->value == OptionValue::ScheduleFile;
    }
    if (line.seed && line.kennung)
        return seedAndKennungMessage();
    if (line.repeatFile && repeatFixes)
        return QStringLiteral("--wiederhole nimmt die Eingaben, die Impfreihenfolge, die Regeln, "
                              "die Maßnahmen und die Kennung aus dem Bild; sie können nicht "
                              "zugleich angegeben werden.");

    // Read on each parse, so an invalid variable refuses the command line in any mode, and also
    // the picture's command in readRepeatPicture().
    auto grid = testGridSize();
    if (auto* message = std::get_if<QString>(&grid))
        return *message;
    line.gridSize = std::get<int>(grid);

    // A measure without the overview or sensitivity it is for would be
    // dropped unseen; an experiment file keeps the measure it was made for.
    if (original.contains(QStringLiteral("--groesse")) && !line.sweep.overviewFile &&
        !line.sweep.sensitivityFile)
        return QStringLiteral("--groesse wählt die Größe der Übersicht oder der Empfindlichkeit "
                              "und geht nur zusammen mit --uebersicht oder --empfindlichkeit.");

    // The files the run reads. An experiment file stands only in the
    // original arguments, which hold its settings in its place; a schedule
    // file it names is among those settings.
    const auto readFilesOf = [&](const QStringList& list, bool experiments) {
        // Stops one short of the end, since each option is stored together with the argument
        // behind it.
        for (qsizetype i = 0; i + 1 < list.size(); ++i) {
            const OptionSpec* option = findOption(list[i]);
            if (option && option->reads() &&
                experiments == (option->value == OptionValue::Experiment))
                line.readFiles.push_back({list[i], list[i + 1]});
        }
    };
    // Experiment files are listed first, then the others in the order of the expanded arguments.
    // Both calls must come before the list is copied into the plans.
    readFilesOf(original, true);
    readFilesOf(arguments, false);

    // The plans get copies, so later changes to the line do not reach them; readRepeatPicture()
    // therefore writes the inputs into the sweep's plan as well.
    SweepPlan& plan = line.sweep;
    plan.readFiles = line.readFiles;
    plan.fixed = line.inputs;
    plan.quiet = line.quiet;
    // seedGiven has to go with the seed: without --seed the number is set to 0, which alone would
    // look like a seed the user chose.
    plan.seedGiven = line.seed.has_value();
    plan.seed = line.seed.value_or(0);
    plan.order = line.order;
    plan.rules = line.rules;
    plan.csvFile = line.csvFile;
    plan.gridSize = line.gridSize;
    // Possible only now, with the measures complete: a range may name a measure that stands
    // further to the right on the command line.
    if (auto error = checkMeasureRanges(plan.ranges, plan.fixed.Massnahmen))
        return *error;

    FitPlan& fit = line.fit;
    fit.readFiles = line.readFiles;
    fit.fixed = line.inputs;
    fit.quiet = line.quiet;
    fit.seedGiven = line.seed.has_value();
    fit.seed = line.seed.value_or(0);
    fit.order = line.order;
    fit.rules = line.rules;
    // Stays empty when no --anpassen was given.
    fit.dataFile = line.fitDataFile.value_or(QString());
    fit.csvFile = line.csvFile;
    fit.pngFile = line.pngFile;
    fit.gridSize = line.gridSize;
    // A value cannot be held and searched for at once: --reproduktionsrate 2 together with --frei
    // reproduktionsrate=1:4 is refused. The comparison is by address, so both pointers must lead
    // into the same table of inputs. A free value without an input is passed over.
    for (const FreeValue& free : fit.free) {
        if (free.input && std::find(given.begin(), given.end(), free.input) != given.end())
            return QStringLiteral("--%1 ist fest angegeben und zugleich frei (--frei).")
                .arg(QLatin1String(free.input->name));
    }
    // The same rule for sweeps. Only a range with a negative measure varies an input; one that
    // belongs to a measure cannot clash with the inputs given.
    for (const SweepRange& range : plan.ranges) {
        if (range.measure < 0 &&
            std::find(given.begin(), given.end(), &specOf(range.input)) != given.end())
            return QStringLiteral("--%1 ist fest angegeben und wird zugleich variiert.")
                .arg(sweepInputName(range.input));
    }
    return line;
}

namespace {

// Our own command chunk is about 200 characters; one far longer is no run of
// ours, and its values must not be quoted whole in a message.
constexpr qsizetype MaxRepeatCommand = 4096;

// Whether the picture's chunks that name the run agree: every copy of the
// command, the Kennung and the order says the same, and the Kennung and the
// order chunks say what the command says. A picture whose chunks disagree
// was changed after it was written.
bool agreesWithItself(const TPngTexts& texts, const CommandLine& picture)
{
    // Goes through the texts once for each key, as a picture may hold several chunks under the
    // same key and their copies must match.
    for (const QString& key : {QStringLiteral("Comment"), QStringLiteral("Kennung"),
                               QStringLiteral("Impfreihenfolge")}) {
        std::optional<QString> first;
        for (const auto& [k, text] : texts) {
            if (k != key)
                continue;
            if (first && *first != text)
                return false;
            first = text;
        }
        // A missing chunk contradicts nothing and passes. For the command equal copies are enough,
        // because picture was itself parsed from it.
        if (!first || key == u"Comment")
            continue;
        if (key == u"Kennung") {
            // Measured before reading, since the text comes from an outside file and may have any
            // length.
            if (first->size() > MaxRepeatCommand)
                return false;
            const TKennungRead kennung = readKennung(first->toStdString());
            // Both sides are compared as states, not as texts, so two spellings that read as the
            // same state agree.
            if (!kennung.state || kennung.state != picture.kennung)
                return false;
        } else if (impfreihenfolgeFromName(*first) != picture.order) {
            return false;
        }
    }
    return true;
}

} // namespace

// Checks the picture step by step and writes to the line only after the last check, so a refusal
// leaves the line as it was. An empty return means either that all went well or that no
// --wiederhole was given. It expects a line that has been parsed.
std::optional<QString> readRepeatPicture(CommandLine& line)
{
    if (!line.repeatFile)
        return std::nullopt;
    const QString shown = plainDisplayText(QDir::toNativeSeparators(*line.repeatFile), 120);
    const TPngTextRead texts = readPngTexts(*line.repeatFile);
    if (!texts.texts)
        return QStringLiteral("--wiederhole: %1").arg(texts.error);
    // Comes before the command is taken apart, because the messages further down may quote its
    // values.
    for (const auto& [key, text] : *texts.texts)
        if (key == u"Comment" && text.size() > MaxRepeatCommand)
            return QStringLiteral("--wiederhole: Der Befehl im Bild \"%1\" ist zu lang; "
                                  "das Bild stammt nicht von diesem Programm.")
                .arg(shown);
    const TRepeatRead repeat = repeatArgumentsFromPngTexts(*texts.texts, shown);
    if (!repeat.arguments)
        return QStringLiteral("--wiederhole: %1").arg(repeat.error);
    // The picture's command passes the same checks as one typed by the user, in the mode for a
    // single run. If it named a picture in turn, that one would not be followed: parsing only
    // stores the name.
    const auto parsed = parseCommandLine(*repeat.arguments, Mode::Single);
    if (const QString* message = std::get_if<QString>(&parsed))
        return QStringLiteral("--wiederhole: Die Laufdaten im Bild \"%1\" sind nicht zu "
                              "gebrauchen: %2")
            .arg(shown, plainDisplayText(*message, 300));
    const CommandLine& picture = std::get<CommandLine>(parsed);
    // The Kennung sets the random generator; without it the inputs could be repeated but not the
    // run.
    if (!picture.kennung)
        return QStringLiteral("--wiederhole: Das Bild \"%1\" nennt keine Kennung.").arg(shown);
    if (!agreesWithItself(*texts.texts, picture))
        return QStringLiteral("--wiederhole: Das Bild \"%1\" ist beschädigt: seine "
                              "Textabschnitte nennen verschiedene Läufe.")
            .arg(shown);
    // Only what makes up the run is taken over. Output files and other options in the picture's
    // command are dropped, and those the user gave with --wiederhole remain.
    line.inputs = picture.inputs;
    line.sweep.fixed = picture.inputs;
    line.order = picture.order;
    line.rules = picture.rules;
    line.kennung = picture.kennung;
    return std::nullopt;
}

std::variant<CommandLine, QString> parseHeadlessOptions(const QStringList& arguments)
{
    return parseCommandLine(arguments, Mode::Single);
}

namespace {

// A paragraph of the help, its words in lines of at most 80 characters.
QString wrapped(const QString& paragraph)
{
    constexpr qsizetype Width = 80;
    QString text;
    QString line;
    for (const QString& word : paragraph.split(u' ')) {
        // The 1 is the blank before the word. A line of 75 characters still takes a word of 4,
        // which makes 80, but not one of 5. A word longer than the width is not broken: it gets a
        // line to itself, and the test for an empty line avoids a blank line before it.
        if (!line.isEmpty() && line.size() + 1 + word.size() > Width) {
            text += line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is never added inside the loop, so it is put on here with its line break.
    return text + line + u'\n';
}

} // namespace

// The option lists come from the option table, so an option added there needs no change here. The
// prose is broken by hand; only the paragraph with the keys of an experiment file goes through
// wrapped(), as its length depends on that list.
QString headlessHelpText()
{
    return QStringLiteral(
               "Aufruf: vadaru [--headless [Optionen]]\n"
               "\n"
               "Ohne Optionen öffnet sich das Hauptfenster. Mit --headless läuft eine Simulation\n"
               "ohne Fenster: die Tabelle auf die Standardausgabe (Tabulatoren, Inzidenz mit\n"
               "Dezimalpunkt), die Statuszeilen auf die Standardfehlerausgabe.\n"
               "\n") +
           optionHelpLines(Mode::Single, false) +
           QStringLiteral(
               "\n"
               "Rückgabewert: 0 bei Erfolg, 2 bei ungültiger Eingabe oder wenn eine Datei nicht\n"
               "geschrieben werden kann, 3 wenn die Ausgabe auf der Standardausgabe verloren ging\n"
               "(geschlossen, Datenträger voll); die Simulation hält dann an, und es werden keine\n"
               "weiteren Dateien geschrieben. Strg+C hält nach der laufenden Woche an (130); mit\n"
               "--karten bleiben die Karten der fertigen Wochen, andere Dateien entstehen nicht.\n"
               "\n"
               "Reihen von Läufen (Szenarien):\n") +
           optionHelpLines(Mode::Sweep, true) +
           QStringLiteral(
               "Die Ergebnisse stehen als Tabelle (Tabulatoren) auf der Standardausgabe, mit\n"
               "--laeufe > 1 gefolgt von Median, Minimum und Maximum je Szenario; --csv\n"
               "speichert sie als CSV-Datei. Geht auf der Standardausgabe etwas verloren\n"
               "(geschlossen, Datenträger voll), hält die Reihe sofort an: Rückgabewert 3,\n"
               "keine Dateien.\n") +
           wrapped(QStringLiteral("Eine Experimentdatei (--reihe) hat je Zeile SCHLÜSSEL = WERT; # "
                                  "beginnt eine Kommentarzeile. Die Schlüssel: ") +
                   experimentKeys().join(QStringLiteral(", ")) + u'.') +
           QStringLiteral("\n"
                          "Anpassung an beobachtete Daten (mit --anpassen DATEN):\n") +
           optionHelpLines(Mode::Fit, true) +
           QStringLiteral(
               "Jeder Versuch rechnet --laeufe Läufe mit denselben Startwerten; die übrigen\n"
               "Eingaben bleiben fest. Auf der Standardausgabe stehen die besten Werte, der\n"
               "Fehler, die Kennung des besten Laufs mit dem Befehl, der ihn wiederholt, und\n"
               "seine Tabelle; --png zeichnet die Daten über den besten Läufen. Strg+C hält an\n"
               "und nennt das Beste bis dahin (Rückgabewert 130).\n");
}

// Asks for the option lists once with each value of the flag, where the help above asks once per
// mode.
QString mpiHelpText()
{
    return QStringLiteral(
               "Aufruf: mpirun -np K vadaru-mpi --variiere NAME=VON:BIS:SCHRITT "
               "[Optionen]\n\nDieselben Optionen wie \"vadaru --headless\" für eine "
               "Reihe, dieselbe Ausgabe. Die Standardausgabe von Rang 0 geht durch\n"
               "mpirun: ob sie ankommt (Datenträger voll, geschlossen), sieht nur mpirun.\n"
               "Mit --tabelle DATEI wird ein Schreibfehler gemeldet. Nach Strg+C nennt\n"
               "Rang 0 auf seiner Fehlerausgabe die fertigen Läufe (mpirun gibt das nicht\n"
               "mehr weiter); Dateien und --tabelle werden dann nicht geschrieben.\n\n") +
           optionHelpLines(Mode::Mpi, false) + optionHelpLines(Mode::Mpi, true);
}

} // namespace vadaru
