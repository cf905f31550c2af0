// The inputs of vadaru.run and vadaru.sweep. The Python keywords are the
// command line's option names with "_" for "-"; each value is written as the
// text of its option and read by the command line's own parsers, so that the
// module accepts and refuses exactly what `vadaru --headless` does, with the
// same German messages. Every check of the module's inputs goes through here.
#pragma once

#include "Population.h"
#include "SimulationRun.h"
#include "Sweep.h"

#include <pybind11/pybind11.h>

#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vadaru::python {

namespace py = pybind11;

// The six inputs in the order of TSimulationInputs, as the sweep names them.
inline constexpr std::array<SweepInput, 6> AllInputs{
    SweepInput::Infizierte, SweepInput::NeuInfizierte,     SweepInput::Impfungen,
    SweepInput::SteigtAuf,  SweepInput::Reproduktionsrate, SweepInput::Wochen};

// "neu_infizierte" for the option --neu-infizierte.
std::string keywordOf(SweepInput input);

// An input's value in a run's inputs, as a Python number.
py::object inputValue(const TSimulationInputs& inputs, SweepInput input);

// Input that cannot be run; the module raises it as vadaru.Eingabefehler, a
// ValueError, with the German message.
class InputError : public std::runtime_error {
public:
    explicit InputError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct RunRequest {
    TSimulationInputs inputs;
    std::uint64_t seed = 0;
};

// The inputs of one run, in AllInputs order (None: the default), and the
// seed (None: drawn from the clock). Checked against the population's grid
// before anything is computed. Throws InputError, or TypeError for a value
// that is no number.
RunRequest readRunRequest(const std::array<py::object, 6>& values, const py::object& seed,
                          const Population& population);

// A sweep: the varied inputs (keyword to (VON, BIS, SCHRITT) or "VON:BIS:SCHRITT"),
// the fixed inputs in AllInputs order (None: not given), runs per scenario
// and seed (None: drawn from the clock). Every scenario is checked against
// the population's grid before the first run.
SweepPlan readSweepPlan(const py::dict& varied, const std::array<py::object, 6>& fixed,
                        const py::object& runs, const py::object& seed,
                        const Population& population);

} // namespace vadaru::python
