// Window sizes given with the frame: the title bar and borders that the
// window system adds count toward them, so they are converted through the
// frame geometry before the window is resized.
#pragma once

#include <QApplication>
#include <QWidget>

namespace vadaru {

// What the window system adds around the client area: nothing until the
// window is shown in a frame.
inline QSize outerFrameSize(const QWidget& window)
{
    return window.frameGeometry().size() - window.size();
}

// The window's own frame once the window system has told it; before that
// the frame of another shown window of the program, which the same window
// manager decorates alike; nothing when no frame is known yet.
inline QSize knownFrameSize(const QWidget& window)
{
    const QSize own = outerFrameSize(window);
    if (!own.isNull())
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && other->isWindow() &&
            !outerFrameSize(*other).isNull() && other->windowType() == window.windowType())
            return outerFrameSize(*other);
    return own;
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
