#include "python/PythonInputs.h"

#include "app/CommandLine.h"
#include "inputs/MeasureText.h"
#include "simulation/RunIdentity.h"

#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <variant>

namespace vadaru::python {

namespace {

QString pythonText(const py::handle& value)
{
    return QString::fromStdString(py::str(value).cast<std::string>());
}

QString typeName(const py::handle& value)
{
    return pythonText(value.get_type().attr("__name__"));
}

[[noreturn]] void notANumber(const py::handle& value, const QString& name)
{
    throw py::type_error(QStringLiteral("%1 muss eine Zahl sein, nicht %2.")
                             .arg(name, typeName(value))
                             .toStdString());
}

[[noreturn]] void notAWholeNumber(const py::handle& value, const QString& name)
{
    throw py::type_error(QStringLiteral("%1 muss eine ganze Zahl sein, nicht %2.")
                             .arg(name, typeName(value))
                             .toStdString());
}

bool isNumpyValue(const py::handle& value, const char* type)
{
    const auto numpy = py::module_::import("numpy");
    return py::isinstance(value, numpy.attr(type));
}

// A 0-d numpy array as the scalar it holds; anything else as it is.
py::object scalarOf(const py::handle& value)
{
    if (isNumpyValue(value, "ndarray") && value.attr("ndim").cast<int>() == 0)
        return value[py::tuple()];
    return py::reinterpret_borrow<py::object>(value);
}

bool isBool(const py::handle& value)
{
    return PyBool_Check(value.ptr()) || isNumpyValue(value, "bool_");
}

// The value of something whole (int, numpy's integers); nothing beyond 64
// bits, which nothing takes.
std::optional<std::int64_t> wholeOf(const py::handle& value)
{
    const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole)
        throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow != 0)
        return std::nullopt;
    return v;
}

// A written-out whole number of any size, for the messages.
QString wholeText(const py::handle& value)
{
    return pythonText(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
}

// The keyword's numbers, with `value` as given: every real number type
// (int, float, numbers.Real such as numpy.float32 or Fraction, numpy
// scalars, 0-d arrays) is a number; a bool of any kind is none. Whole
// types give whole numbers, the others reals. Nothing for a whole number
// beyond 64 bits.
struct Number {
    std::optional<InputValue> value;
    QString text; // as the messages show it
};

Number numberOf(const py::handle& given, const QString& name)
{
    const py::object value = scalarOf(given);
    if (isBool(value) || isNumpyValue(value, "ndarray"))
        notANumber(value, name);
    if (PyIndex_Check(value.ptr())) {
        const auto whole = wholeOf(value);
        return {whole ? std::optional<InputValue>(*whole) : std::nullopt, wholeText(value)};
    }
    const auto real = py::module_::import("numbers").attr("Real");
    if (!PyFloat_Check(value.ptr()) && !py::isinstance(value, real))
        notANumber(value, name);
    const double v = py::float_(value).cast<double>();
    return {InputValue{v}, pythonText(py::float_(v))};
}

// Python's own spelling of what an input takes: the table's range without
// the command line's decimal comma.
QString pythonInvalidValue(const InputSpec& input, const QString& given)
{
    return QStringLiteral("Ungültiger Wert für %1: \"%2\" (erlaubt: %3).")
        .arg(QString::fromStdString(keywordOf(input)), given, rangeText(input));
}

// The value as the input holds it, or InputError with the table's message.
InputValue checkedInput(const InputSpec& input, const py::handle& value)
{
    const QString keyword = QString::fromStdString(keywordOf(input));
    const Number number = numberOf(value, keyword);
    if (!number.value)
        throw InputError(pythonInvalidValue(input, number.text));
    auto checked = checkInput(input, *number.value);
    if (std::holds_alternative<QString>(checked))
        throw InputError(pythonInvalidValue(input, number.text));
    return std::get<InputValue>(checked);
}

} // namespace

