#include "PythonInputs.h"

#include "HeadlessOptions.h"

#include <QStringList>

#include <chrono>
#include <variant>

namespace vadaru::python {

namespace {

QString optionName(SweepInput input)
{
    return QStringLiteral("--") + sweepInputName(input);
}

// The text a number is written as on the command line. Floats keep every
// digit (repr), whole numbers of any size are written out, so that the
// parsers see the value itself and refuse it with their own message.
QString optionText(const py::handle& value, const QString& name)
{
    if (!PyBool_Check(value.ptr())) {
        if (PyFloat_Check(value.ptr()))
            return QString::fromStdString(py::repr(value).cast<std::string>());
        if (PyIndex_Check(value.ptr())) {
            const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
            if (!whole)
                throw py::error_already_set();
            return QString::fromStdString(py::str(whole).cast<std::string>());
        }
    }
    throw py::type_error(
        QStringLiteral("%1 muss eine Zahl sein, nicht %2.")
            .arg(name, QString::fromStdString(
                           py::str(value.get_type().attr("__name__")).cast<std::string>()))
            .toStdString());
}

std::uint64_t clockSeed()
{
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

QString keywordText(SweepInput input)
{
    return QString::fromStdString(keywordOf(input));
}

} // namespace

std::string keywordOf(SweepInput input)
{
    return sweepInputName(input).replace(u'-', u'_').toStdString();
}

py::object inputValue(const TSimulationInputs& inputs, SweepInput input)
{
    switch (input) {
    case SweepInput::Infizierte:
        return py::int_(inputs.infizierteStart);
    case SweepInput::NeuInfizierte:
        return py::int_(inputs.Neuinfizierte);
    case SweepInput::Impfungen:
        return py::int_(inputs.Impfen);
    case SweepInput::SteigtAuf:
        return py::int_(inputs.steigerung);
    case SweepInput::Reproduktionsrate:
        return py::float_(inputs.Infektionsrate);
    case SweepInput::Wochen:
        return py::int_(inputs.Wochen);
    }
    return py::none();
}

RunRequest readRunRequest(const std::array<py::object, 6>& values, const py::object& seed,
                          const Population& population)
{
    QStringList arguments;
    for (std::size_t i = 0; i < AllInputs.size(); ++i) {
        if (values[i].is_none())
            continue;
        arguments << optionName(AllInputs[i]) << optionText(values[i], keywordText(AllInputs[i]));
    }
    if (!seed.is_none())
        arguments << QStringLiteral("--seed") << optionText(seed, QStringLiteral("seed"));

    const auto parsed = parseHeadlessOptions(arguments);
    if (const QString* message = std::get_if<QString>(&parsed))
        throw InputError(*message);
    const HeadlessOptions& options = std::get<HeadlessOptions>(parsed);
    if (auto error = checkInputs(options.inputs, population))
        throw InputError(*error);
    return {options.inputs, options.seed.value_or(clockSeed())};
}

SweepPlan readSweepPlan(const py::dict& varied, const std::array<py::object, 6>& fixed,
                        const py::object& runs, const py::object& seed,
                        const Population& population)
{
    QStringList arguments;
    for (const auto& [key, range] : varied) {
        if (!py::isinstance<py::str>(key))
            throw py::type_error("Die Schlüssel von variiere sind Namen von Eingaben.");
        QString name = QString::fromStdString(key.cast<std::string>()).replace(u'_', u'-');
        QString text;
        if (py::isinstance<py::str>(range)) {
            text = QString::fromStdString(range.cast<std::string>());
        } else if (py::isinstance<py::tuple>(range) || py::isinstance<py::list>(range)) {
            QStringList parts;
            for (const py::handle part : range)
                parts << optionText(part, name);
            text = parts.join(u':');
        } else {
            throw py::type_error(
                QStringLiteral("variiere[\"%1\"] ist (VON, BIS, SCHRITT) oder \"VON:BIS:SCHRITT\".")
                    .arg(name)
                    .toStdString());
        }
        arguments << QStringLiteral("--variiere") << name + u'=' + text;
    }
    for (std::size_t i = 0; i < AllInputs.size(); ++i) {
        if (fixed[i].is_none())
            continue;
        arguments << optionName(AllInputs[i]) << optionText(fixed[i], keywordText(AllInputs[i]));
    }
    arguments << QStringLiteral("--laeufe") << optionText(runs, QStringLiteral("laeufe"));
    arguments << QStringLiteral("--seed")
              << (seed.is_none() ? QString::number(clockSeed())
                                 : optionText(seed, QStringLiteral("seed")));

    auto parsed = parseSweepOptions(arguments);
    if (const QString* message = std::get_if<QString>(&parsed))
        throw InputError(*message);
    SweepPlan plan = std::get<SweepPlan>(std::move(parsed));
    // The parser checks the scenarios on the program's grid; the runs here
    // go on the module's, which tests make small.
    plan.gridSize = population.gridSize();
    if (plan.gridSize != GridSize) {
        for (std::int64_t s = 0; s < plan.scenarioCount(); ++s) {
            if (auto error = checkInputs(plan.inputsOf(s), population))
                throw InputError(*error);
        }
    }
    return plan;
}

} // namespace vadaru::python
