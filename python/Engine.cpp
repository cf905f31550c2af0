/*
 * Gives a Python call its turn at the shared population and carries errors back. EngineLock takes
 * the single engine, Engine::get builds the population on first use, and PythonCheckpoint runs the
 * progress callback and looks for signals during the work. A Python error caught there is stored,
 * crosses the C++ work as RunStopped, and is raised again by raise(). The remaining functions
 * prepare Qt for drawing and turn messages into exceptions.
 */
#include "python/Engine.h"

#include "app/CommandLine.h"
#include "app/Console.h"
#include "common/QtWorkerThread.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <clocale>
#include <stdexcept>

namespace vadaru::python {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

Population& Engine::get()
{
    // A failed size throws before anything is stored, so the next call asks again.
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

Engine& engine()
{
    static Engine theEngine;
    return theEngine;
}

EngineLock::EngineLock() : m_engine(engine())
{
    if (m_engine.owner == std::this_thread::get_id())
        throw std::runtime_error("Ein Fortschritts-Rückruf kann keinen weiteren Lauf starten: "
                                 "der laufende hält die Bevölkerung.");
    {
        // The GIL must go before the wait: the thread holding the mutex needs it for its
        // checkpoints, and both would otherwise wait forever.
        py::gil_scoped_release release;
        m_engine.mutex.lock();
    }
    m_engine.owner = std::this_thread::get_id();
}

EngineLock::~EngineLock()
{
    // Cleared before the unlock, because afterwards the next holder may already have written its
    // own id.
    m_engine.owner = std::thread::id();
    m_engine.mutex.unlock();
}

PythonCheckpoint::PythonCheckpoint(py::object progress) : m_progress(std::move(progress))
{
    if (m_progress.is_none())
        return;
    // Whether it takes (done, total, row); callables without a signature
    // (some built-ins) are called with two.
    try {
        // Binding three dummy values tests the signature without calling the callback; one taking
        // only (done, total) fails here.
        py::module_::import("inspect").attr("signature")(m_progress).attr("bind")(1, 2, 3);
        m_takesRow = true;
    } catch (py::error_already_set&) {
        m_takesRow = false;
    }
}

void PythonCheckpoint::reached(std::int64_t done, std::int64_t total,
                               const std::function<py::object()>& row)
{
    py::gil_scoped_acquire gil;
    try {
        if (!m_progress.is_none() && done > 0) {
            if (m_takesRow && row)
                m_progress(done, total, row());
            else
                m_progress(done, total);
        }
        // Runs even without a callback, so Ctrl-C still ends the work.
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    } catch (py::error_already_set& error) {
        m_error = std::make_unique<py::error_already_set>(std::move(error));
        throw RunStopped{};
    }
}

void PythonCheckpoint::raise()
{
    m_error->restore();
    m_error.reset();
    throw py::error_already_set();
}

void ensureGuiApplication()
{
    if (auto* app = QCoreApplication::instance()) {
        if (!qobject_cast<QGuiApplication*>(app))
            throw std::runtime_error("Im Prozess läuft schon eine Qt-Anwendung ohne Grafik; "
                                     "Bilder mit Text gehen so nicht.");
    } else {
        // Static, since QGuiApplication keeps referring to argc and argv for as long as it lives.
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

void raiseRunError(const QString& message)
{
    if (message == outOfMemoryMessage())
        throw std::bad_alloc(); // replaced by MemoryError with the German text
    throw InputError(message);
}

} // namespace vadaru::python
