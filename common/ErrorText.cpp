/*
 * Maps errno values to German reasons through one table, searched by number in errnoReason and by
 * message text in fileErrorReason. Both give an empty text when no row matches, which withReason
 * accepts as "no reason known".
 */
#include "common/ErrorText.h"

#include <QFileDevice>

#include <array>
#include <cerrno>
#include <utility>

namespace vadaru {

namespace {

// The size must equal the number of rows: a larger one adds entries of errno 0 with a null text, a
// smaller one does not compile.
constexpr std::array<std::pair<int, const char*>, 17> reasons{{
    {ENOENT, "Den Ordner oder die Datei gibt es nicht"},
    {EACCES, "Keine Berechtigung"},
    {EPERM, "Keine Berechtigung"},
    {ENOSPC, "Der Datenträger ist voll"},
    {EDQUOT, "Das Speicherkontingent ist erschöpft"},
    {EROFS, "Das Dateisystem ist schreibgeschützt"},
    {EISDIR, "Das ist ein Ordner"},
    {ENOTDIR, "Ein Teil des Pfads ist kein Ordner"},
    {ENAMETOOLONG, "Der Dateiname ist zu lang"},
    {EFBIG, "Die Datei wird zu groß"},
    {EIO, "Fehler beim Lesen oder Schreiben des Datenträgers"},
    {ETXTBSY, "Die Datei ist ein laufendes Programm"},
    {EBUSY, "Die Datei ist belegt"},
    {EMFILE, "Zu viele offene Dateien"},
    {ENFILE, "Zu viele offene Dateien auf dem Rechner"},
    {EPIPE, "Der Empfänger liest nicht mehr"},
    {ELOOP, "Zu viele symbolische Verknüpfungen hintereinander"},
}};

} // namespace

QString errnoReason(int error)
{
    for (const auto& [value, reason] : reasons)
        if (value == error)
            return QString::fromUtf8(reason);
    return {};
}

QString fileErrorReason(const QFileDevice& file)
{
    // Compares texts instead of numbers: each row's value goes through qt_error_string until the
    // result equals the file's error string exactly.
    const QString qtText = file.errorString();
    for (const auto& [value, reason] : reasons)
        if (qtText == qt_error_string(value))
            return QString::fromUtf8(reason);
    return {};
}

QString withReason(const QString& message, const QString& reason)
{
    // The full stop is added here, so neither argument should end in one.
    return reason.isEmpty() ? message + u'.' : message + QStringLiteral(": ") + reason + u'.';
}

} // namespace vadaru