QString wholeArgument(const py::handle& given, const char* name)
{
    const py::object value = scalarOf(given);
    if (isBool(value) || isNumpyValue(value, "ndarray") || !PyIndex_Check(value.ptr()))
        notAWholeNumber(value, QLatin1String(name));
    return wholeText(value);
}

namespace {

// The seed as the command line reads it, or InputError with its message.
std::uint64_t checkedSeed(const py::handle& value)
{
    const QString text = wholeArgument(value, "seed");
    const auto seed = parseSeed(text);
    if (!seed)
        throw InputError(invalidOptionValue(*findOption(u"--seed"), text));
    return *seed;
}

// The input a keyword names, or TypeError, as Python says it for a keyword
// a function does not take.
const InputSpec& inputOf(const py::handle& keyword, const char* function)
{
    const QString name = pythonText(keyword);
    if (const InputSpec* input = findInput(QString(name).replace(u'_', u'-')))
        return *input;
    QStringList known;
    for (const InputSpec& input : inputSpecs())
        known << QString::fromStdString(keywordOf(input));
    throw py::type_error(QStringLiteral("%1 kennt die Eingabe \"%2\" nicht; möglich sind: %3.")
                             .arg(QLatin1String(function), name, known.join(QStringLiteral(", ")))
                             .toStdString());
}

std::uint64_t clockSeed()
{
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

// A checked value written so that the command line reads it back exactly.
QString exactText(InputValue value)
{
    if (const auto* whole = std::get_if<std::int64_t>(&value))
        return QString::number(*whole);
    return QString::number(std::get<double>(value), 'f', QLocale::FloatingPointShortest);
}

// A number of a range or a list of variiere, as the command line writes it.
QString sweepNumberText(const py::handle& value, const QString& name)
{
    return numberArgument(value, QStringLiteral("variiere[\"%1\"]").arg(name));
}

// Python's name for an option: its keyword; the command line's switch that
// confirms a big sweep is a keyword set to True.
QString pythonName(QStringView option)
{
    if (option == u"--ja")
        return QStringLiteral("%1=True").arg(QLatin1String(ConfirmKeyword));
    if (option == u"--reihe")
        return QStringLiteral("datei");
    return option.mid(2).toString().replace(u'-', u'_');
}

} // namespace

QString numberArgument(const py::handle& value, const QString& name)
{
    const Number number = numberOf(value, name);
    return number.value ? exactText(*number.value) : number.text;
}

QString pythonMessage(const QString& original)
{
    // Options by their Python names; only the table's options, so that a
    // "--" in a file name or a value stays. Python gives a schedule by one
    // keyword where the command line has two options, and a named choice as
    // its keyword set to the name's text.
    static const QRegularExpression choice(
        QStringLiteral("--(regeln|impfreihenfolge) ([a-z]+)\\b"));
    const QString message =
        QString(original)
            .replace(QStringLiteral("(--massnahme, --massnahmen)"), QStringLiteral("(massnahmen)"))
            .replace(choice, QStringLiteral("\\1='\\2'"));
    QString text;
    static const QRegularExpression optionWord(QStringLiteral("--[a-z][a-z-]*"));
    qsizetype done = 0;
    for (const QRegularExpressionMatch& m : optionWord.globalMatch(message)) {
        text += message.mid(done, m.capturedStart() - done);
        text += findOption(m.capturedView()) ? pythonName(m.capturedView()) : m.captured();
        done = m.capturedEnd();
    }
    text += message.mid(done);
    // Input names the messages write bare ("von neu-infizierte").
    for (const InputSpec& input : inputSpecs()) {
        const QString name = QString::fromLatin1(input.name);
        if (name.contains(u'-'))
            text.replace(QRegularExpression(QStringLiteral("(?<![\\w-])%1(?![\\w-])")
                                                .arg(QRegularExpression::escape(name))),
                         QString::fromStdString(keywordOf(input)));
    }
    // Python writes 3.5; the command line's comma is no help here, nor in
    // the example of a measure's factor.
    return text.replace(QStringLiteral(", mit Punkt oder Komma"), QString())
        .replace(QStringLiteral("*0,5"), QStringLiteral("*0.5"));
}

std::string keywordOf(const InputSpec& input)
{
    return QString::fromLatin1(input.name).replace(u'-', u'_').toStdString();
}

py::object inputValue(const TSimulationInputs& inputs, const InputSpec& input)
{
    return inputValue(input.get(inputs));
}

py::object inputValue(InputValue value)
{
    if (const auto* whole = std::get_if<std::int64_t>(&value))
        return py::int_(*whole);
    return py::float_(std::get<double>(value));
}

TMeasureList readMeasures(const py::object& measures)
{
    TMeasureList list;
    if (measures.is_none())
        return list;
    if (py::isinstance<py::str>(measures) || py::isinstance<py::dict>(measures) ||
        !py::isinstance<py::sequence>(measures))
        throw py::type_error(
            QStringLiteral("massnahmen ist eine Liste von Maßnahmen (Texte oder dicts), nicht %1.")
                .arg(typeName(measures))
                .toStdString());
    for (const py::handle item : measures) {
        QString text;
        if (py::isinstance<py::str>(item)) {
            text = pythonText(item);
        } else if (py::isinstance<py::dict>(item)) {
            // The keys and values as the text form writes them; the text's
            // rules then check them.
            QStringList pairs;
            for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(item)) {
                if (!py::isinstance<py::str>(key))
                    throw py::type_error("Die Schlüssel einer Maßnahme sind Texte wie \"beginn\".");
                QString valueText;
                if (isBool(scalarOf(value))) {
                    valueText = PyObject_IsTrue(scalarOf(value).ptr()) == 1
                                    ? QStringLiteral("ja")
                                    : QStringLiteral("nein");
                } else if (py::isinstance<py::str>(value)) {
                    valueText = pythonText(value);
                } else {
                    valueText = numberArgument(value, pythonText(key));
                }
                pairs << pythonText(key) + u'=' + valueText;
            }
            text = pairs.join(u';');
        } else {
            throw py::type_error(
                QStringLiteral("Eine Maßnahme ist ein Text oder ein dict, nicht %1.")
                    .arg(typeName(item))
                    .toStdString());
        }
        auto measure = parseMeasure(text);
        if (const QString* message = std::get_if<QString>(&measure))
            throw InputError(*message);
        list.push_back(std::get<TMeasure>(measure));
        if (auto tooMany = checkMeasureCount(std::ssize(list)))
            throw InputError(*tooMany);
    }
    return list;
}

