// The program's help where a desktop user looks for it: a German page
// shown inside the program (F1, the chart's context menu), the tooltips of
// the six inputs, and "Über Vadaru" with the version and the source
// revision. The texts about the inputs come from the one table of inputs.
#pragma once

#include <QString>

class QTextBrowser;
class QWidget;

namespace vadaru {

struct InputSpec;

// The help page as HTML: the inputs, the vaccination ramp, the infection
// rule, the two vaccination orders, the map's colours, repeating a run and
// the keys.
QString helpHtml();
// An input's tooltip: what it is, its unit and the values it takes.
QString inputToolTip(const InputSpec& input);
// "Über Vadaru": the version line with the source revision.
QString aboutText();

// The help window, one for the program, shown and raised; created hidden
// on the first call, owned by `parent`'s window.
QTextBrowser* showHelp(QWidget* parent);

} // namespace vadaru
