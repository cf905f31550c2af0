/*
 * Turns two build-time macros into texts that versionLine joins behind the caller's program name.
 */
#include "common/BuildInfo.h"

#include "SourceRevision.h"

namespace vadaru {

QString programVersion()
{
    return QStringLiteral(VADARU_PROJECT_VERSION);
}

QString sourceRevision()
{
    return QString::fromUtf8(VADARU_SOURCE_REVISION);
}

QString versionLine(const QString& program)
{
    // A single arg call fills all three places, so "%2" inside a program name stays literal.
    return QStringLiteral("%1 %2 (Quelltext-Stand %3)")
        .arg(program, programVersion(), sourceRevision());
}

} // namespace vadaru
