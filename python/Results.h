// What vadaru.run and vadaru.sweep return: vadaru.Lauf and vadaru.Reihe,
// plain holders of data frames, arrays and the inputs.
#pragma once

#include "PopulationMap.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vadaru::python {

namespace py = pybind11;

// One run's results, as vadaru.run returns them.
struct Lauf {
  py::object tabelle;
  std::int32_t spitzenwoche = 1;
  py::object seed = py::none(); // None when the run was repeated from a Kennung
  std::string kennung;
  std::string impfreihenfolge;
  py::dict eingaben;
  py::object karte = py::none();
  py::object gitter = py::none();
  std::shared_ptr<PopulationMap> map;

  // The index of a week of the map (1, 2, ...; None the last), or
  // InputError when there is no map or no such week.
  int weekIndex(const py::object &woche) const;
};

// A sweep's results, as vadaru.sweep returns them.
struct Reihe {
  py::object laeufe;
  py::object zusammenfassung;
  std::uint64_t seed = 0;
  py::dict eingaben;
};

} // namespace vadaru::python
