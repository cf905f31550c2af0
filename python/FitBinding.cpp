/*
 * Fits free inputs to an observed weekly series on behalf of Python and answers with a result
 * object. The Python arguments become command line words, parseCommandLine makes a FitPlan of
 * them, and the plan gets its series and seed and is checked before runFit searches without the
 * GIL. While it searches, the progress callback and Ctrl-C act on it through one atomic stop flag.
 * Afterwards the trials and the weekly course become DataFrames, and the best run is repeated
 * through vadaru.run. registerFit publishes the function and its result type.
 */
#include "python/FitBinding.h"

#include "app/CommandLine.h"
#include "fit/Fit.h"
#include "fit/FitData.h"
#include "simulation/MeasureWords.h"
#include "python/PythonInputs.h"
#include "simulation/RunIdentity.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace vadaru::python {

namespace {

// What vadaru.anpassen returns.
struct Anpassung {
    // Keyed by keyword for inputs and by the free value's own name for values of measures; the
    // columns of versuche use the same keys.
    py::dict beste;
    double fehler = 0.0;
    // Stays None unless the plan held weeks back, so a caller can tell "not asked for" from an
    // error of 0.
    py::object fehler_zurueckgehalten = py::none();
    py::object versuche;
    py::object verlauf;
    py::object lauf;
    std::string kennung;
    std::string befehl;
    std::vector<std::string> warnungen;
    bool abgebrochen = false;
};

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString typeName(const py::handle& value)
{
    return QString::fromStdString(py::str(value.get_type().attr("__name__")).cast<std::string>());
}

// A sequence of numbers (not a text), or TypeError naming the argument.
py::sequence numbersOf(const py::handle& value, const QString& name, const char* form)
{
    // A str or bytes also passes PySequence_Check and would be taken apart character by character,
    // so "1:6" has to be refused here by type.
    if (!PySequence_Check(value.ptr()) || py::isinstance<py::str>(value) ||
        py::isinstance<py::bytes>(value) || py::isinstance<py::dict>(value))
        throw py::type_error(utf8(QStringLiteral("%1 ist %2, nicht %3.")
                                      .arg(name, QLatin1String(form), typeName(value))));
    // Borrowing adds a reference without converting, so a tuple, a list or an array is read in
    // place.
    return py::reinterpret_borrow<py::sequence>(value);
}

// Turns a Python keyword into the spelling of the command line: a_b becomes --a-b, with every
// underscore replaced.
QString optionName(const std::string& keyword)
{
    return QStringLiteral("--") + QString::fromStdString(keyword).replace(u'_', u'-');
}

// The series from a file name or a DataFrame with the columns Woche and
// Neuinfektionen, read by the same reader as a file.
ObservedSeries readSeries(const py::object& daten)
{
    std::variant<ObservedSeries, QString> read;
    // Recognised by its to_csv method, so pandas need not be imported for the check. index=False
    // leaves out the row labels, which would otherwise become an extra first column.
    if (py::hasattr(daten, "to_csv")) {
        const std::string text = daten.attr("to_csv")(py::arg("index") = false).cast<std::string>();
        read = parseObservedSeries(QByteArray::fromStdString(text), QStringLiteral("DataFrame"));
    } else {
        const bool named = py::isinstance<py::str>(daten) || py::isinstance<py::bytes>(daten) ||
                           py::hasattr(daten, "__fspath__");
        if (!named)
            throw py::type_error(
                utf8(QStringLiteral("daten ist ein Dateiname (str oder pathlib.Path) oder ein "
                                    "pandas.DataFrame, nicht %1.")
                         .arg(typeName(daten))));
        // The name is read while the GIL is still held, because this touches the Python object;
        // the release below covers only the reading of the file.
        const QString name = readFileName(daten, "daten");
        // Other Python threads go on while a FIFO waits for its writer.
        py::gil_scoped_release release;
        read = readObservedSeries(name);
    }
    if (const QString* message = std::get_if<QString>(&read))
        throw InputError(*message);
    return std::get<ObservedSeries>(std::move(read));
}

py::object dataFrame(const py::dict& columns)
{
    return py::module_::import("pandas").attr("DataFrame")(columns);
}

// Works in a fixed order: collect the words, parse them, read the data, check the plan, search,
// build the answer. The "-" after --anpassen only fills the place of the data file, since the
// series comes from daten and is put into the plan after parsing. All Python objects are read
// before the GIL is given up; during the search only the progress lambda touches them, and it
// takes the GIL back first.
std::shared_ptr<Anpassung> anpassen(const py::object& daten, const py::object& frei,
                                    const py::object& laeufe, const py::object& seed,
                                    const py::object& fehlermass, const py::object& versuche,
                                    const py::object& zeitlimit, const py::object& datenwochen,
                                    const py::object& zurueckhalten,
                                    const py::object& impfreihenfolge, const py::object& regeln,
                                    const py::object& massnahmen, const py::object& fortschritt,
                                    const py::kwargs& eingaben)
{
    // The command line's own words, read by its own parser.
    QStringList arguments{QStringLiteral("--anpassen"), QStringLiteral("-")};
    if (!py::isinstance<py::dict>(frei))
        throw py::type_error(
            utf8(QStringLiteral("frei ist ein dict von Eingaben zu (VON, BIS), nicht %1.")
                     .arg(typeName(frei))));
    // Each entry becomes one --frei option: {"reproduktionsrate": "1:6:3"} gives the words --frei
    // and reproduktionsrate=1:6:3. A text is passed on as it stands, while a sequence is joined
    // with colons into the same form, so both meet the same parser. The number of parts is not
    // looked at here.
    for (const auto& [key, value] : frei.cast<py::dict>()) {
        if (!py::isinstance<py::str>(key))
            throw py::type_error(
                utf8(QStringLiteral("frei nennt Eingaben als Text, nicht %1.").arg(typeName(key))));
        const QString keyword = QString::fromStdString(key.cast<std::string>());
        const QString name = QStringLiteral("frei[\"%1\"]").arg(keyword);
        QString range;
        if (py::isinstance<py::str>(value)) {
            range = QString::fromStdString(value.cast<std::string>());
        } else {
            QStringList parts;
            for (const py::handle part :
                 numbersOf(value, name, "(VON, BIS), (VON, BIS, START) oder \"VON:BIS:START\""))
                parts << numberArgument(part, name);
            range = parts.join(u':');
        }
        arguments << QStringLiteral("--frei")
                  << QString(keyword).replace(u'_', u'-') + u'=' + range;
    }
    for (const auto& [key, value] : eingaben) {
        // None counts as not given: no option is written, and the parser sees the input as absent.
        if (value.is_none())
            continue;
        const std::string keyword = key.cast<std::string>();
        // An unknown keyword ends in a TypeError, as it does for an ordinary Python function,
        // instead of reaching the parser as an unknown option.
        if (!findInput(optionName(keyword)))
            throw py::type_error(utf8(QStringLiteral("anpassen kennt die Eingabe \"%1\" nicht.")
                                          .arg(QString::fromStdString(keyword))));
        arguments << optionName(keyword) << numberArgument(value, QString::fromStdString(keyword));
    }
    // Adds an option for a whole number, or nothing for None. The same name serves for the option
    // and for naming the argument in errors.
    const auto whole = [&](const char* name, const py::object& value) {
        if (!value.is_none())
            arguments << optionName(name) << wholeArgument(value, name);
    };
    whole("laeufe", laeufe);
    whole("seed", seed);
    whole("versuche", versuche);
    whole("zurueckhalten", zurueckhalten);
    if (!zeitlimit.is_none())
        arguments << QStringLiteral("--zeitlimit")
                  << numberArgument(zeitlimit, QStringLiteral("zeitlimit"));
    if (!impfreihenfolge.is_none())
        arguments << QStringLiteral("--impfreihenfolge")
                  << impfreihenfolgeName(readOrder(impfreihenfolge));
    // Unlike the options above, the rules are written on every call: readRules also receives None,
    // and whatever it returns is spelled out for the parser.
    arguments << QStringLiteral("--regeln") << regelnName(readRules(regeln));
    arguments << measureArguments(readMeasures(massnahmen));
    if (!py::isinstance<py::str>(fehlermass))
        throw py::type_error(
            utf8(QStringLiteral("fehlermass ist \"log-quadrat\" oder \"poisson\", nicht %1.")
                     .arg(typeName(fehlermass))));
    arguments << QStringLiteral("--fehlermass")
              << QString::fromStdString(fehlermass.cast<std::string>());
    if (!datenwochen.is_none()) {
        const QString name = QStringLiteral("datenwochen");
        const auto ends = numbersOf(datenwochen, name, "(VON, BIS)");
        // The length is checked before ends[1] is read. (5, 20) then becomes the single word 5:20.
        if (ends.size() != 2)
            throw py::type_error("datenwochen ist (VON, BIS).");
        arguments << QStringLiteral("--datenwochen")
                  << wholeArgument(ends[0], "datenwochen") + u':' +
                         wholeArgument(ends[1], "datenwochen");
    }
    // Checked before the search, so that an unusable callback is refused at once and not after the
    // first trial.
    checkCallable(fortschritt, "fortschritt");

    auto parsed = parseCommandLine(arguments, Mode::Fit);
    if (const QString* message = std::get_if<QString>(&parsed))
        throw InputError(*message);
    FitPlan plan = std::get<CommandLine>(std::move(parsed)).fit;
    // Read only after the arguments have parsed, so a mistake in them is reported without opening
    // the file, which for a FIFO could mean a long wait.
    plan.series = readSeries(daten);
    plan.quiet = true;
    // Without a seed the clock supplies one, and from here on it counts as given. The plan thus
    // holds one definite seed for the search and for the command that repeats the best run.
    if (!plan.seedGiven) {
        plan.seed =
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        plan.seedGiven = true;
    }
    // The variant lives in the if statement's initialiser because message points into it; both
    // last until the throw has copied the text.
    if (auto weeks = checkFitPlan(plan); const QString* message = std::get_if<QString>(&weeks))
        throw InputError(*message);

    // The search goes without the GIL; after each trial it takes it for the
    // callback and for Ctrl-C, which ends the search with the best so far.
    std::atomic<bool> stop = false;
    // Declared outside the block that releases the GIL, so that the stored error is restored and
    // destroyed only when this thread holds the GIL again.
    std::unique_ptr<py::error_already_set> callbackError;
    std::variant<FitResult, QString> fitted;
    {
        py::gil_scoped_release release;
        // Called by runFit between trials. No Python exception leaves the lambda: it is caught
        // here, and setting stop asks runFit to end in the ordinary way with a result.
        fitted = runFit(plan, stop, [&](const FitProgress& p) {
            py::gil_scoped_acquire gil;
            try {
                if (!fortschritt.is_none())
                    fortschritt(p.trial, p.maxTrials, p.bestLoss);
                // Signal handlers run only when Python code or this check gives them the chance,
                // so without it Ctrl-C would go unnoticed in a search that has no callback.
                if (PyErr_CheckSignals() != 0)
                    throw py::error_already_set();
            } catch (py::error_already_set& error) {
                // A KeyboardInterrupt, from the signal or from the callback itself, is dropped on
                // purpose: the search stops and the trials so far are still answered. Any other
                // exception is kept and raised below.
                if (!error.matches(PyExc_KeyboardInterrupt))
                    callbackError = std::make_unique<py::error_already_set>(std::move(error));
                stop = true;
            }
        });
    }
    // Comes before the result is looked at: an exception of the callback wins over both a finished
    // fit and a message from runFit. restore() hands the error back to Python, and the new
    // error_already_set picks it up from there.
    if (callbackError) {
        callbackError->restore();
        throw py::error_already_set();
    }
    if (const QString* message = std::get_if<QString>(&fitted)) {
        // Missing memory is told apart by comparing the text, since runFit reports every failure
        // as a message; bad_alloc reaches Python as a MemoryError, the others as input errors.
        if (*message == outOfMemoryMessage())
            throw std::bad_alloc();
        throw InputError(*message);
    }
    const FitResult& result = std::get<FitResult>(fitted);
    // Must precede the lookup of the best trial below, which indexes into the list and needs at
    // least one entry.
    if (result.trials.empty()) {
        // Only Ctrl-C before the first trial leaves nothing to answer with.
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }

    auto answer = std::make_shared<Anpassung>();
    const FitTrial& best = result.trials[result.best];
    // The values of a trial lie in the order of plan.free, so the same index i serves for the free
    // value and for its number.
    for (std::size_t i = 0; i < plan.free.size(); ++i) {
        const FreeValue& free = plan.free[i];
        // An input takes its value from bestInputs, through the same inputValue that fills the
        // repeated run below. Values of measures come from the trial as doubles; whole ones are
        // rounded to the nearest integer, so 3.7 would be given as 4, and reach Python as int.
        if (free.input)
            answer->beste[py::str(keywordOf(*free.input))] =
                inputValue(result.bestInputs, *free.input);
        else if (free.isWhole(plan.fixed.Massnahmen))
            answer->beste[py::str(utf8(free.name()))] =
                py::int_(static_cast<std::int64_t>(std::llround(best.values[i])));
        else
            answer->beste[py::str(utf8(free.name()))] = py::float_(best.values[i]);
    }
    answer->fehler = best.loss;
    if (result.weeks.hasHeldBack())
        answer->fehler_zurueckgehalten = py::float_(best.heldBackLoss);

    // The table is built column by column, with one entry per trial in each, because a DataFrame
    // refuses columns of different lengths.
    py::dict trials;
    std::vector<std::int64_t> numbers;
    py::list phases;
    for (std::size_t t = 0; t < result.trials.size(); ++t) {
        // Trials are numbered from 1 for the reader: index 0 is Versuch 1.
        numbers.push_back(static_cast<std::int64_t>(t + 1));
        phases.append(utf8(phaseName(result.trials[t].phase)));
    }
    // The cast copies the vector into a Python list and the array is made from that, so nothing in
    // the table points into a local vector after the return.
    trials["Versuch"] = py::array(py::cast(numbers));
    trials["Phase"] = phases;
    for (std::size_t i = 0; i < plan.free.size(); ++i) {
        std::vector<double> values;
        for (const FitTrial& trial : result.trials)
            values.push_back(trial.values[i]);
        trials[py::str(plan.free[i].input ? keywordOf(*plan.free[i].input)
                                          : utf8(plan.free[i].name()))] =
            py::array(py::cast(values));
    }
    std::vector<double> losses;
    std::vector<double> held;
    for (const FitTrial& trial : result.trials) {
        losses.push_back(trial.loss);
        held.push_back(trial.heldBackLoss);
    }
    trials["Fehler"] = py::array(py::cast(losses));
    // Without held-back weeks the column is left out altogether, not filled with placeholders.
    if (result.weeks.hasHeldBack())
        trials["Fehler zurückgehalten"] = py::array(py::cast(held));
    answer->versuche = dataFrame(trials);

    // The data beside the best trial's runs, week by week, for a picture.
    const std::int32_t last =
        result.weeks.hasHeldBack() ? result.weeks.heldLast : result.weeks.last;
    std::vector<std::int64_t> weeks;
    std::vector<std::int64_t> observed;
    std::vector<double> mean;
    std::vector<double> lowest;
    std::vector<double> highest;
    std::vector<bool> fitted_;
    // Runs over the fitted weeks and on through those held back. With first = 1, last = 20 and
    // heldLast = 24 there are 24 rows, and the final four have angepasst False.
    for (std::int32_t w = result.weeks.first; w <= last; ++w) {
        weeks.push_back(w);
        observed.push_back(plan.series.at(w));
        double sum = 0.0;
        // Infinity lets the first run set the minimum, and 0 suffices as the start for the maximum
        // because case counts are not negative. Runs with 10, 30 and 20 in a week give minimum 10,
        // maximum 30 and mean 20.
        double low = std::numeric_limits<double>::infinity();
        double high = 0.0;
        for (const auto& run : result.bestRuns) {
            // Weeks count from 1 and the run's vector from 0, so week 1 is at index 0.
            const double v = run[static_cast<std::size_t>(w - 1)];
            sum += v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        mean.push_back(sum / static_cast<double>(result.bestRuns.size()));
        lowest.push_back(low);
        highest.push_back(high);
        fitted_.push_back(w <= result.weeks.last);
    }
    py::dict course;
    course["Woche"] = py::array(py::cast(weeks));
    course["Daten"] = py::array(py::cast(observed));
    course["Mittel"] = py::array(py::cast(mean));
    course["Minimum"] = py::array(py::cast(lowest));
    course["Maximum"] = py::array(py::cast(highest));
    course["angepasst"] = py::array(py::cast(fitted_));
    answer->verlauf = dataFrame(course);

    answer->kennung = kennungText(result.bestRunStart);
    answer->befehl = utf8(fitRepeatCommand(plan, result));
    for (const QString& warning : result.warnings)
        answer->warnungen.push_back(utf8(pythonMessage(warning)));
    answer->abgebrochen = result.stopped;

    // The best run as a Lauf, repeated from its Kennung by vadaru.run.
    py::dict runInputs;
    // Passes every input, the fixed and untouched ones included, so the repeated run does not
    // depend on the defaults of vadaru.run.
    for (const InputSpec& input : inputSpecs())
        runInputs[py::str(keywordOf(input))] = inputValue(result.bestInputs, input);
    runInputs["kennung"] = answer->kennung;
    runInputs["impfreihenfolge"] = utf8(impfreihenfolgeName(plan.order));
    runInputs["regeln"] = utf8(regelnName(plan.rules));
    if (!result.bestInputs.Massnahmen.empty()) {
        py::list measures;
        // Taken from bestInputs and not from the plan's fixed inputs, so that measures with free
        // values are written with the values the fit found.
        for (const TMeasure& measure : result.bestInputs.Massnahmen)
            measures.append(py::str(utf8(measureText(measure))));
        runInputs["massnahmen"] = measures;
    }
    // Simulates once more, through the module's public function, so lauf is the same kind of
    // object a user gets from vadaru.run. An exception raised there leaves anpassen too, and the
    // answer is not returned.
    answer->lauf = py::module_::import("vadaru").attr("run")(**runInputs);
    return answer;
}

} // namespace

// Adds the result type and then the function to the module. The class is held by shared_ptr to
// match what anpassen returns, and its attributes are read-only from Python, though a dict such as
// beste can still be changed in place.
void registerFit(py::module_& m)
{
    py::class_<Anpassung, std::shared_ptr<Anpassung>>(
        m, "Anpassung", "Das Ergebnis einer Anpassung (siehe vadaru.anpassen).")
        .def_readonly("beste", &Anpassung::beste, "Die besten Werte der freien Eingaben (dict).")
        .def_readonly("fehler", &Anpassung::fehler, "Der Fehler der besten Werte.")
        .def_readonly("fehler_zurueckgehalten", &Anpassung::fehler_zurueckgehalten,
                      "Der Fehler auf den zurückgehaltenen Wochen (None ohne solche).")
        .def_readonly("versuche", &Anpassung::versuche,
                      "Jeder Versuch als Zeile (pandas.DataFrame): Versuch, Phase, die freien "
                      "Werte, Fehler.")
        .def_readonly("verlauf", &Anpassung::verlauf,
                      "Je Woche die Daten und die Neuinfektionen der Läufe mit den besten "
                      "Werten: Mittel, Minimum, Maximum; angepasst ist False für die "
                      "zurückgehaltenen Wochen.")
        .def_readonly("lauf", &Anpassung::lauf,
                      "Der beste Lauf als vadaru.Lauf (aus seiner Kennung wiederholt).")
        .def_readonly("kennung", &Anpassung::kennung, "Die Kennung des besten Laufs.")
        .def_readonly("befehl", &Anpassung::befehl, "Der Befehl, der den besten Lauf wiederholt.")
        .def_readonly("warnungen", &Anpassung::warnungen,
                      "Warnungen: ein Wert an seiner Grenze, zwei Werte, die einander "
                      "ausgleichen, und was zu tun ist.")
        .def_readonly("abgebrochen", &Anpassung::abgebrochen,
                      "True, wenn Strg+C oder das Zeitlimit die Suche beendet hat.")
        .def("__repr__", [](const Anpassung& a) {
            // Uses Python's own repr for the dict, so the text shows the keys and values as Python
            // would print them.
            return "<vadaru.Anpassung " + py::repr(a.beste).cast<std::string>() +
                   " Fehler=" + std::to_string(a.fehler) + ">";
        });

    // The first line of the doc is the signature inspect.signature reads
    // ("name(...)\n--\n\n"), as for run and sweep, in place of pybind11's
    // typed one, which it cannot read.
    py::options options;
    // Applies for as long as the options object lives, so the definition of anpassen has to follow
    // it within this function; when the object goes, the earlier settings return.
    options.disable_function_signatures();
    // frei is required; without it, its own TypeError says what it takes.
    m.def("anpassen", &anpassen, py::arg("daten"), py::kw_only(), py::arg("frei") = py::none(),
          py::arg("laeufe") = py::none(), py::arg("seed") = py::none(),
          py::arg("fehlermass") = "log-quadrat", py::arg("versuche") = py::none(),
          py::arg("zeitlimit") = py::none(), py::arg("datenwochen") = py::none(),
          py::arg("zurueckhalten") = py::none(), py::arg("impfreihenfolge") = py::none(),
          py::arg("regeln") = py::none(), py::arg("massnahmen") = py::none(),
          py::arg("fortschritt") = py::none(),
          "anpassen(daten, *, frei, laeufe=None, seed=None, fehlermass='log-quadrat', "
          "versuche=None, zeitlimit=None, datenwochen=None, zurueckhalten=None, "
          "impfreihenfolge=None, regeln=None, massnahmen=None, fortschritt=None, **eingaben)"
          "\n--\n\n"
          "Passt freie Eingaben an eine beobachtete Wochenreihe an und gibt ein "
          "vadaru.Anpassung zurück.\n\n"
          "daten: Dateiname (CSV oder Tabulatoren mit den Spalten Woche und Neuinfektionen, "
          "auch die Tabellen des Programms) oder ein pandas.DataFrame mit diesen Spalten.\n"
          "frei: dict von Eingaben zu (VON, BIS) oder (VON, BIS, START) oder \"VON:BIS:START\", "
          "z. B. {\"reproduktionsrate\": (1, 6, 3)}; auch Werte der Maßnahmen wie bei --variiere, "
          "z. B. {\"massnahme1.rate\": (0.2, 1)}.\n"
          "laeufe: Läufe je Versuch mit den Startwerten seed, seed + 1, ... (Vorgabe 3).\n"
          "fehlermass: \"log-quadrat\" (mittleres Quadrat der Differenz von ln(1 + "
          "Neuinfektionen)) oder \"poisson\" (mittlere Poisson-Devianz).\n"
          "versuche: höchstens so viele Versuche (Vorgabe 200); zeitlimit: Sekunden.\n"
          "datenwochen: (VON, BIS), nur diese Wochen der Daten; zurueckhalten: die letzten N "
          "Wochen nicht anpassen, sondern danach bewerten.\n"
          "regeln, massnahmen: wie bei vadaru.run, für alle Läufe.\n"
          "fortschritt: wird nach jedem Versuch mit (versuch, versuche, bester_fehler) "
          "aufgerufen; versuch über versuche: die Versuche nach dem Budget, die prüfen, ob "
          "Werte einander ausgleichen.\n"
          "Weitere Eingaben wie bei vadaru.run bleiben fest.\n\n"
          "Es gelten dieselben Regeln wie bei »vadaru --headless --anpassen«; ungültige "
          "Eingaben lösen vadaru.Eingabefehler aus, bevor ein Versuch beginnt. Strg+C beendet "
          "die Suche; das Ergebnis enthält dann das Beste bis dahin (abgebrochen ist True).");
}

} // namespace vadaru::python
