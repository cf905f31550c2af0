// The Python module `vadaru`: one run or a sweep of runs from a script, the
// results as pandas data frames and the map as numpy arrays. This file reads
// a call's keywords, runs it on the module's one population (Engine.h) and
// binds the results (Results.h, Frames.h, Arrays.h); the help texts made
// from the table of inputs are in Docs.h. The package around it
// (vadaru/__init__.py) adds what is plain Python.
#include "python/Arrays.h"
#include "python/Docs.h"
#include "python/Engine.h"
#include "python/FitBinding.h"
#include "python/Frames.h"
#include "inputs/InputTable.h"
#include "simulation/Kennung.h"
#include "map/MapImage.h"
#include "map/MapRecorder.h"
#include "map/PopulationMap.h"
#include "python/PythonInputs.h"
#include "python/Results.h"
#include "simulation/RunIdentity.h"
#include "chart/SimulationChart.h"
#include "simulation/SimulationRun.h"
#include "sweep/RankCorrelation.h"
#include "sweep/Sweep.h"
#include "chart/XYGrafikUnit.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace vadaru;
using namespace vadaru::python;

namespace {

// Collects a run's rows; reports each week, with its row, to the checkpoint.
class CollectingSink : public TSimulationSink {
public:
    // Keeps a reference to the checkpoint, which therefore has to outlive the sink; run() declares
    // it first.
    CollectingSink(PythonCheckpoint& checkpoint, std::int32_t weeks)
        : m_checkpoint(checkpoint), m_weeks(weeks)
    {}

    void ShowStatus(const QString&) override {}
    // Reset and seeding are done: a Ctrl-C during them ends the run here.
    void BeginTable(const QStringList&) override { m_checkpoint.reached(0, m_weeks); }
    // The row is stored before the checkpoint is told, because reached() may throw to stop the
    // run: the week just reported then still counts as done. The row for the callback is passed as
    // a function that builds it.
    void AddRow(const TWeekResult& row) override
    {
        m_rows.push_back(row);
        m_checkpoint.reached(row.Week, m_weeks, [&] { return weekRow(tableHeaders(), row); });
    }
    void WeekDone() override {}
    // Comes at the end of the table, so m_peakWeek stays empty for a run that was stopped before
    // it.
    void EndTable(std::int32_t peakWeek) override { m_peakWeek = peakWeek; }
    void ShowCurves(const TRunCurves&) override {}