namespace {

// A named choice by its command-line name (None: its first kind, the
// default), with the option's message for a name it does not know.
template <typename Kind>
Kind readChoice(const py::object& value, const char* keyword, QStringView option,
                std::optional<Kind> (*fromName)(const QString&))
{
    if (value.is_none())
        return Kind{};
    if (!py::isinstance<py::str>(value))
        throw py::type_error(
            QStringLiteral("%1 ist \"%2\", nicht %3.")
                .arg(QLatin1String(keyword),
                     acceptedText(*findOption(option))
                         .replace(QStringLiteral(" oder "), QStringLiteral("\" oder \"")),
                     typeName(value))
                .toStdString());
    const QString name = pythonText(value);
    const auto kind = fromName(name);
    if (!kind)
        throw InputError(invalidOptionValue(*findOption(option), name));
    return *kind;
}

} // namespace

Impfreihenfolge readOrder(const py::object& order)
{
    return readChoice(order, "impfreihenfolge", u"--impfreihenfolge", impfreihenfolgeFromName);
}

Regeln readRules(const py::object& rules)
{
    return readChoice(rules, "regeln", u"--regeln", regelnFromName);
}

bool readSwitch(const py::object& value, const char* name)
{
    const py::object scalar = scalarOf(value);
    if (!isBool(scalar))
        throw py::type_error(QStringLiteral("%1 ist True oder False, nicht %2.")
                                 .arg(QLatin1String(name), typeName(scalar))
                                 .toStdString());
    return PyObject_IsTrue(scalar.ptr()) == 1;
}

