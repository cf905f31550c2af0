// Texts the program's windows share: the product's name, which is the main
// window's caption at rest and the title of every message box, and Qt's own
// texts (file dialog, standard buttons) in German, the program's language,
// whatever the user's locale.
#pragma once

#include <QString>

namespace vadaru {

inline const QString ApplicationTitle = QStringLiteral("Vadaru Simulator");

// Loads Qt's German translations and installs them in the running
// application for good; false when they are not installed on the machine.
bool installGermanQtTexts();

} // namespace vadaru
