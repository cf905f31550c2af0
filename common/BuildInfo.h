// What a build is: the program's version and the source revision it was
// made from, for --version and for the text chunks of the pictures.
#pragma once

#include <QString>

namespace vadaru {

QString programVersion();
// The commit's short hash, with " mit Änderungen" when the checkout had
// uncommitted changes; "unbekannt" when built outside a repository.
QString sourceRevision();
// "vadaru 1.0.0 (Quelltext-Stand 0123456789ab)", for the given program name.
QString versionLine(const QString& program);

} // namespace vadaru