std::int64_t readWholeNumber(const py::object& value, const char* name)
{
    const py::object scalar = scalarOf(value);
    if (isBool(scalar) || isNumpyValue(scalar, "ndarray") || !PyIndex_Check(scalar.ptr()))
        notAWholeNumber(scalar, QLatin1String(name));
    const auto whole = wholeOf(scalar);
    return whole ? *whole : std::numeric_limits<std::int64_t>::max();
}

QString readFileName(const py::object& value, const char* name)
{
    const auto os = py::module_::import("os");
    if (!py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) &&
        !py::isinstance(value, os.attr("PathLike")))
        throw py::type_error(
            QStringLiteral("%1 ist ein Dateiname (str oder pathlib.Path), nicht %2.")
                .arg(QLatin1String(name), typeName(value))
                .toStdString());
    return pythonText(os.attr("fsdecode")(value));
}

void checkCallable(const py::object& value, const char* name)
{
    if (!value.is_none() && !PyCallable_Check(value.ptr()))
        throw py::type_error(QStringLiteral("%1 muss aufrufbar sein, nicht %2.")
                                 .arg(QLatin1String(name), typeName(value))
                                 .toStdString());
}

RunRequest readRunRequest(const py::dict& inputs, const py::object& seed, const py::object& kennung,
                          const py::object& order, const py::object& rules,
                          const py::object& measures, const Population& population)
{
    RunRequest request;
    request.order = readOrder(order);
    request.rules = readRules(rules);
    request.inputs.Massnahmen = readMeasures(measures);
    if (!kennung.is_none()) {
        if (!py::isinstance<py::str>(kennung))
            throw py::type_error(
                QStringLiteral("kennung ist ein Text, wie ihn lauf.kennung zeigt, nicht %1.")
                    .arg(typeName(kennung))
                    .toStdString());
        if (!seed.is_none())
            throw InputError(seedAndKennungMessage());
        const TKennungRead read = readKennung(pythonText(kennung).toStdString());
        if (!read.state)
            throw InputError(QString::fromStdString(read.error));
        request.kennung = read.state;
    }
    for (const auto& [keyword, value] : inputs) {
        const InputSpec& input = inputOf(keyword, "vadaru.run");
        if (!value.is_none())
            input.set(request.inputs, checkedInput(input, value));
    }
    request.seed = seed.is_none() ? clockSeed() : checkedSeed(seed);
    if (auto error = checkInputs(request.inputs, population))
        throw InputError(*error);
    return request;
}

