#include "PythonInputs.h"

#include "CommandLine.h"
#include "MeasureText.h"
#include "RunIdentity.h"

#include <QStringList>

#include <chrono>
#include <variant>

namespace vadaru::python {

namespace {

QString pythonText(const py::handle& value)
{
    return QString::fromStdString(py::str(value).cast<std::string>());
}

[[noreturn]] void notANumber(const py::handle& value, const QString& name)
{
    throw py::type_error(QStringLiteral("%1 muss eine Zahl sein, nicht %2.")
                             .arg(name, pythonText(value.get_type().attr("__name__")))
                             .toStdString());
}

// A Python number as an input value: a float as a real, anything whole
// (int, numpy's integers) as a whole number; nothing for a whole number
// beyond 64 bits, which no input takes. A bool is no number here.
std::optional<InputValue> numberOf(const py::handle& value, const QString& name)
{
    if (PyBool_Check(value.ptr()))
        notANumber(value, name);
    if (PyFloat_Check(value.ptr()))
        return InputValue{PyFloat_AsDouble(value.ptr())};
    if (!PyIndex_Check(value.ptr()))
        notANumber(value, name);
    const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole)
        throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow != 0)
        return std::nullopt;
    return InputValue{static_cast<std::int64_t>(v)};
}

// The value as the input holds it, or InputError with the table's message.
InputValue checkedInput(const InputSpec& input, const py::handle& value)
{
    const QString keyword = QString::fromStdString(keywordOf(input));
    const auto number = numberOf(value, keyword);
    if (!number)
        throw InputError(invalidValueMessage(input, pythonText(value)));
    auto checked = checkInput(input, *number);
    if (const QString* message = std::get_if<QString>(&checked))
        throw InputError(*message);
    return std::get<InputValue>(checked);
}

// The seed as the command line reads it, or InputError with its message.
std::uint64_t checkedSeed(const py::handle& value)
{
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        notANumber(value, QStringLiteral("seed"));
    const QString text = pythonText(value);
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

} // namespace

std::string keywordOf(const InputSpec& input)
{
    return QString::fromLatin1(input.name).replace(u'-', u'_').toStdString();
}

py::object inputValue(const TSimulationInputs& inputs, const InputSpec& input)
{
    const InputValue value = input.get(inputs);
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
        throw py::type_error("massnahmen ist eine Liste von Maßnahmen (Texte oder dicts).");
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
                if (PyBool_Check(value.ptr()))
                    valueText =
                        value.ptr() == Py_True ? QStringLiteral("ja") : QStringLiteral("nein");
                else if (PyFloat_Check(value.ptr()))
                    valueText = exactText(PyFloat_AsDouble(value.ptr()));
                else if (PyIndex_Check(value.ptr()) || py::isinstance<py::str>(value))
                    valueText = pythonText(value);
                else
                    notANumber(value, pythonText(key));
                pairs << pythonText(key) + u'=' + valueText;
            }
            text = pairs.join(u';');
        } else {
            throw py::type_error(
                QStringLiteral("Eine Maßnahme ist ein Text oder ein dict, nicht %1.")
                    .arg(pythonText(item.get_type().attr("__name__")))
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
            QStringLiteral("%1 ist \"%2\".")
                .arg(QLatin1String(keyword),
                     acceptedText(*findOption(option))
                         .replace(QStringLiteral(" oder "), QStringLiteral("\" oder \"")))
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
            throw py::type_error("kennung ist ein Text, wie ihn lauf.kennung zeigt.");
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

SweepPlan readSweepPlan(const py::dict& varied, const py::dict& fixed, const py::object& runs,
                        const py::object& seed, const py::object& order, const py::object& rules,
                        const py::object& measures, const Population& population)
{
    // The sweep's own rules (ranges, inputs varied twice or varied and
    // fixed at once, run counts) are the command line's: the keywords
    // become its options.
    QStringList arguments;
    for (const auto& [key, range] : varied) {
        if (!py::isinstance<py::str>(key))
            throw py::type_error("Die Schlüssel von variiere sind Namen von Eingaben.");
        const QString name = pythonText(key).replace(u'_', u'-');
        QString text;
        if (py::isinstance<py::str>(range)) {
            text = pythonText(range);
        } else if (py::isinstance<py::tuple>(range) || py::isinstance<py::list>(range)) {
            QStringList parts;
            for (const py::handle part : range) {
                // Written out in full: the range's parser refuses what is too big.
                const bool real = PyFloat_Check(part.ptr());
                if (PyBool_Check(part.ptr()) || (!real && !PyIndex_Check(part.ptr())))
                    notANumber(part, name);
                parts << (real ? exactText(PyFloat_AsDouble(part.ptr()))
                               : pythonText(py::int_(py::reinterpret_borrow<py::object>(part))));
            }
            text = parts.join(u':');
        } else {
            throw py::type_error(
                QStringLiteral("variiere[\"%1\"] ist (VON, BIS, SCHRITT) oder \"VON:BIS:SCHRITT\".")
                    .arg(name)
                    .toStdString());
        }
        arguments << QStringLiteral("--variiere") << name + u'=' + text;
    }
    for (const auto& [keyword, value] : fixed) {
        const InputSpec& input = inputOf(keyword, "vadaru.sweep");
        if (!value.is_none())
            arguments << QStringLiteral("--%1").arg(QLatin1String(input.name))
                      << exactText(checkedInput(input, value));
    }
    if (PyBool_Check(runs.ptr()) || !PyIndex_Check(runs.ptr()))
        notANumber(runs, QStringLiteral("laeufe"));
    arguments << QStringLiteral("--laeufe") << pythonText(runs);
    arguments << QStringLiteral("--seed")
              << QString::number(seed.is_none() ? clockSeed() : checkedSeed(seed));

    arguments << QStringLiteral("--impfreihenfolge") << impfreihenfolgeName(readOrder(order));
    arguments << QStringLiteral("--regeln") << regelnName(readRules(rules));
    arguments << measureArguments(readMeasures(measures));

    auto parsed = parseCommandLine(arguments, Mode::Sweep);
    if (const QString* message = std::get_if<QString>(&parsed))
        throw InputError(*message);
    SweepPlan plan = std::get<CommandLine>(std::move(parsed)).sweep;
    plan.gridSize = population.gridSize();
    if (auto error = checkSweepPlan(plan))
        throw InputError(*error);
    return plan;
}

} // namespace vadaru::python
