// The tests that start the program run it on a small grid: what they check
// (exit codes, messages, files and their formats) holds on any grid, and the
// program's own grid costs seconds per run. The few tests that need the
// full grid say so and carry the ctest label full-grid.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// 256 × 256 = 65,536 persons.
inline constexpr const char* SmallGridSize = "256";

// Inputs that fit the small grid, for a shell command line and as arguments.
#define SMALL_GRID_INPUTS "--infizierte 2000 --neu-infizierte 20 --impfungen 300 --steigt-auf 6000"

inline QStringList smallGridInputs()
{
    return QStringLiteral(SMALL_GRID_INPUTS).split(u' ');
}

inline void runOnSmallGrid(QProcessEnvironment& env)
{
    env.insert(QStringLiteral("VADARU_TEST_GRID_SIZE"), QString::fromLatin1(SmallGridSize));
}

// The environment of a started program: German numbers, no display, the
// small grid unless a test needs the program's own.
inline QProcessEnvironment headlessEnvironment(bool smallGrid = true)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VADARU_TEST_GRID_SIZE"));
    if (smallGrid)
        runOnSmallGrid(env);
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_NUMERIC"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// What a started program did: its exit code (-1 when it did not end
// normally), its stdout and its stderr.
struct ProgramOutput {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

inline ProgramOutput runProgram(const QString& program, const QStringList& args,
                                const QProcessEnvironment& env = headlessEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}
