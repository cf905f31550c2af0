// The module's one population and how Python calls reach it: one call at a
// time holds the population, the work runs without the GIL, and between
// weeks (a sweep: between runs) the GIL is taken back for the progress
// callback and for Ctrl-C. Every call that simulates goes through here.
#pragma once

#include "simulation/Population.h"
#include "python/PythonInputs.h"

#include <pybind11/pybind11.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

namespace vadaru::python {

std::string utf8(const QString& text);

// The module's one population and its generator, kept between calls as the
// program keeps them, so that a second run does not fault its memory in
// again.
struct Engine {
    std::mutex mutex;
    std::atomic<std::thread::id> owner;
    Random random;
    // The program's grid, or the tests' through the program's own variable.
    std::optional<int> gridSize;
    std::unique_ptr<Population> population;

    Population& get();
};

Engine& engine();

// Held for the whole of a call that uses the population. Calls from several
// Python threads take turns; a call from inside a progress callback, which
// would wait for itself, is refused.
class EngineLock {
public:
    EngineLock();
    ~EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    Engine& m_engine;
};

// Thrown through the run when Python wants it to end (Ctrl-C, an exception
// in the callback); the Python error waits in the checkpoint.
struct RunStopped {};

// Between weeks or runs: the GIL for the callback and for pending signals.
class PythonCheckpoint {
public:
    // A progress callback that takes three arguments gets the row of the
    // week or run done as well.
    explicit PythonCheckpoint(py::object progress);

    // Called without the GIL; `row` makes the row (a dict) with the GIL.
    void reached(std::int64_t done, std::int64_t total,
                 const std::function<py::object()>& row = {});

    // With the GIL: raises what stopped the run.
    [[noreturn]] void raise();

private:
    py::object m_progress;
    bool m_takesRow = false;
    std::unique_ptr<py::error_already_set> m_error;
};

// Text in a picture takes a GUI application; the offscreen platform gives
// one without a display. Made once, on first need, and kept.
void ensureGuiApplication();

// The run's German message as the Python error: MemoryError for the
// missing memory, Eingabefehler otherwise.
[[noreturn]] void raiseRunError(const QString& message);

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

} // namespace vadaru::python
