/*
 * Tests an output name from its text to what the file system has under it, and returns the first
 * objection, or nothing when there is none.
 */
#include "OutputName.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace vadaru {

std::optional<QString> checkOutputName(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("Der Dateiname ist leer.");
    if (path.startsWith(u'-'))
        return QStringLiteral("\"%1\" sieht wie eine Option aus, nicht wie ein Dateiname.")
            .arg(path);
    const QFileInfo info(path);
    if (path.endsWith(u'/') || info.isDir())
        return QStringLiteral("\"%1\" ist ein Ordner, keine Datei.").arg(path);
    if (!info.dir().exists())
        return QStringLiteral("Den Ordner von \"%1\" gibt es nicht.").arg(path);
    struct stat st {};
    // A failing stat, as for a file not there yet, is no objection. stat follows links, so a link
    // to /dev/null passes.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return QStringLiteral("\"%1\" ist keine gewöhnliche Datei.").arg(path);
    return std::nullopt;
}

} // namespace vadaru
