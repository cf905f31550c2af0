// The Python module `vadaru`: one run or a sweep of runs from a script, the
// results as pandas data frames and the map as numpy arrays. The module keeps
// one population between calls, as the program does, so that a second run
// does not fault its memory in again. Runs go without the GIL; between weeks
// (a sweep: between runs) the module takes it for the progress callback and
// for Ctrl-C.
#include "CommandLine.h"
#include "FitBinding.h"
#include "InputTable.h"
#include "Kennung.h"
#include "MapImage.h"
#include "MapRecorder.h"
#include "MeasureWords.h"
#include "PopulationMap.h"
#include "PythonInputs.h"
#include "QtWorkerThread.h"
#include "RunIdentity.h"
#include "SimulationRun.h"
#include "Sweep.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <atomic>
#include <clocale>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;
using namespace vadaru;
using namespace vadaru::python;

namespace {

// The module's one population and its generator. Calls from several Python
// threads take turns; a call from inside a progress callback, which would
// wait for itself, is refused.
struct Engine {
    std::mutex mutex;
    std::atomic<std::thread::id> owner;
    Random random;
    // The program's grid, or the tests' through the program's own variable.
    std::optional<int> gridSize;
    std::unique_ptr<Population> population;

    Population& get()
    {
        if (!gridSize) {
            auto size = testGridSize();
            if (const QString* message = std::get_if<QString>(&size))
                throw InputError(*message);
            gridSize = std::get<int>(size);
        }
        if (!population)
            population = std::make_unique<Population>(random, *gridSize);
        return *population;
    }
};

Engine& engine()
{
    static Engine theEngine;
    return theEngine;
}

class EngineLock {
public:
    EngineLock() : m_engine(engine())
    {
        if (m_engine.owner == std::this_thread::get_id())
            throw std::runtime_error("Ein Fortschritts-Rückruf kann keinen weiteren Lauf starten: "
                                     "der laufende hält die Bevölkerung.");
        {
            py::gil_scoped_release release;
            m_engine.mutex.lock();
        }
        m_engine.owner = std::this_thread::get_id();
    }
    ~EngineLock()
    {
        m_engine.owner = std::thread::id();
        m_engine.mutex.unlock();
    }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    Engine& m_engine;
};

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Thrown through the run when Python wants it to end (Ctrl-C, an exception
// in the callback); the Python error waits in the sink.
struct RunStopped {};

// Between weeks or runs: the GIL for the callback and for pending signals.
class PythonCheckpoint {
public:
    explicit PythonCheckpoint(py::object progress) : m_progress(std::move(progress)) {}

    // Called without the GIL.
    void reached(std::int64_t done, std::int64_t total)
    {
        py::gil_scoped_acquire gil;
        try {
            if (!m_progress.is_none() && done > 0)
                m_progress(done, total);
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
        } catch (py::error_already_set& error) {
            m_error = std::make_unique<py::error_already_set>(std::move(error));
            throw RunStopped{};
        }
    }

    // With the GIL: raises what stopped the run.
    [[noreturn]] void raise()
    {
        m_error->restore();
        m_error.reset();
        throw py::error_already_set();
    }

private:
    py::object m_progress;
    std::unique_ptr<py::error_already_set> m_error;
};

// Collects a run's rows; reports each week to the checkpoint.
class CollectingSink : public TSimulationSink {
public:
    CollectingSink(PythonCheckpoint& checkpoint, std::int32_t weeks)
        : m_checkpoint(checkpoint), m_weeks(weeks)
    {}

    void ShowStatus(const QString&) override {}
    // Reset and seeding are done: a Ctrl-C during them ends the run here.
    void BeginTable(const QStringList& headers) override
    {
        m_headers = headers;
        m_checkpoint.reached(0, m_weeks);
    }
    void AddRow(const TWeekResult& row) override
    {
        m_rows.push_back(row);
        m_checkpoint.reached(row.Week, m_weeks);
    }
    void WeekDone() override {}
    void EndTable(std::int32_t peakWeek) override { m_peakWeek = peakWeek; }
    void ShowCurves(const TRunCurves&) override {}

    const QStringList& headers() const { return m_headers; }
    const std::vector<TWeekResult>& rows() const { return m_rows; }
    std::int32_t peakWeek() const { return m_peakWeek; }

private:
    PythonCheckpoint& m_checkpoint;
    std::int32_t m_weeks;
    QStringList m_headers;
    std::vector<TWeekResult> m_rows;
    std::int32_t m_peakWeek = 1;
};

// A numpy array over a vector it takes over: no copy.
template <typename T>
py::array_t<T> toArray(std::vector<T>&& values, std::vector<py::ssize_t> shape)
{
    auto* owner = new std::vector<T>(std::move(values));
    const py::capsule base(owner, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(std::move(shape), owner->data(), base);
}

template <typename T>
py::array_t<T> column(const std::vector<TWeekResult>& rows, T (*get)(const TWeekResult&))
{
    std::vector<T> values;
    values.reserve(rows.size());
    for (const TWeekResult& row : rows)
        values.push_back(get(row));
    return toArray(std::move(values), {static_cast<py::ssize_t>(values.size())});
}

py::object dataFrame(const py::dict& columns)
{
    return py::module_::import("pandas").attr("DataFrame")(columns);
}

// One run's results, as vadaru.run returns them.
struct Lauf {
    py::object tabelle;
    std::int32_t spitzenwoche = 1;
    py::object seed = py::none(); // None when the run was repeated from a Kennung
    std::string kennung;
    std::string impfreihenfolge;
    std::string regeln;
    py::dict eingaben;
    py::object karte = py::none();
    py::object gitter = py::none();
    std::shared_ptr<PopulationMap> map;

    int weekIndex(const py::object& woche) const
    {
        if (!map)
            throw InputError(QStringLiteral("Dieser Lauf hat keine Karte: vadaru.run(..., "
                                            "karte=True) zeichnet sie auf."));
        if (map->weekCount() == 0)
            throw InputError(QStringLiteral("Dieser Lauf hat keine Woche simuliert."));
        if (woche.is_none())
            return map->weekCount() - 1;
        const auto week = woche.cast<std::int64_t>();
        if (week < 1 || week > map->weekCount())
            throw InputError(QStringLiteral("Die Karte hat die Wochen 1 bis %1, nicht %2.")
                                 .arg(map->weekCount())
                                 .arg(week));
        return static_cast<int>(week - 1);
    }
};

// Block counts of every week, weeks × blocks × blocks × states (uint16: a
// block holds at most 256 persons).
py::array_t<std::uint16_t> blockCountArray(const PopulationMap& map)
{
    const auto weeks = static_cast<std::size_t>(map.weekCount());
    const auto blocks = static_cast<std::size_t>(map.blocksPerSide());
    std::vector<std::uint16_t> counts(weeks * blocks * blocks * MapStateCount);
    {
        py::gil_scoped_release release;
        auto* out = counts.data();
        for (int w = 0; w < map.weekCount(); ++w)
            for (int r = 0; r < map.blocksPerSide(); ++r)
                for (int c = 0; c < map.blocksPerSide(); ++c)
                    for (const std::int32_t n : map.blockCounts(w, r, c).count)
                        *out++ = static_cast<std::uint16_t>(n);
    }
    const auto b = static_cast<py::ssize_t>(blocks);
    return toArray(std::move(counts),
                   {static_cast<py::ssize_t>(weeks), b, b, py::ssize_t{MapStateCount}});
}

py::array_t<std::uint8_t> personArray(const PopulationMap& map)
{
    const int n = map.gridSize();
    std::vector<std::uint8_t> states(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    {
        py::gil_scoped_release release;
        auto* out = states.data();
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                *out++ = static_cast<std::uint8_t>(map.person(r, c));
    }
    return toArray(std::move(states), {n, n});
}

py::array_t<std::uint8_t> rgbArray(const QImage& image)
{
    const int h = image.height();
    const int w = image.width();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(h) * static_cast<std::size_t>(w) * 3);
    auto* out = pixels.data();
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            *out++ = static_cast<std::uint8_t>(qRed(line[x]));
            *out++ = static_cast<std::uint8_t>(qGreen(line[x]));
            *out++ = static_cast<std::uint8_t>(qBlue(line[x]));
        }
    }
    return toArray(std::move(pixels), {h, w, 3});
}

void severeMessagesOnly(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Text in a picture takes a GUI application; the offscreen platform gives
// one without a display. Made once, on first need, and kept.
void ensureGuiApplication()
{
    if (auto* app = QCoreApplication::instance()) {
        if (!qobject_cast<QGuiApplication*>(app))
            throw std::runtime_error("Im Prozess läuft schon eine Qt-Anwendung ohne Grafik; "
                                     "Bilder mit Text gehen so nicht.");
    } else {
        static int argc = 3;
        static char arg0[] = "vadaru";
        static char arg1[] = "-platform";
        static char arg2[] = "offscreen";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        // Qt sets the C locale from the environment; Python's number
        // parsing in C must keep its own.
        const std::string locale = std::setlocale(LC_ALL, nullptr);
        const QtMessageHandler previous = qInstallMessageHandler(severeMessagesOnly);
        new QGuiApplication(argc, argv);
        qInstallMessageHandler(previous);
        std::setlocale(LC_ALL, locale.c_str());
    }
    if (!reserveQtWorkerThread())
        throw std::runtime_error(utf8(noThreadMessage()));
}

[[noreturn]] void raiseRunError(const QString& message)
{
    if (message == outOfMemoryMessage())
        throw std::bad_alloc(); // replaced by MemoryError with the text below
    throw InputError(message);
}

// Does the work (a run, a sweep) without the GIL, once the population's
// memory is there; raises what stopped it (Ctrl-C, an exception of the
// callback) or the German message it failed with.
template <typename Work>
void withoutGil(Population& population, PythonCheckpoint& checkpoint, Work&& work)
{
    std::optional<QString> error;
    bool stopped = false;
    {
        py::gil_scoped_release release;
        try {
            error = population.allocate() ? work() : outOfMemoryMessage();
        } catch (const RunStopped&) {
            stopped = true;
        } catch (const std::bad_alloc&) {
            error = outOfMemoryMessage();
        }
    }
    if (stopped)
        checkpoint.raise();
    if (error)
        raiseRunError(*error);
}

py::dict inputDict(const TSimulationInputs& inputs)
{
    py::dict dict;
    for (const InputSpec& input : inputSpecs())
        dict[py::str(keywordOf(input))] = inputValue(inputs, input);
    return dict;
}

// A run's schedule among its inputs, as the texts --massnahme takes; no
// entry without measures.
void addMeasures(py::dict& inputs, const TMeasureList& measures)
{
    if (measures.empty())
        return;
    py::list texts;
    for (const TMeasure& measure : measures)
        texts.append(py::str(utf8(measureText(measure))));
    inputs["massnahmen"] = texts;
}

// Takes a keyword's value out of the keywords, or the default.
py::object take(py::dict& keywords, const char* name, py::object otherwise)
{
    return keywords.contains(name) ? keywords.attr("pop")(name) : std::move(otherwise);
}

std::shared_ptr<Lauf> run(const py::kwargs& keywords)
{
    py::dict inputs(keywords);
    const py::object seed = take(inputs, "seed", py::none());
    const py::object kennung = take(inputs, "kennung", py::none());
    const py::object order = take(inputs, "impfreihenfolge", py::none());
    const py::object rules = take(inputs, "regeln", py::none());
    const py::object massnahmen = take(inputs, "massnahmen", py::none());
    const bool karte = py::cast<bool>(take(inputs, "karte", py::bool_(false)));
    const py::object fortschritt = take(inputs, "fortschritt", py::none());
    EngineLock lock;
    Engine& e = engine();
    Population& population = e.get();
    const RunRequest request =
        readRunRequest(inputs, seed, kennung, order, rules, massnahmen, population);
    if (!fortschritt.is_none() && !PyCallable_Check(fortschritt.ptr()))
        throw py::type_error("fortschritt muss aufrufbar sein.");

    PythonCheckpoint checkpoint(fortschritt);
    CollectingSink sink(checkpoint, request.inputs.Wochen);
    auto map = karte ? std::make_shared<PopulationMap>() : nullptr;
    std::optional<MapRecorder> recorder;
    if (map)
        recorder.emplace(sink, population, *map);
    TGeneratorState start{};
    withoutGil(population, checkpoint, [&] {
        e.random.setSeed(request.seed);
        if (request.kennung)
            e.random.setState(*request.kennung);
        start = e.random.state();
        population.setImpfreihenfolge(request.order);
        population.setRegeln(request.rules);
        return RunSimulation(
            request.inputs, recorder ? static_cast<TSimulationSink&>(*recorder) : sink, population);
    });

    auto lauf = std::make_shared<Lauf>();
    const QStringList& headers = sink.headers();
    const auto& rows = sink.rows();
    py::dict columns;
    columns[py::str(utf8(headers[0]))] =
        column<std::int64_t>(rows, [](const TWeekResult& r) -> std::int64_t { return r.Week; });
    columns[py::str(utf8(headers[1]))] = column<std::int64_t>(
        rows, [](const TWeekResult& r) -> std::int64_t { return r.Census.NewInfections; });
    columns[py::str(utf8(headers[2]))] = column<std::int64_t>(
        rows, [](const TWeekResult& r) -> std::int64_t { return r.Census.Infected; });
    columns[py::str(utf8(headers[3]))] = column<std::int64_t>(
        rows, [](const TWeekResult& r) -> std::int64_t { return r.Census.Vaccinated; });
    columns[py::str(utf8(headers[4]))] = column<std::int64_t>(
        rows, [](const TWeekResult& r) -> std::int64_t { return r.Census.Unaffected; });
    columns[py::str(utf8(headers[5]))] =
        column<double>(rows, [](const TWeekResult& r) { return r.Incidence; });
    lauf->tabelle = dataFrame(columns);
    lauf->spitzenwoche = sink.peakWeek();
    lauf->seed = request.kennung ? py::none() : py::object(py::int_(request.seed));
    lauf->kennung = kennungText(start);
    lauf->impfreihenfolge = impfreihenfolgeName(request.order).toStdString();
    lauf->regeln = regelnName(request.rules).toStdString();
    lauf->eingaben = inputDict(request.inputs);
    addMeasures(lauf->eingaben, request.inputs.Massnahmen);
    if (map) {
        lauf->karte = blockCountArray(*map);
        lauf->gitter = map->personsWeekIndex() >= 0 ? py::object(personArray(*map)) : py::none();
        lauf->map = std::move(map);
    }
    return lauf;
}

// A sweep's results, as vadaru.sweep returns them.
struct Reihe {
    py::object laeufe;
    py::object zusammenfassung;
    std::uint64_t seed = 0;
    py::dict eingaben;
};

// The varied inputs' columns of a table whose row i belongs to scenario scenarioOf(i).
void addScenarioColumns(py::dict& columns, const SweepPlan& plan,
                        const std::vector<std::int64_t>& scenarios)
{
    for (std::size_t k = 0; k < plan.ranges.size(); ++k) {
        const SweepRange& range = plan.ranges[k];
        const auto name = py::str(utf8(range.name()));
        if (!range.isWhole(plan.fixed.Massnahmen)) {
            std::vector<double> values;
            for (const std::int64_t s : scenarios)
                values.push_back(range.value(plan.valueIndex(s, k)));
            columns[name] =
                toArray(std::move(values), {static_cast<py::ssize_t>(scenarios.size())});
        } else {
            std::vector<std::int64_t> values;
            for (const std::int64_t s : scenarios)
                values.push_back(static_cast<std::int64_t>(range.value(plan.valueIndex(s, k))));
            columns[name] =
                toArray(std::move(values), {static_cast<py::ssize_t>(scenarios.size())});
        }
    }
}

std::shared_ptr<Reihe> sweep(const py::dict& variiere, const py::kwargs& keywords)
{
    py::dict inputs(keywords);
    const py::object laeufe = take(inputs, "laeufe", py::int_(1));
    const py::object seed = take(inputs, "seed", py::none());
    const py::object order = take(inputs, "impfreihenfolge", py::none());
    const py::object rules = take(inputs, "regeln", py::none());
    const py::object massnahmen = take(inputs, "massnahmen", py::none());
    const py::object fortschritt = take(inputs, "fortschritt", py::none());
    EngineLock lock;
    Engine& e = engine();
    Population& population = e.get();
    const SweepPlan plan =
        readSweepPlan(variiere, inputs, laeufe, seed, order, rules, massnahmen, population);
    if (!fortschritt.is_none() && !PyCallable_Check(fortschritt.ptr()))
        throw py::type_error("fortschritt muss aufrufbar sein.");

    PythonCheckpoint checkpoint(fortschritt);
    const std::int64_t total = plan.runCount();
    std::vector<SweepOutcome> outcomes;
    outcomes.reserve(static_cast<std::size_t>(total));
    withoutGil(population, checkpoint, [&]() -> std::optional<QString> {
        for (std::int64_t r = 0; r < total; ++r) {
            auto result = runSweepRun(plan, r, population, e.random);
            if (auto* message = std::get_if<QString>(&result))
                return *message;
            outcomes.push_back(std::get<SweepOutcome>(result));
            checkpoint.reached(r + 1, total);
        }
        return std::nullopt;
    });

    auto reihe = std::make_shared<Reihe>();
    const SweepTableRow header = sweepRunHeader(plan);
    // After the inputs, the seed and the Kennung; in the summary after the
    // inputs and the kind of value.
    const std::size_t firstOutcome = plan.ranges.size() + 2;
    const std::size_t firstSummaryOutcome = plan.ranges.size() + 1;

    std::vector<std::int64_t> scenarios;
    std::vector<std::int64_t> repetitions;
    std::vector<std::uint64_t> seeds;
    py::list kennungen;
    for (std::int64_t r = 0; r < total; ++r) {
        scenarios.push_back(plan.scenarioOf(r));
        repetitions.push_back(r % plan.runsPerScenario + 1);
        seeds.push_back(plan.seedOf(r));
        kennungen.append(py::str(utf8(plan.kennungOf(r))));
    }
    const auto n = static_cast<py::ssize_t>(total);
    py::dict runs;
    addScenarioColumns(runs, plan, scenarios);
    runs["Lauf"] = toArray(std::move(repetitions), {n});
    runs[py::str(utf8(header[plan.ranges.size()].text))] = toArray(std::move(seeds), {n});
    runs[py::str(utf8(header[plan.ranges.size() + 1].text))] = kennungen;
    for (std::size_t c = 0; c < 6; ++c) {
        std::vector<std::int64_t> values;
        for (const SweepOutcome& outcome : outcomes)
            values.push_back(outcome.values()[c]);
        runs[py::str(utf8(header[firstOutcome + c].text))] = toArray(std::move(values), {n});
    }
    reihe->laeufe = dataFrame(runs);

    const auto table = sweepSummaryTable(plan, outcomes);
    const SweepTableRow& summaryHeader = table.front();
    std::vector<std::int64_t> summaryScenarios;
    py::list kinds;
    std::vector<std::vector<double>> summaryValues(6);
    for (std::size_t i = 1; i < table.size(); ++i) {
        summaryScenarios.push_back(static_cast<std::int64_t>(i - 1) / 3);
        const SweepTableRow& row = table[i];
        kinds.append(py::str(utf8(row[plan.ranges.size()].text)));
        for (std::size_t c = 0; c < 6; ++c)
            summaryValues[c].push_back(row[firstSummaryOutcome + c].number);
    }
    const auto m = static_cast<py::ssize_t>(summaryScenarios.size());
    py::dict summary;
    addScenarioColumns(summary, plan, summaryScenarios);
    summary[py::str(utf8(summaryHeader[plan.ranges.size()].text))] = kinds;
    for (std::size_t c = 0; c < 6; ++c)
        summary[py::str(utf8(summaryHeader[firstSummaryOutcome + c].text))] =
            toArray(std::move(summaryValues[c]), {m});
    reihe->zusammenfassung = dataFrame(summary);
    reihe->seed = plan.seed;
    reihe->eingaben = inputDict(plan.fixed);
    addMeasures(reihe->eingaben, plan.fixed.Massnahmen);
    return reihe;
}

void setTestGrid(const py::object& size)
{
    EngineLock lock;
    Engine& e = engine();
    const int n = size.is_none() ? GridSize : size.cast<int>();
    if (n < 16 || n > GridSize)
        throw InputError(
            QStringLiteral("Die Gittergröße muss zwischen 16 und %1 liegen.").arg(GridSize));
    e.population.reset();
    e.gridSize = n;
}

void release()
{
    EngineLock lock;
    engine().population.reset();
}

} // namespace

PYBIND11_MODULE(vadaru, m)
{
    m.doc() = "Vadaru aus Python: Läufe und Reihen der Epidemie-Simulation als pandas-Tabellen, "
              "die Karte der Bevölkerung als numpy-Arrays.\n\n"
              "Die Eingaben heißen wie die Optionen von »vadaru --headless« (mit _ statt -), "
              "gleicher Startwert (seed) und gleiche Eingaben geben dieselben Zahlen wie die "
              "Kommandozeile. Das Modul hält eine Bevölkerung (etwa 420 MB) zwischen den "
              "Aufrufen; freigeben() gibt sie zurück.";
    m.attr("__version__") = VADARU_VERSION;

    py::register_exception<InputError>(m, "Eingabefehler", PyExc_ValueError).doc() =
        "Eine Eingabe, die nicht simuliert werden kann; die Meldung sagt, welche und "
        "warum (ein ValueError).";
    // The C++ out-of-memory exception reaches Python as MemoryError; give it
    // the German text of the program.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, utf8(outOfMemoryMessage()).c_str());
        }
    });

    py::class_<Lauf, std::shared_ptr<Lauf>>(m, "Lauf",
                                            "Das Ergebnis eines Laufs (siehe vadaru.run).")
        .def_readonly("tabelle", &Lauf::tabelle,
                      "Die Ergebnistabelle als pandas.DataFrame, eine Zeile je Woche, mit den "
                      "Spalten der Tabelle des Programms: Woche, Neuinfektionen, Infizierte, "
                      "Geimpfte, Unbelastet (int64) und 7 Tages Inzidenz (float64, volle "
                      "Genauigkeit).")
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
                      "Die Eingaben des Laufs als dict (Schlüsselwörter von vadaru.run).")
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
                const int week = lauf.weekIndex(woche);
                return rgbArray(renderMap(*lauf.map, week, OverviewZoom,
                                          QRect(0, 0, mapPixels(*lauf.map, OverviewZoom),
                                                mapPixels(*lauf.map, OverviewZoom))));
            },
            py::arg("woche") = py::none(),
            "Die Karte einer Woche (1, 2, ...; ohne Angabe die letzte) als RGB-Bild, ein Pixel "
            "je Block von 16 × 16 Personen, in den Farben des Programms: numpy-Array (Höhe × "
            "Breite × 3, uint8). Nur mit karte=True.")
        .def(
            "karte_speichern",
            [](const Lauf& lauf, const std::string& datei, const py::object& woche) {
                const int week = lauf.weekIndex(woche);
                ensureGuiApplication();
                // A FIFO without a reader is waited for: other threads go on.
                std::optional<QString> error;
                {
                    py::gil_scoped_release release;
                    error = saveMapPicture(*lauf.map, week, QString::fromStdString(datei));
                }
                if (error) {
                    PyErr_SetString(PyExc_OSError, utf8(*error).c_str());
                    throw py::error_already_set();
                }
            },
            py::arg("datei"), py::arg("woche") = py::none(),
            "Speichert die Karte einer Woche (ohne Angabe die letzte) als PNG, mit Titel und "
            "Legende, wie »Karte speichern« im Kartenfenster. Nur mit karte=True.")
        .def("__repr__", [](const Lauf& lauf) {
            return "<vadaru.Lauf: " + std::to_string(py::len(lauf.tabelle)) +
                   " Wochen, Spitzenwoche " + std::to_string(lauf.spitzenwoche) + ", " +
                   (lauf.seed.is_none() ? "kennung " + lauf.kennung
                                        : "seed " + py::str(lauf.seed).cast<std::string>()) +
                   ">";
        });

    py::class_<Reihe, std::shared_ptr<Reihe>>(m, "Reihe",
                                              "Das Ergebnis einer Reihe (siehe vadaru.sweep).")
        .def_readonly(
            "laeufe", &Reihe::laeufe,
            "Eine Zeile je Lauf als pandas.DataFrame: die variierten Eingaben, Lauf "
            "(1, 2, ... im Szenario), Seed, Kennung (vadaru.run(kennung=...) wiederholt den "
            "Lauf) und die Ergebnisse wie in der Ausgabe von "
            "»vadaru --headless --variiere ...«.")
        .def_readonly("zusammenfassung", &Reihe::zusammenfassung,
                      "Median, Minimum und Maximum jedes Ergebnisses je Szenario (Spalte "
                      "Kennwert), als pandas.DataFrame.")
        .def_readonly("seed", &Reihe::seed,
                      "Der Startwert des ersten Laufs jedes Szenarios; Lauf k hat seed + k - 1.")
        .def_readonly("eingaben", &Reihe::eingaben,
                      "Die festen Eingaben der Reihe als dict (die variierten stehen in laeufe).")
        .def("__repr__", [](const Reihe& reihe) {
            return "<vadaru.Reihe: " + std::to_string(py::len(reihe.laeufe)) + " Läufe, seed " +
                   std::to_string(reihe.seed) + ">";
        });

    // help() shows the keywords with their defaults and ranges, from the
    // table of inputs, rather than pybind11's "**kwargs".
    const TSimulationInputs defaults;
    std::string runSignature = "run(*";
    std::string inputLines;
    for (const InputSpec& input : inputSpecs()) {
        const std::string keyword = keywordOf(input);
        runSignature +=
            ", " + keyword + "=" + py::repr(inputValue(defaults, input)).cast<std::string>();
        inputLines += "  " + keyword + ": " + input.help + " (" + utf8(rangeText(input)) + ")\n";
    }
    static const std::string runDoc =
        runSignature +
        ", seed=None, kennung=None, impfreihenfolge=\"standard\", regeln=\"standard\", "
        "massnahmen=None, karte=False, fortschritt=None) -> vadaru.Lauf\n\n" +
        std::string(
            "Simuliert einen Lauf und gibt ein vadaru.Lauf zurück.\n\n"
            "Die Eingaben heißen wie die Optionen von »vadaru --headless« (mit _ statt -);\n"
            "ohne Angabe gelten die Vorgaben oben:\n" +
            inputLines + "\n" +
            "seed: Startwert des Zufallsgenerators (0 bis 2**64 - 1; ohne Angabe die Uhrzeit,\n"
            "  steht danach in lauf.seed). Gleiche Eingaben und gleicher seed geben genau die\n"
            "  Tabelle von »vadaru --headless --seed S«.\n"
            "kennung: statt seed die Kennung eines Laufs (lauf.kennung, die Spalte Kennung\n"
            "  einer Reihe, --kennung der Kommandozeile): wiederholt genau diesen Lauf.\n"
            "impfreihenfolge: \"standard\" (Vorgabe) oder \"gleichmaessig\" (die Personen\n"
            "  gleichmäßig zufällig gemischt), wie --impfreihenfolge.\n"
            "regeln: \"standard\" (Vorgabe) oder \"epidemiologisch\", wie --regeln.\n"
            "  standard: der Bruchteil f der Reproduktionsrate gibt erst bei f > 0,5 einen\n"
            "  Ansteckungsversuch mehr, mit der Wahrscheinlichkeit 1 - 1/(2f); 3,5 macht im\n"
            "  Mittel 3 Versuche. Die Spalte \"7 Tages Inzidenz\" ist das Siebenfache der\n"
            "  Neuinfektionen der Woche je 100.000 Personen.\n"
            "  epidemiologisch: im Mittel genau R Versuche (3,5 macht 3,5); die Spalte\n"
            "  \"7 Tages Inzidenz\" sind die Neuinfektionen der Woche je 100.000 Personen.\n"
            "massnahmen: Liste von Maßnahmen wie --massnahme, je ein Text\n"
            "  \"beginn=10;dauer=6;rate=*0,5\" oder ein dict {\"beginn\": 10, \"dauer\": 6,\n"
            "  \"rate\": \"*0,5\"}; Schlüssel beginn, ende, dauer, rate, impfungen, wiederholen\n"
            "  (siehe README). Überlappen Maßnahmen, gilt von den gesetzten Werten der zuletzt\n"
            "  begonnene, danach werden alle Faktoren multipliziert.\n"
            "karte: True zeichnet die Karte der Bevölkerung auf (lauf.karte, lauf.gitter,\n"
            "  lauf.kartenbild(), lauf.karte_speichern()).\n"
            "fortschritt: wird nach jeder Woche mit (woche, wochen) aufgerufen.\n\n"
            "Ungültige Eingaben lösen vadaru.Eingabefehler (ein ValueError) mit der Meldung der\n"
            "Kommandozeile aus, bevor etwas gerechnet wird; fehlt der Speicher, MemoryError.\n"
            "Strg+C (KeyboardInterrupt) beendet den Lauf nach der laufenden Woche. Während des\n"
            "Laufs laufen andere Python-Threads weiter; Läufe aus mehreren Threads warten\n"
            "aufeinander.");
    static const std::string sweepDoc =
        "sweep(variiere, *, laeufe=1, seed=None, impfreihenfolge=\"standard\", "
        "regeln=\"standard\", massnahmen=None, fortschritt=None, **eingaben) -> "
        "vadaru.Reihe\n\n" +
        std::string(
            "Simuliert eine Reihe von Läufen und gibt ein vadaru.Reihe zurück.\n\n"
            "variiere: dict von einer oder zwei Eingaben zu (VON, BIS, SCHRITT) oder\n"
            "  \"VON:BIS:SCHRITT\", z. B. {\"impfungen\": (200_000, 1_200_000, 100_000)}; die\n"
            "  Enden gehören dazu, bei zweien jede Kombination (Szenarien). Ein Wert einer\n"
            "  Maßnahme heißt \"massnahme1.beginn\" (auch dauer, ende, rate, impfungen,\n"
            "  schwelle), z. B. {\"massnahme1.rate\": (0.3, 0.8, 0.1)}.\n"
            "laeufe: Läufe je Szenario, mit den Startwerten seed, seed + 1, ...\n"
            "seed: Startwert (ohne Angabe die Uhrzeit, steht danach in reihe.seed).\n"
            "impfreihenfolge: \"standard\" oder \"gleichmaessig\", für alle Läufe.\n"
            "regeln: \"standard\" oder \"epidemiologisch\" (siehe help(vadaru.run)), für alle\n"
            "  Läufe.\n"
            "massnahmen: wie bei vadaru.run, für alle Läufe.\n"
            "Eingaben wie bei vadaru.run: fest für alle Läufe; ohne Angabe die Vorgaben.\n"
            "fortschritt: wird nach jedem Lauf mit (fertig, gesamt) aufgerufen.\n\n"
            "Die Zeilen sind genau die von »vadaru --headless --variiere ... --seed S«.\n"
            "Ungültige Eingaben lösen vadaru.Eingabefehler aus, bevor ein Lauf beginnt.\n"
            "Strg+C (KeyboardInterrupt) beendet die Reihe nach dem laufenden Lauf.");
    py::options options;
    options.disable_function_signatures();
    m.def("run", &run, runDoc.c_str());
    m.def("sweep", &sweep, py::arg("variiere"), sweepDoc.c_str());
    options.enable_function_signatures();
    m.def("freigeben", &release,
          "Gibt den Speicher der Bevölkerung zurück; der nächste Lauf holt ihn wieder.");
    m.def("_testgitter", &setTestGrid, py::arg("groesse") = py::none(),
          "Nur für Tests: die Bevölkerung auf einem kleineren Gitter (16 bis 9056 je Seite; "
          "None: das Gitter des Programms).");

    py::tuple states(MapStateCount);
    for (int s = 0; s < MapStateCount; ++s)
        states[static_cast<std::size_t>(s)] = utf8(mapStateCaption(static_cast<MapState>(s)));
    m.attr("ZUSTAENDE") = states;
    registerFit(m);
}
