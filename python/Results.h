// What vadaru.run and vadaru.sweep return: vadaru.Lauf and vadaru.Reihe,
// holders of data frames, arrays and the inputs, and their state as pickle
// and the files of speichern() keep it: plain values, arrays and frames,
// from which the map and the chart are made again.
#pragma once

#include "map/PopulationMap.h"
#include "simulation/RunIdentity.h"
#include "simulation/SimulationRun.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vadaru::python {

namespace py = pybind11;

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
    // What the chart and the pictures' text chunks are made from.
    std::vector<TWeekResult> rows;
    TRunIdentity identity;
    std::shared_ptr<PopulationMap> map;

    // The index of a week of the map (1, 2, ...; None the last), or
    // InputError when there is no map or no such week.
    int weekIndex(const py::object& woche) const;
};

// A run's results from what it recorded; `stopped` runs have no peak of
// their own, theirs is that of the weeks done.
std::shared_ptr<Lauf> makeLauf(const QStringList& headers, std::vector<TWeekResult> rows,
                               std::int32_t peakWeek, const TRunIdentity& identity,
                               bool fromKennung, std::uint64_t seed,
                               std::shared_ptr<PopulationMap> map);

// A sweep's results, as vadaru.sweep returns them.
struct Reihe {
    py::object laeufe;
    py::object zusammenfassung;
    py::object wochen;
    std::uint64_t seed = 0;
    std::string regeln;
    py::dict eingaben;
    py::dict variiert;
};

py::dict inputDict(const TSimulationInputs& inputs);
// A schedule among the inputs, as the texts --massnahme takes, under
// "massnahmen"; no entry without measures.
void addMeasures(py::dict& inputs, const TMeasureList& measures);

py::dict stateOf(const Lauf& lauf);
std::shared_ptr<Lauf> laufFromState(const py::dict& state);
py::dict stateOf(const Reihe& reihe);
std::shared_ptr<Reihe> reiheFromState(const py::dict& state);

} // namespace vadaru::python