    std::vector<TWeekResult>& rows() { return m_rows; }
    // The run's peak; for a run stopped early, that of the weeks done, by
    // the run's own rule (the first week with the most new infections).
    std::int32_t peakWeek() const
    {
        if (m_peakWeek)
            return *m_peakWeek;
        std::int32_t week = 1;
        std::int32_t most = 0;
        // The strict comparison keeps the first of equal weeks: new infections of 5, 9, 9 give
        // week 2. Rows without new infections leave the start value, week 1.
        for (const TWeekResult& row : m_rows) {
            if (row.Census.NewInfections > most) {
                most = row.Census.NewInfections;
                week = row.Week;
            }
        }
        return week;
    }

private:
    PythonCheckpoint& m_checkpoint;
    std::int32_t m_weeks;
    std::vector<TWeekResult> m_rows;
    std::optional<std::int32_t> m_peakWeek;
};

// Takes a keyword's value out of the keywords, or the default.
py::object take(py::dict& keywords, const char* name, py::object otherwise)
{
    // Pops the keyword, so that after the known ones are taken the dict holds just the
    // simulation's inputs. Whatever is left over goes to the reader of the inputs, which refuses
    // unknown names.
    return keywords.contains(name) ? keywords.attr("pop")(name) : std::move(otherwise);
}

// Binding with py::args lets a positional argument reach this check, which answers with a German
// TypeError and an example call.
void keywordsOnly(const py::args& args, const char* function, const char* example)
{
    if (!args.empty())
        throw py::type_error(QStringLiteral("%1 nimmt die Eingaben nur als Schlüsselwörter, "
                                            "z. B. %2.")
                                 .arg(QLatin1String(function), QLatin1String(example))
                                 .toStdString());
}

// Runs `work` and, when Ctrl-C stopped it, hands what was done to the
// KeyboardInterrupt as its attribute `name`.
template <typename Work, typename Done>
void keepingWhatWasDone(Work&& work, const char* name, Done&& done)
{
    // The work has to come back with the interpreter's lock held, since the handler touches Python
    // objects. A script can catch the KeyboardInterrupt and read the partial result from its
    // attribute; other Python errors pass through without one.
    try {
        work();
    } catch (py::error_already_set& error) {
        // The attribute is set on the exception object itself, and the plain throw sends on that
        // same exception, so the partial result travels with it.
        if (error.matches(PyExc_KeyboardInterrupt))
            error.value().attr(name) = done();
        throw;
    }
}

// Takes the keywords apart, reads the request against the population, lets the simulation fill the
// sink and perhaps the map, and wraps both in a Lauf. Arguments are refused before the generator
// or the population's settings are touched.
std::shared_ptr<Lauf> run(const py::args& args, const py::kwargs& keywords)
{
    keywordsOnly(args, "vadaru.run", "vadaru.run(wochen=30)");
    py::dict inputs(keywords);
    const py::object seed = take(inputs, "seed", py::none());
    const py::object kennung = take(inputs, "kennung", py::none());
    const py::object order = take(inputs, "impfreihenfolge", py::none());
    const py::object rules = take(inputs, "regeln", py::none());
    const py::object measures = take(inputs, "massnahmen", py::none());
    // The switch and the callable are checked before the engine's lock is taken, so a wrong type
    // is reported without waiting for another thread's run.
    const bool karte = readSwitch(take(inputs, "karte", py::bool_(false)), "karte");
    const py::object fortschritt = take(inputs, "fortschritt", py::none());
    checkCallable(fortschritt, "fortschritt");
    // Held to the end of the function: the one population and the one generator are shared by all
    // calls, and the reading of the inputs already needs the population's grid.
    EngineLock lock;
    Engine& e = engine();
    Population& population = e.get();
    const RunRequest request =
        readRunRequest(inputs, seed, kennung, order, rules, measures, population);

    PythonCheckpoint checkpoint(fortschritt);
    CollectingSink sink(checkpoint, request.inputs.Wochen);
    // The recorder stands between the simulation and the sink and writes into *map, so the map has
    // to exist first. Without karte=True both stay empty and the simulation talks to the sink
    // directly.
    auto map = karte ? std::make_shared<PopulationMap>() : nullptr;
    std::optional<MapRecorder> recorder;
    if (map)
        recorder.emplace(sink, population, *map);
    // The generator's state is left empty here and filled in once the seed or the Kennung has been
    // set.
    TRunIdentity identity{
        request.inputs, request.order, request.rules, {}, QDateTime::currentDateTime()};
    // Called once at most, since it moves the rows and the map out: either for the
    // KeyboardInterrupt, which is then thrown on, or at the end of a full run. The recorder refers
    // to the map and is ended before the map is given away.
    const auto result = [&] {
        recorder.reset();
        return makeLauf(tableHeaders(), std::move(sink.rows()), sink.peakWeek(), identity,
                        request.kennung.has_value(), request.seed, std::move(map));
    };
    keepingWhatWasDone(
        [&] {
            withoutGil(population, checkpoint, [&] {
                // The Kennung's state replaces the one the seed has just set, so the order of
                // these steps matters. The state is then noted before the simulation draws a
                // number; with it the Lauf gets the Kennung that repeats the run, whichever way it
                // was started.
                e.random.setSeed(request.seed);
                if (request.kennung)
                    e.random.setState(*request.kennung);
                identity.start = e.random.state();
                // The population outlives the call, so order and rules are set for each run;
                // otherwise those of the run before would still hold.
                population.setImpfreihenfolge(request.order);
                population.setRegeln(request.rules);
                return RunSimulation(request.inputs,
                                     recorder ? static_cast<TSimulationSink&>(*recorder) : sink,
                                     population);
            });
        },
        "lauf", [&] { return py::cast(result()); });
    return result();
}

// Works like run(), with a plan in place of the request and a place per run in place of the sink.
// The varied inputs may come as the one positional argument or as variiere=, but not both.
std::shared_ptr<Reihe> sweep(const py::args& args, const py::kwargs& keywords)
{
    py::dict inputs(keywords);
    if (args.size() > 1 || (args.size() == 1 && inputs.contains("variiere")))
        throw py::type_error("vadaru.sweep nimmt variiere als einziges Argument ohne "
                             "Schlüsselwort, die Eingaben als Schlüsselwörter.");
    SweepKeywords given;
    // Taken before the others because the next check needs it: with an experiment file the call
    // may do without variiere.
    given.file = take(inputs, "datei", py::none());
    if (args.empty() && !inputs.contains("variiere") && given.file.is_none())
        throw py::type_error("vadaru.sweep braucht variiere, z. B. "
                             "vadaru.sweep({\"impfungen\": [0, 300_000, 600_000]}), oder "
                             "datei=, eine Experimentdatei.");
    given.varied = args.empty() ? take(inputs, "variiere", py::none()) : args[0];
    given.points = take(inputs, "hyperwuerfel", py::none());
    given.runs = take(inputs, "laeufe", py::none());
    given.seed = take(inputs, "seed", py::none());
    given.order = take(inputs, "impfreihenfolge", py::none());
    given.rules = take(inputs, "regeln", py::none());
    given.measures = take(inputs, "massnahmen", py::none());
    given.confirmed = readSwitch(take(inputs, ConfirmKeyword, py::bool_(false)), ConfirmKeyword);
    const py::object fortschritt = take(inputs, "fortschritt", py::none());
    checkCallable(fortschritt, "fortschritt");
    EngineLock lock;
    Engine& e = engine();
    Population& population = e.get();
    // By now the known keywords have been popped, so `inputs` holds the fixed inputs alone. The
    // plan is checked as a whole here, before the first run starts.
    const SweepPlan plan = readSweepPlan(given, inputs, population);

    PythonCheckpoint checkpoint(fortschritt);
    // The number of runs over all scenarios; it sizes the two vectors below and is the total the
    // progress callback hears.
    const std::int64_t total = plan.runCount();
    // The runs go by units as a sweep's worker takes them: runs of one seed
    // share their reset and, where they differ only from some week on, their
    // first weeks. Each run's outcome and weeks wait at its place in the
    // sweep's order; a stopped sweep keeps every run it finished.
    std::vector<std::optional<SweepOutcome>> done(static_cast<std::size_t>(total));
    std::vector<std::vector<TWeekResult>> weeksOf(static_cast<std::size_t>(total));
    std::int64_t finished = 0;
    // Builds the frames from `done`, where a run that did not finish is an empty optional. So the
    // same function serves a full sweep and one stopped by Ctrl-C.
    const auto result = [&] {
        auto reihe = std::make_shared<Reihe>();
        reihe->laeufe = sweepRunsFrame(plan, done);
        reihe->zusammenfassung = sweepSummaryFrame(plan, done);
        reihe->wochen = sweepWeeksFrame(plan, done, weeksOf);
        reihe->seed = plan.seed;
        reihe->regeln = utf8(regelnName(plan.rules));
        reihe->eingaben = inputDict(plan.fixed);
        addMeasures(reihe->eingaben, plan.fixed.Massnahmen);
        // The varied inputs are named apart, with their values; the fixed
        // ones are those of the runs. A measure's varied value stays in
        // its measure's text, with the first value.
        for (const SweepRange& range : plan.ranges) {
            // A range keeps its values as numbers without a Python type. For a measure's range
            // this decides between int and float, so a whole quantity is listed as 10 and not as
            // 10.0; an input's range leaves that to inputValue.
            const bool whole = range.isWhole(plan.fixed.Massnahmen);
            py::list values;
            for (std::int64_t i = 0; i < range.count(); ++i)
                values.append(
                    range.measure >= 0
                        ? (whole ? py::object(py::int_(static_cast<std::int64_t>(range.value(i))))
                                 : py::object(py::float_(range.value(i))))
                        : inputValue(range.inputValue(i)));
            reihe->variiert[py::str(utf8(range.name()))] = values;
            // inputDict writes every input of the table, the varied ones too, and their single
            // value there would be misleading. A negative range.measure marks an input; a
            // measure's range has no key of its own to remove.
            if (range.measure < 0)
                PyDict_DelItemString(reihe->eingaben.ptr(), keywordOf(specOf(range.input)).c_str());
        }
        return reihe;
    };
    keepingWhatWasDone(
        [&] {
            withoutGil(population, checkpoint, [&]() -> std::optional<QString> {
                // The callback may stop the sweep (Ctrl-C, an exception): the
                // unit then ends between two weeks and the stop goes on from here.
                bool stopped = false;
                // Called with a run's place in the sweep, which need not be the order of arrival.
                // Outcome and weeks are stored before the checkpoint is told, so a stop at this
                // point still keeps the run.
                const auto deliver = [&](std::int64_t run, const SweepOutcome& outcome,
                                         std::vector<TWeekResult>&& weeks) {
                    const auto at = static_cast<std::size_t>(run);
                    done[at] = outcome;
                    weeksOf[at] = std::move(weeks);
                    try {
                        // Counts arrivals, not places: if runs 0, 5, 1 arrive first, the callback
                        // hears 1, 2, 3, and the dict beside it tells which run it was.
                        checkpoint.reached(++finished, total,
                                           [&] { return sweepRunDict(plan, run, outcome); });
                    } catch (const RunStopped&) {
                        // The exception is not let through runSweepUnit; the flag makes the unit
                        // end by its own question whether to go on, and the loop below throws
                        // again.
                        stopped = true;
                    }
                };
                const std::int64_t units = sweepUnitCount(plan, 1);
                // Both calls have to get the same second argument, as `u` counts the units of that
                // one division.
                for (std::int64_t u = 0; u < units; ++u) {
                    const std::vector<std::int64_t> runs = sweepUnitRuns(plan, 1, u);
                    auto error = runSweepUnit(plan, runs, population, e.random, true, deliver,
                                              [&] { return !stopped; });
                    // Asked before the error, so that a stop by the user is reported as a stop,
                    // whatever the interrupted unit returned.
                    if (stopped)
                        throw RunStopped{};
                    // A message ends the sweep at once; the units after it are not begun.
                    if (error)
                        return error;
                }
                return std::nullopt;
            });
        },
        "reihe", [&] { return py::cast(result()); });
    return result();
}

// Sets the side of the grid for the runs that follow, from 16 up to the program's own GridSize;
// None goes back to that size.
void setTestGrid(const py::object& size)
{
    EngineLock lock;
    Engine& e = engine();
    const std::int64_t n = size.is_none() ? GridSize : readWholeNumber(size, "groesse");
    if (n < 16 || n > GridSize)
        throw InputError(
            QStringLiteral("Die Gittergröße muss zwischen 16 und %1 liegen.").arg(GridSize));
    // Dropped after the size has passed the check, so a refused size leaves the engine as it was.
    // The old population has the old grid and must not be used with the new size.
    e.population.reset();
    e.gridSize = static_cast<int>(n);
}

// Takes the lock first and so waits for a run that still uses the population. The grid size is
// kept, so a later run has the same grid.
void release()
{
    EngineLock lock;
    engine().population.reset();
}

// The name a picture is written under: the extension becomes .png, as
// --png does it.
QString pictureName(const py::object& datei)
{
    const QString name = readFileName(datei, "datei");
    const QString target = pngFileName(name);
    if (target.isEmpty())
        throw InputError(QStringLiteral("\"%1\" ist kein Dateiname.").arg(name));
    return target;
}

// Needs the interpreter's lock: the Python error is set first, and error_already_set then picks it
// up. Callers therefore carry the message out of their lock-free block and raise it afterwards.
[[noreturn]] void raiseOsError(const QString& message)
{
    PyErr_SetString(PyExc_OSError, utf8(message).c_str());
    throw py::error_already_set();
}

// Draws from `rows` and `identity`, not from the data frame, so a Lauf read back from a pickle can
// be drawn too, and changes a script makes to the frame do not show in the picture.
std::string saveChart(const Lauf& lauf, const py::object& datei)
{
    const QString target = pictureName(datei);
    if (lauf.rows.empty())
        throw InputError(QStringLiteral("Dieser Lauf hat keine Woche simuliert; es gibt kein "
                                        "Diagramm."));
    ensureGuiApplication();
    // Drawn and saved without the interpreter's lock, as the map is: a FIFO
    // without a reader is waited for while other threads go on.
    std::optional<QString> error;
    {
        // From here to the end of the block no Python object may be touched. The file name was
        // read before it, and of the Lauf just the C++ members are used.
        py::gil_scoped_release release;
        // The curves as the run hands them to the chart: the counts in millions.
        TRunCurves curves;
        for (const TWeekResult& row : lauf.rows)
            appendWeekToCurves(curves, row.Week, row.Census);
        XYGrafikUnit chart;
        drawSimulationChart(chart, curves, ChartAreaWidth, ChartAreaHeight, nullptr, false,
                            measureBands(lauf.identity.inputs.Massnahmen, lauf.rows));
        // The run's identity goes into the file as text, which is what lets the run be repeated
        // from the picture.
        error = chart.SaveGraphAsPng(target, runPngTexts(lauf.identity));
    }
    if (error)
        raiseOsError(*error);
    return utf8(target);
}

std::string saveMap(const Lauf& lauf, const py::object& datei, const py::object& woche)
{
    // Comes first because it also refuses a Lauf without a map; the dereference of lauf.map below
    // relies on that.
    const int week = lauf.weekIndex(woche);
    const QString target = pictureName(datei);
    ensureGuiApplication();
    // A FIFO without a reader is waited for: other threads go on.
    std::optional<QString> error;
    {
        py::gil_scoped_release release;
        error = saveMapPicture(*lauf.map, week, target, {}, runPngTexts(lauf.identity));
    }
    if (error)
        raiseOsError(*error);
    return utf8(target);
}

} // namespace

