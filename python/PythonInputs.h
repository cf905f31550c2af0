// The inputs of vadaru.run and vadaru.sweep, read through the one table of
// inputs and options (InputTable.h): the Python keywords are the command
// line's option names with "_" for "-", a number is checked by the input's
// own rules, and a sweep is read by the command line's parser, so that the
// module accepts and refuses exactly what `vadaru --headless` does, with
// the same German messages. Every check of the module's inputs goes through
// here.
#pragma once

#include "inputs/InputTable.h"
#include "simulation/Population.h"
#include "simulation/SimulationRun.h"
#include "simulation/Kennung.h"
#include "simulation/Regeln.h"
#include "sweep/Sweep.h"
#include "simulation/UniformOrder.h"

#include <pybind11/pybind11.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vadaru::python {

namespace py = pybind11;

// "neu_infizierte" for the input --neu-infizierte.
std::string keywordOf(const InputSpec& input);

// An input's value in a run's inputs, as a Python number.
py::object inputValue(const TSimulationInputs& inputs, const InputSpec& input);
py::object inputValue(InputValue value);

// The keyword that lets a sweep have more than MaxRunsUnconfirmed runs, as
// --ja does on the command line.
inline constexpr const char* ConfirmKeyword = "viele_laeufe";

// A message of the libraries as Python says it: the command line's options
// by their keywords ("reproduktionsrate", "viele_laeufe=True"), numbers as
// Python writes them.
QString pythonMessage(const QString& message);

// Input that cannot be run; the module raises it as vadaru.Eingabefehler, a
// ValueError, with the German message in Python's words.
class InputError : public std::runtime_error {
public:
    explicit InputError(const QString& message)
        : std::runtime_error(pythonMessage(message).toStdString())
    {}
};

// The other arguments, each a TypeError with a German message naming the
// argument when it has the wrong type: a switch (True or False, numpy's
// bool too), a whole number (a bool is none), a file name (str, bytes or
// os.PathLike), a callable or None.
bool readSwitch(const py::object& value, const char* name);
// A number of any real type (int, float, numbers.Real, numpy's scalars and
// 0-d arrays; no bool) written so that the command line reads it back
// exactly; a whole number (no bool) written out in full.
QString numberArgument(const py::handle& value, const QString& name);
QString wholeArgument(const py::handle& value, const char* name);
std::int64_t readWholeNumber(const py::object& value, const char* name);
QString readFileName(const py::object& value, const char* name);
void checkCallable(const py::object& value, const char* name);

struct RunRequest {
    TSimulationInputs inputs;
    std::uint64_t seed = 0;
    // Given: the run starts from this generator state instead of the seed's.
    std::optional<TGeneratorState> kennung;
    Impfreihenfolge order = Impfreihenfolge::Standard;
    Regeln rules = Regeln::Standard;
};

// The inputs of one run by keyword (the others, and those given as None,
// keep their defaults), the seed (None: drawn from the clock), the Kennung
// of a run to repeat (None: the seed's), the vaccination order's name and
// the rules' name (None: "standard"), as --seed, --kennung,
// --impfreihenfolge and --regeln read them.
// Checked against the population's grid before anything is computed.
// Throws InputError, or TypeError for an unknown keyword or a value that is
// no number.
RunRequest readRunRequest(const py::dict& inputs, const py::object& seed, const py::object& kennung,
                          const py::object& order, const py::object& rules,
                          const py::object& measures, const Population& population);

// A schedule: None, or a list of measures, each a text as --massnahme
// takes it ("beginn=10;dauer=6;rate=*0,5") or a dict of the same keys
// ({"beginn": 10, "dauer": 6, "rate": "*0,5"}; numbers as numbers, a
// trigger or a factor as text, wiederholen as a bool). Checked by the
// command line's rules; InputError with its message, TypeError for what is
// no measure at all.
TMeasureList readMeasures(const py::object& measures);

// The vaccination order by its command-line name; None is the default.
Impfreihenfolge readOrder(const py::object& order);
// The rules by their command-line name; None is the default.
Regeln readRules(const py::object& rules);

// A sweep: the varied inputs (keyword to a list or 1-d array of values, a
// tuple (VON, BIS, SCHRITT) or "VON:BIS:SCHRITT"; a measure's value as
// "massnahme1.rate", by a range only), the fixed inputs by keyword (None:
// not given), runs per scenario, seed (None: drawn from the clock), order,
// rules, the schedule (as readMeasures), and whether more than
// MaxRunsUnconfirmed runs are confirmed. The plan is checked on the
// population's grid before the first run.
// With `file` (datei=) the sweep is the experiment file's (--reihe), and
// the keywords given add to it or replace what it says once: `varied`,
// `runs`, `order` and `rules` may then be None for "as the file says".
// `points` (hyperwuerfel=) is None or the count of a Latin hypercube's points.
struct SweepKeywords {
    py::object varied = py::none();
    py::object file = py::none();
    py::object points = py::none();
    py::object runs = py::none();
    py::object seed = py::none();
    py::object order = py::none();
    py::object rules = py::none();
    py::object measures = py::none();
    bool confirmed = false;
};
SweepPlan readSweepPlan(const SweepKeywords& keywords, const py::dict& fixed,
                        const Population& population);

} // namespace vadaru::python
