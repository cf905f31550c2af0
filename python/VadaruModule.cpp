// The Python module `vadaru`: one run or a sweep of runs from a script, the
// results as pandas data frames and the map as numpy arrays. This file reads
// a call's keywords, runs it on the module's one population (Engine.h) and
// binds the results (Results.h, Frames.h, Arrays.h); the help texts made
// from the table of inputs are in Docs.h.
#include "Arrays.h"
#include "Docs.h"
#include "Engine.h"
#include "Frames.h"
#include "InputTable.h"
#include "Kennung.h"
#include "MapImage.h"
#include "MapRecorder.h"
#include "PopulationMap.h"
#include "PythonInputs.h"
#include "Results.h"
#include "RunIdentity.h"
#include "SimulationRun.h"
#include "Sweep.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace vadaru;
using namespace vadaru::python;

namespace {

// Collects a run's rows; reports each week to the checkpoint.
class CollectingSink : public TSimulationSink {
public:
  CollectingSink(PythonCheckpoint &checkpoint, std::int32_t weeks)
      : m_checkpoint(checkpoint), m_weeks(weeks) {}

  void ShowStatus(const QString &) override {}
  // Reset and seeding are done: a Ctrl-C during them ends the run here.
  void BeginTable(const QStringList &headers) override {
    m_headers = headers;
    m_checkpoint.reached(0, m_weeks);
  }
  void AddRow(const TWeekResult &row) override {
    m_rows.push_back(row);
    m_checkpoint.reached(row.Week, m_weeks);
  }
  void WeekDone() override {}
  void EndTable(std::int32_t peakWeek) override { m_peakWeek = peakWeek; }
  void ShowCurves(const TRunCurves &) override {}

  const QStringList &headers() const { return m_headers; }
  const std::vector<TWeekResult> &rows() const { return m_rows; }
  std::int32_t peakWeek() const { return m_peakWeek; }

private:
  PythonCheckpoint &m_checkpoint;
  std::int32_t m_weeks;
  QStringList m_headers;
  std::vector<TWeekResult> m_rows;
  std::int32_t m_peakWeek = 1;
};

py::dict inputDict(const TSimulationInputs &inputs) {
  py::dict dict;
  for (const InputSpec &input : inputSpecs())
    dict[py::str(keywordOf(input))] = inputValue(inputs, input);
  return dict;
}

// Takes a keyword's value out of the keywords, or the default.
py::object take(py::dict &keywords, const char *name, py::object otherwise) {
  return keywords.contains(name) ? keywords.attr("pop")(name)
                                 : std::move(otherwise);
}

std::shared_ptr<Lauf> run(const py::kwargs &keywords) {
  py::dict inputs(keywords);
  const py::object seed = take(inputs, "seed", py::none());
  const py::object kennung = take(inputs, "kennung", py::none());
  const py::object order = take(inputs, "impfreihenfolge", py::none());
  const bool karte = py::cast<bool>(take(inputs, "karte", py::bool_(false)));
  const py::object fortschritt = take(inputs, "fortschritt", py::none());
  EngineLock lock;
  Engine &e = engine();
  Population &population = e.get();
  const RunRequest request =
      readRunRequest(inputs, seed, kennung, order, population);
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
    return RunSimulation(request.inputs,
                         recorder ? static_cast<TSimulationSink &>(*recorder)
                                  : sink,
                         population);
  });

  auto lauf = std::make_shared<Lauf>();
  lauf->tabelle = runFrame(sink.headers(), sink.rows());
  lauf->spitzenwoche = sink.peakWeek();
  lauf->seed =
      request.kennung ? py::none() : py::object(py::int_(request.seed));
  lauf->kennung = kennungText(start);
  lauf->impfreihenfolge = impfreihenfolgeName(request.order).toStdString();
  lauf->eingaben = inputDict(request.inputs);
  if (map) {
    lauf->karte = blockCountArray(*map);
    lauf->gitter = map->personsWeekIndex() >= 0 ? py::object(personArray(*map))
                                                : py::none();
    lauf->map = std::move(map);
  }
  return lauf;
}

