/*
 * Loads Qt's base translation catalogue and installs it application-wide.
 */
#include "widgets/GermanTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vadaru {

bool installGermanQtTexts()
{
    // The application object must exist first: as parent it keeps the translator alive after the
    // return.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_de"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace vadaru
