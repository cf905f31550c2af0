// What a path is on disk, by lstat, for tests that check that a write never
// turned one kind of file into another.
#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

inline QString kindOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("fehlt");
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("Datei");
    case S_IFDIR:
        return QStringLiteral("Ordner");
    case S_IFLNK:
        return QStringLiteral("Link");
    case S_IFIFO:
        return QStringLiteral("FIFO");
    case S_IFCHR:
        return QStringLiteral("Geraet");
    case S_IFSOCK:
        return QStringLiteral("Socket");
    default:
        return QStringLiteral("anderes");
    }
}
