#include "SaveFile.h"

#include <QDir>
#include <QSaveFile>

namespace vadaru {

std::optional<QString> saveFileAtomically(const QString& fileName, const QByteArray& bytes)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    // Unbuffered, so that a short write shows here: a buffered QSaveFile
    // loses it in its final flush and commits the cut-off file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("Die Datei \u201E%1\u201C kann nicht angelegt werden: %2")
            .arg(shown, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return QStringLiteral("Die Datei \u201E%1\u201C konnte nicht vollständig geschrieben "
                              "werden (Datenträger voll?).")
            .arg(shown);
    }
    if (!file.commit())
        return QStringLiteral("Die Datei \u201E%1\u201C kann nicht gespeichert werden: %2")
            .arg(shown, file.errorString());
    return std::nullopt;
}

} // namespace vadaru
