// Where the program puts a window it opens: beside the main window where the
// screen has room, else where it covers least of the main window (its inputs
// and buttons count most) and of the program's other windows, always whole
// on the screen. A window too tall for the room left may be given less
// height, down to a minimum, when that keeps the inputs free.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

namespace vadaru {

// What a new window should keep clear of; all rectangles are frames in
// global coordinates.
struct PlacementScene {
    QRect available;     // the screen's available area
    QRect owner;         // the main window
    QRect ownerControls; // the part of it with the inputs and buttons
    QList<QRect> others; // the program's other shown windows
};

// The frame of a window of `frame` size (its height perhaps lowered, not
// below `minHeight`): inside `available`, covering as little as possible,
// right of the owner before left of it, the owner's top edge kept where
// that costs nothing.
QRect placeWindow(QSize frame, int minHeight, const PlacementScene& scene);

} // namespace vadaru