std::shared_ptr<Reihe> sweep(const py::dict &variiere,
                             const py::kwargs &keywords) {
  py::dict inputs(keywords);
  const py::object laeufe = take(inputs, "laeufe", py::int_(1));
  const py::object seed = take(inputs, "seed", py::none());
  const py::object order = take(inputs, "impfreihenfolge", py::none());
  const py::object fortschritt = take(inputs, "fortschritt", py::none());
  EngineLock lock;
  Engine &e = engine();
  Population &population = e.get();
  const SweepPlan plan =
      readSweepPlan(variiere, inputs, laeufe, seed, order, population);
  if (!fortschritt.is_none() && !PyCallable_Check(fortschritt.ptr()))
    throw py::type_error("fortschritt muss aufrufbar sein.");

  PythonCheckpoint checkpoint(fortschritt);
  const std::int64_t total = plan.runCount();
  std::vector<SweepOutcome> outcomes;
  outcomes.reserve(static_cast<std::size_t>(total));
  withoutGil(population, checkpoint, [&]() -> std::optional<QString> {
    for (std::int64_t r = 0; r < total; ++r) {
      auto result = runSweepRun(plan, r, population, e.random);
      if (auto *message = std::get_if<QString>(&result))
        return *message;
      outcomes.push_back(std::get<SweepOutcome>(result));
      checkpoint.reached(r + 1, total);
    }
    return std::nullopt;
  });

  auto reihe = std::make_shared<Reihe>();
  reihe->laeufe = sweepRunsFrame(plan, outcomes);
  reihe->zusammenfassung = sweepSummaryFrame(plan, outcomes);
  reihe->seed = plan.seed;
  reihe->eingaben = inputDict(plan.fixed);
  return reihe;
}

void setTestGrid(const py::object &size) {
  EngineLock lock;
  Engine &e = engine();
  const int n = size.is_none() ? GridSize : size.cast<int>();
  if (n < 16 || n > GridSize)
    throw InputError(
        QStringLiteral("Die Gittergröße muss zwischen 16 und %1 liegen.")
            .arg(GridSize));
  e.population.reset();
  e.gridSize = n;
}

void release() {
  EngineLock lock;
  engine().population.reset();
}

} // namespace

