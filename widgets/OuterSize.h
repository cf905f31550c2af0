// Window sizes given with the frame: the title bar and borders that the
// window system adds count toward them, so they are converted through the
// frame geometry before the window is resized.
#pragma once

#include <QWidget>

namespace vadaru {

// What the window system adds around the client area: nothing until the
// window is shown in a frame.
inline QSize outerFrameSize(const QWidget& window)
{
    return window.frameGeometry().size() - window.size();
}

inline void setOuterWidth(QWidget& window, int width)
{
    window.resize(width - outerFrameSize(window).width(), window.height());
}

inline void setOuterHeight(QWidget& window, int height)
{
    window.resize(window.width(), height - outerFrameSize(window).height());
}

} // namespace vadaru