// Runs once, at the import. Exceptions and classes are registered before the functions that throw
// or return them.
PYBIND11_MODULE(_vadaru, m)
{
    m.doc() = "Vadaru aus Python: Läufe und Reihen der Epidemie-Simulation als pandas-Tabellen, "
              "die Karte der Bevölkerung als numpy-Arrays.\n\n"
              "Die Eingaben heißen wie die Optionen von »vadaru --headless« (mit _ statt -), "
              "gleicher Startwert (seed) und gleiche Eingaben geben dieselben Zahlen wie die "
              "Kommandozeile. Das Modul hält eine Bevölkerung (etwa 420 MB) zwischen den "
              "Aufrufen; freigeben() gibt sie zurück.";
    m.attr("__version__") = VADARU_VERSION;

    // Derived from ValueError, so a script that catches ValueError gets these messages too.
    py::register_exception<InputError>(m, "Eingabefehler", PyExc_ValueError).doc() =
        "Eine Eingabe, die nicht simuliert werden kann; die Meldung sagt, welche und "
        "warum (ein ValueError).";
    // The C++ out-of-memory exception reaches Python as MemoryError; give it
    // the German text of the program.
    py::register_exception_translator([](std::exception_ptr p) {
        // Handles bad_alloc alone; any other exception leaves the translator again, and pybind11
        // offers it to the next one. The translator registered last is asked first, which is why
        // this text wins over the built-in one.
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, utf8(outOfMemoryMessage()).c_str());
        }
    });

    // The holder is shared_ptr, as makeLauf and laufFromState return it. def_readonly stops a
    // script from replacing an attribute, not from changing the dict or frame behind it; a pickle
    // then holds the changed object, since stateOf writes these members.
    py::class_<Lauf, std::shared_ptr<Lauf>>(m, "Lauf",
                                            "Das Ergebnis eines Laufs (siehe vadaru.run).")
        .def_readonly("tabelle", &Lauf::tabelle,
                      "Die Ergebnistabelle als pandas.DataFrame, eine Zeile je Woche, mit den "
                      "Spalten der Tabelle des Programms: Woche, Neuinfektionen, Infizierte, "
                      "Geimpfte, Unbelastet (int64) und 7 Tages Inzidenz (float64, volle "
                      "Genauigkeit). lauf.tabelle_kurz() gibt sie mit Namen, die als Bezeichner "
                      "taugen.")
        .def_readonly("spitzenwoche", &Lauf::spitzenwoche,
                      "Die Woche mit den meisten Neuinfektionen (bei Gleichstand die erste).")
        .def_readonly("seed", &Lauf::seed,
                      "Der Startwert des Zufallsgenerators; mit ihm wiederholt sich der Lauf "
                      "genau. None, wenn der Lauf mit kennung= wiederholt wurde.")
        .def_readonly("kennung", &Lauf::kennung,
                      "Die Kennung des Laufs: der Zustand des Zufallsgenerators zu Beginn, wie "
                      "»vadaru --headless --kennung K« und vadaru.run(kennung=K) sie nehmen.")
        .def_readonly("impfreihenfolge", &Lauf::impfreihenfolge,
                      "Die Impfreihenfolge des Laufs: \"standard\" oder \"gleichmaessig\".")
        .def_readonly("regeln", &Lauf::regeln,
                      "Die Regeln des Laufs: \"standard\" oder \"epidemiologisch\" (siehe "
                      "help(vadaru.run)).")
        .def_readonly("eingaben", &Lauf::eingaben,
                      "Die Eingaben des Laufs als dict (Schlüsselwörter von vadaru.run); mit "
                      "Maßnahmen unter \"massnahmen\" ihre Liste, als Texte wie bei --massnahme.")
        .def_readonly("karte", &Lauf::karte,
                      "Mit karte=True: die Personen je Block von 16 × 16 und Zustand, Woche für "
                      "Woche, als numpy-Array (Wochen × Blöcke × Blöcke × 4, uint16); Zustand 0 "
                      "unbelastet, 1 geimpft, 2 infiziert, 3 neu infiziert. Sonst None.")
        .def_readonly("gitter", &Lauf::gitter,
                      "Mit karte=True: der Zustand jeder Person in der letzten Woche als "
                      "numpy-Array (Gitter × Gitter, uint8, Zustände wie bei karte). Sonst None.")
        .def(
            "kartenbild",
            [](const Lauf& lauf, const py::object& woche) {
                // Checked before the map is dereferenced in the next statement. The rectangle
                // covers the whole map at this zoom, so the picture is never a section.
                const int week = lauf.weekIndex(woche);
                return rgbArray(renderMap(*lauf.map, week, OverviewZoom,
                                          QRect(0, 0, mapPixels(*lauf.map, OverviewZoom),
                                                mapPixels(*lauf.map, OverviewZoom))));
            },
            py::arg("woche") = py::none(),
            "Die Karte einer Woche (1, 2, ...; ohne Angabe die letzte) als RGB-Bild, ein Pixel "
            "je Block von 16 × 16 Personen, in den Farben des Programms: numpy-Array (Höhe × "
            "Breite × 3, uint8). Nur mit karte=True.")
        .def("karte_speichern", &saveMap, py::arg("datei"), py::arg("woche") = py::none(),
             "Speichert die Karte einer Woche (ohne Angabe die letzte) als PNG, mit Titel und "
             "Legende, wie »Karte speichern« im Kartenfenster, und gibt den Dateinamen zurück. "
             "datei: str oder pathlib.Path; die Endung wird .png (karte.jpg wird karte.png, "
             "karte wird karte.png), wie bei »vadaru --headless --png«. Die Eingaben und die "
             "Kennung stehen als Text in der Datei (»vadaru --headless --wiederhole DATEI« "
             "wiederholt den Lauf). Nur mit karte=True.")
        .def("diagramm", &saveChart, py::arg("datei"),
             "Speichert das Diagramm des Laufs als PNG, genau wie »vadaru --headless --png "
             "DATEI« es schreibt (Weiß durchsichtig, Eingaben und Kennung als Text in der "
             "Datei), und gibt den Dateinamen zurück; die Endung wird .png. Zum Zeichnen mit "
             "matplotlib: vadaru.zeichne(lauf).")
        .def(py::pickle([](const Lauf& lauf) { return stateOf(lauf); },
                        [](const py::dict& state) { return laufFromState(state); }));

    // The frames and dicts are handed out as they were built. The seed is a property because it is
    // kept as a plain 64-bit number and made a Python int on each access.
    py::class_<Reihe, std::shared_ptr<Reihe>>(m, "Reihe",
                                              "Das Ergebnis einer Reihe (siehe vadaru.sweep).")
        .def_readonly("laeufe", &Reihe::laeufe,
                      "Eine Zeile je Lauf als pandas.DataFrame: die variierten Eingaben, Lauf "
                      "(1, 2, ... im Szenario), Seed (uint64), Kennung (vadaru.run(kennung=...) "
                      "wiederholt den Lauf) und die Ergebnisse wie in der Ausgabe von "
                      "»vadaru --headless --variiere ...«.")
        .def_readonly("zusammenfassung", &Reihe::zusammenfassung,
                      "Median, Minimum und Maximum jedes Ergebnisses je Szenario (Spalte "
                      "Kennwert), als pandas.DataFrame; reihe.zusammenfassung_breit hat eine "
                      "Zeile je Szenario.")
        .def_readonly("wochen", &Reihe::wochen,
                      "Die Wochen jedes Laufs in einer langen Tabelle (pandas.DataFrame): die "
                      "variierten Eingaben, Lauf, dann die Spalten von lauf.tabelle (Woche, "
                      "Neuinfektionen, ...). Bänder über den Wochen ohne Schleife: "
                      "reihe.wochen.groupby([\"impfungen\", \"Woche\"])[\"Infizierte\"]"
                      ".agg([\"median\", \"min\", \"max\"]).")
        .def_property_readonly(
            "seed", [](const Reihe& reihe) { return py::int_(reihe.seed); },
            "Der Startwert des ersten Laufs jedes Szenarios; Lauf k hat seed + k - 1.")
        .def_readonly("regeln", &Reihe::regeln,
                      "Die Regeln aller Läufe der Reihe: \"standard\" oder \"epidemiologisch\".")
        .def_readonly("eingaben", &Reihe::eingaben,
                      "Die festen Eingaben der Reihe als dict: die angegebenen und die "
                      "Vorgaben, ohne die variierten; mit Maßnahmen unter \"massnahmen\" ihre "
                      "Liste als Texte (ein variierter Wert einer Maßnahme mit seinem ersten "
                      "Wert).")
        .def_readonly("variiert", &Reihe::variiert,
                      "Die variierten Eingaben als dict: Name zur Liste ihrer Werte, in der "
                      "Reihenfolge der Reihe.")
        .def(py::pickle([](const Reihe& reihe) { return stateOf(reihe); },
                        [](const py::dict& state) { return reiheFromState(state); }));

    static const std::string runDocText = runDoc();
    static const std::string sweepDocText = sweepDoc();
    static const std::string releaseDocText = releaseDoc();
    static const std::string testGridDocText = testGridDoc();
    // The docs begin with the signature in the form inspect.signature reads.
    py::options options;
    // Otherwise pybind11 would put its own signature, with *args and **kwargs, in front of the
    // text, and the one written there would no longer stand at the beginning.
    options.disable_function_signatures();
    m.def("run", &run, runDocText.c_str());
    m.def("sweep", &sweep, sweepDocText.c_str());
    m.def("freigeben", &release, releaseDocText.c_str());
    m.def("_testgitter", &setTestGrid, py::arg("groesse") = py::none(), testGridDocText.c_str());
    // Holds for the functions bound after this line, whose signatures pybind11 writes itself.
    options.enable_function_signatures();

    // For Reihe.empfindlichkeit (vadaru/_helfer.py): the command line's
    // partial rank correlations, and the measures' names with their columns.
    m.def(
        "_rangkorrelationen",
        [](const py::sequence& inputs, const py::sequence& outcome) {
            // Reads any iterable of numbers, a numpy column as well as a list; a value that does
            // not convert to double ends the call with an exception.
            const auto numbers = [](const py::handle& values) {
                std::vector<double> read;
                for (const py::handle value : values)
                    read.push_back(value.cast<double>());
                return read;
            };
            std::vector<std::vector<double>> columns;
            // Each entry of `inputs` is one input's column over all runs, not one run's row. The
            // coefficients are appended in the order the correlation returns them.
            for (const py::handle column : inputs)
                columns.push_back(numbers(column));
            py::list result;
            for (const double r : partialRankCorrelations(columns, numbers(outcome)))
                result.append(r);
            return result;
        },
        py::arg("eingaben"), py::arg("ergebnis"));
    py::dict measures;
    // Counts through the enum's values, so they have to run from 0 without gaps and LastWeek has
    // to stay the last; a value added behind it would be missing from the dict.
    for (int k = 0; k <= static_cast<int>(SweepMeasure::LastWeek); ++k)
        measures[py::str(utf8(sweepMeasureName(static_cast<SweepMeasure>(k))))] =
            utf8(sweepMeasureCaption(static_cast<SweepMeasure>(k)));
    m.attr("_GROESSEN") = measures;

    // A caption's place in the tuple is the state's number, so ZUSTAENDE can be indexed with the
    // values of gitter or the last axis of karte.
    py::tuple states(MapStateCount);
    for (int s = 0; s < MapStateCount; ++s)
        states[static_cast<std::size_t>(s)] = utf8(mapStateCaption(static_cast<MapState>(s)));
    m.attr("ZUSTAENDE") = states;
    registerFit(m);
}