PYBIND11_MODULE(vadaru, m) {
  m.doc() = "Vadaru aus Python: Läufe und Reihen der Epidemie-Simulation als "
            "pandas-Tabellen, "
            "die Karte der Bevölkerung als numpy-Arrays.\n\n"
            "Die Eingaben heißen wie die Optionen von »vadaru --headless« (mit "
            "_ statt -), "
            "gleicher Startwert (seed) und gleiche Eingaben geben dieselben "
            "Zahlen wie die "
            "Kommandozeile. Das Modul hält eine Bevölkerung (etwa 420 MB) "
            "zwischen den "
            "Aufrufen; freigeben() gibt sie zurück.";
  m.attr("__version__") = VADARU_VERSION;

  py::register_exception<InputError>(m, "Eingabefehler", PyExc_ValueError)
      .doc() = "Eine Eingabe, die nicht simuliert werden kann; die Meldung "
               "sagt, welche und "
               "warum (ein ValueError).";
  // The C++ out-of-memory exception reaches Python as MemoryError; give it
  // the German text of the program.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p)
        std::rethrow_exception(p);
    } catch (const std::bad_alloc &) {
      PyErr_SetString(PyExc_MemoryError, utf8(outOfMemoryMessage()).c_str());
    }
  });

  py::class_<Lauf, std::shared_ptr<Lauf>>(
      m, "Lauf", "Das Ergebnis eines Laufs (siehe vadaru.run).")
      .def_readonly(
          "tabelle", &Lauf::tabelle,
          "Die Ergebnistabelle als pandas.DataFrame, eine Zeile je Woche, mit "
          "den "
          "Spalten der Tabelle des Programms: Woche, Neuinfektionen, "
          "Infizierte, "
          "Geimpfte, Unbelastet (int64) und 7 Tages Inzidenz (float64, volle "
          "Genauigkeit).")
      .def_readonly("spitzenwoche", &Lauf::spitzenwoche,
                    "Die Woche mit den meisten Neuinfektionen (bei Gleichstand "
                    "die erste).")
      .def_readonly("seed", &Lauf::seed,
                    "Der Startwert des Zufallsgenerators; mit ihm wiederholt "
                    "sich der Lauf "
                    "genau. None, wenn der Lauf mit kennung= wiederholt wurde.")
      .def_readonly("kennung", &Lauf::kennung,
                    "Die Kennung des Laufs: der Zustand des Zufallsgenerators "
                    "zu Beginn, wie "
                    "»vadaru --headless --kennung K« und vadaru.run(kennung=K) "
                    "sie nehmen.")
      .def_readonly(
          "impfreihenfolge", &Lauf::impfreihenfolge,
          "Die Impfreihenfolge des Laufs: \"standard\" oder \"gleichmaessig\".")
      .def_readonly(
          "eingaben", &Lauf::eingaben,
          "Die Eingaben des Laufs als dict (Schlüsselwörter von vadaru.run).")
      .def_readonly(
          "karte", &Lauf::karte,
          "Mit karte=True: die Personen je Block von 16 × 16 und Zustand, "
          "Woche für "
          "Woche, als numpy-Array (Wochen × Blöcke × Blöcke × 4, uint16); "
          "Zustand 0 "
          "unbelastet, 1 geimpft, 2 infiziert, 3 neu infiziert. Sonst None.")
      .def_readonly(
          "gitter", &Lauf::gitter,
          "Mit karte=True: der Zustand jeder Person in der letzten Woche als "
          "numpy-Array (Gitter × Gitter, uint8, Zustände wie bei karte). Sonst "
          "None.")
      .def(
          "kartenbild",
          [](const Lauf &lauf, const py::object &woche) {
            const int week = lauf.weekIndex(woche);
            return rgbArray(
                renderMap(*lauf.map, week, OverviewZoom,
                          QRect(0, 0, mapPixels(*lauf.map, OverviewZoom),
                                mapPixels(*lauf.map, OverviewZoom))));
          },
          py::arg("woche") = py::none(),
          "Die Karte einer Woche (1, 2, ...; ohne Angabe die letzte) als "
          "RGB-Bild, ein Pixel "
          "je Block von 16 × 16 Personen, in den Farben des Programms: "
          "numpy-Array (Höhe × "
          "Breite × 3, uint8). Nur mit karte=True.")
      .def(
          "karte_speichern",
          [](const Lauf &lauf, const std::string &datei,
             const py::object &woche) {
            const int week = lauf.weekIndex(woche);
            ensureGuiApplication();
            if (auto error = saveMapPicture(*lauf.map, week,
                                            QString::fromStdString(datei))) {
              PyErr_SetString(PyExc_OSError, utf8(*error).c_str());
              throw py::error_already_set();
            }
          },
          py::arg("datei"), py::arg("woche") = py::none(),
          "Speichert die Karte einer Woche (ohne Angabe die letzte) als PNG, "
          "mit Titel und "
          "Legende, wie »Karte speichern« im Kartenfenster. Nur mit "
          "karte=True.")
      .def("__repr__", [](const Lauf &lauf) {
        return "<vadaru.Lauf: " + std::to_string(py::len(lauf.tabelle)) +
               " Wochen, Spitzenwoche " + std::to_string(lauf.spitzenwoche) +
               ", " +
               (lauf.seed.is_none()
                    ? "kennung " + lauf.kennung
                    : "seed " + py::str(lauf.seed).cast<std::string>()) +
               ">";
      });

  py::class_<Reihe, std::shared_ptr<Reihe>>(
      m, "Reihe", "Das Ergebnis einer Reihe (siehe vadaru.sweep).")
      .def_readonly("laeufe", &Reihe::laeufe,
                    "Eine Zeile je Lauf als pandas.DataFrame: die variierten "
                    "Eingaben, Lauf "
                    "(1, 2, ... im Szenario), Seed, Kennung "
                    "(vadaru.run(kennung=...) wiederholt den "
                    "Lauf) und die Ergebnisse wie in der Ausgabe von "
                    "»vadaru --headless --variiere ...«.")
      .def_readonly(
          "zusammenfassung", &Reihe::zusammenfassung,
          "Median, Minimum und Maximum jedes Ergebnisses je Szenario (Spalte "
          "Kennwert), als pandas.DataFrame.")
      .def_readonly("seed", &Reihe::seed,
                    "Der Startwert des ersten Laufs jedes Szenarios; Lauf k "
                    "hat seed + k - 1.")
      .def_readonly("eingaben", &Reihe::eingaben,
                    "Die festen Eingaben der Reihe als dict (die variierten "
                    "stehen in laeufe).")
      .def("__repr__", [](const Reihe &reihe) {
        return "<vadaru.Reihe: " + std::to_string(py::len(reihe.laeufe)) +
               " Läufe, seed " + std::to_string(reihe.seed) + ">";
      });

  static const std::string runDocText = runDoc();
  static const std::string sweepDocText = sweepDoc();
  py::options options;
  options.disable_function_signatures();
  m.def("run", &run, runDocText.c_str());
  m.def("sweep", &sweep, py::arg("variiere"), sweepDocText.c_str());
  options.enable_function_signatures();
  m.def("freigeben", &release,
        "Gibt den Speicher der Bevölkerung zurück; der nächste Lauf holt ihn "
        "wieder.");
  m.def("_testgitter", &setTestGrid, py::arg("groesse") = py::none(),
        "Nur für Tests: die Bevölkerung auf einem kleineren Gitter (16 bis "
        "9056 je Seite; "
        "None: das Gitter des Programms).");

  py::tuple states(MapStateCount);
  for (int s = 0; s < MapStateCount; ++s)
    states[static_cast<std::size_t>(s)] =
        utf8(mapStateCaption(static_cast<MapState>(s)));
  m.attr("ZUSTAENDE") = states;
}