SweepPlan readSweepPlan(const SweepKeywords& keywords, const py::dict& fixed,
                        const Population& population)
{
    const py::object& varied = keywords.varied;
    const bool fromFile = !keywords.file.is_none();
    if (!(fromFile && varied.is_none()) && !py::isinstance<py::dict>(varied))
        throw py::type_error(QStringLiteral("variiere ist ein dict von Eingaben zu ihren Werten, "
                                            "nicht %1.")
                                 .arg(typeName(varied))
                                 .toStdString());
    // The sweep's own rules (ranges, inputs varied twice or varied and
    // fixed at once, run counts) are the command line's: the keywords
    // become its options. Values given one by one have no option; their
    // input is varied there over a stand-in range, which they replace.
    QStringList arguments;
    if (fromFile)
        arguments << QStringLiteral("--reihe") << readFileName(keywords.file, "datei");
    std::vector<std::optional<SweepRange>> lists;
    const auto numpy = py::module_::import("numpy");
    const py::dict variedDict =
        varied.is_none() ? py::dict() : py::reinterpret_borrow<py::dict>(varied);
    for (const auto& [key, values] : variedDict) {
        if (!py::isinstance<py::str>(key))
            throw py::type_error("Die Schlüssel von variiere sind Namen von Eingaben.");
        const QString keyword = pythonText(key);
        const QString name = QString(keyword).replace(u'_', u'-');
        QString text;
        std::optional<SweepRange> list;
        const bool array = py::isinstance(values, numpy.attr("ndarray"));
        if (py::isinstance<py::str>(values)) {
            text = pythonText(values);
        } else if (py::isinstance<py::tuple>(values) && py::len(values) == 3) {
            QStringList parts;
            for (const py::handle part : values)
                parts << sweepNumberText(part, keyword);
            text = parts.join(u':');
        } else if (py::isinstance<py::list>(values) ||
                   (array && values.attr("ndim").cast<int>() == 1)) {
            QStringList parts;
            for (const py::handle part : values)
                parts << sweepNumberText(part, keyword);
            // A measure's values come as a range only: the schedule checks
            // a range's ends, not values one by one.
            if (!sweepInputByName(name) && name.startsWith(QStringLiteral("massnahme")))
                throw InputError(QStringLiteral("variiere[\"%1\"]: die Werte einer Maßnahme "
                                                "sind ein Tupel (VON, BIS, SCHRITT) oder "
                                                "\"VON:BIS:SCHRITT\", keine Liste.")
                                     .arg(keyword));
            if (const auto input = sweepInputByName(name)) {
                auto read = sweepValueList(*input, parts);
                if (const QString* message = std::get_if<QString>(&read))
                    throw InputError(*message);
                list = std::get<SweepRange>(std::move(read));
            }
            text = QStringLiteral("0:0:1");
        } else {
            throw py::type_error(
                QStringLiteral("variiere[\"%1\"] ist eine Liste der Werte, ein Tupel (VON, BIS, "
                               "SCHRITT) oder \"VON:BIS:SCHRITT\", nicht %2.")
                    .arg(keyword, typeName(values))
                    .toStdString());
        }
        lists.push_back(std::move(list));
        arguments << QStringLiteral("--variiere") << name + u'=' + text;
    }
    for (const auto& [keyword, value] : fixed) {
        const InputSpec& input = inputOf(keyword, "vadaru.sweep");
        if (!value.is_none())
            arguments << QStringLiteral("--%1").arg(QLatin1String(input.name))
                      << exactText(checkedInput(input, value));
    }
    // Without a file, what is not given is the default; with one, the file's.
    if (!keywords.runs.is_none() || !fromFile)
        arguments << QStringLiteral("--laeufe")
                  << (keywords.runs.is_none() ? QStringLiteral("1")
                                              : wholeArgument(keywords.runs, "laeufe"));
    if (!keywords.points.is_none())
        arguments << QStringLiteral("--hyperwuerfel")
                  << wholeArgument(keywords.points, "hyperwuerfel");
    if (!keywords.seed.is_none())
        arguments << QStringLiteral("--seed") << QString::number(checkedSeed(keywords.seed));
    if (!keywords.order.is_none() || !fromFile)
        arguments << QStringLiteral("--impfreihenfolge")
                  << impfreihenfolgeName(readOrder(keywords.order));
    if (!keywords.rules.is_none() || !fromFile)
        arguments << QStringLiteral("--regeln") << regelnName(readRules(keywords.rules));
    arguments << measureArguments(readMeasures(keywords.measures));
    if (keywords.confirmed)
        arguments << QStringLiteral("--ja");

    // The experiment file is read here: other Python threads go on while a
    // FIFO waits for its writer.
    std::variant<CommandLine, QString> parsed;
    {
        py::gil_scoped_release release;
        parsed = parseCommandLine(arguments, Mode::Sweep);
    }
    if (const QString* message = std::get_if<QString>(&parsed))
        throw InputError(*message);
    SweepPlan plan = std::get<CommandLine>(std::move(parsed)).sweep;
    if (!plan.seedGiven) {
        plan.seed = clockSeed();
        plan.seedGiven = true;
    }
    // The file's ranges come first, the dict's after them.
    const std::size_t firstOfDict = plan.ranges.size() - lists.size();
    for (std::size_t k = 0; k < lists.size(); ++k)
        if (lists[k])
            plan.ranges[firstOfDict + k] = *lists[k];
    plan.gridSize = population.gridSize();
    if (auto error = checkSweepPlan(plan))
        throw InputError(*error);
    return plan;
}

} // namespace vadaru::python
