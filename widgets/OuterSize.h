// Window sizes given with the frame: the title bar and borders that the
// window system adds count toward them, so they are converted through the
// frame geometry before the window is resized.
#pragma once

#include <QWidget>

namespace vadaru {

inline void setOuterWidth(QWidget& window, int width)
{
    window.resize(width - (window.frameGeometry().width() - window.width()), window.height());
}

inline void setOuterHeight(QWidget& window, int height)
{
    window.resize(window.width(), height - (window.frameGeometry().height() - window.height()));
}

} // namespace vadaru
