// Qt's image code hands large conversions and fills to its global thread
// pool and then waits for them; when no thread can be started it waits for
// good. The program therefore starts the pool's one thread itself before
// anything is drawn and keeps it: later work queues on that thread, and no
// thread has to be started while a painter waits.
#pragma once

#include <QString>

namespace vadaru {

// Starts and keeps the pool's single worker. False when no thread could be
// started: then nothing may draw or convert a large image, and the pool must
// not be waited for at exit (see qtWorkerThreadLost).
bool reserveQtWorkerThread();

// True when reserving handed the pool a thread that never started.
bool qtWorkerThreadLost();

// The German message for a program that cannot start a thread, ending in
// what cannot be done then.
QString noThreadMessage(
    const QString& consequence = QStringLiteral("das Diagramm kann nicht gezeichnet werden"));

} // namespace vadaru
