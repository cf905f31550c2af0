#include "widgets/WindowPlacement.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vadaru {

namespace {

std::int64_t overlap(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : std::int64_t{both.width()} * both.height();
}

// Covering the inputs keeps the user from the next run: it weighs more than
// covering the chart or another window.
constexpr std::int64_t ControlsWeight = 4;

std::int64_t cost(const QRect& placed, const PlacementScene& scene)
{
    std::int64_t sum =
        overlap(placed, scene.owner) + (ControlsWeight - 1) * overlap(placed, scene.ownerControls);
    for (const QRect& other : scene.others)
        sum += overlap(placed, other);
    return sum;
}

QRect inside(QRect r, const QRect& available)
{
    r.moveLeft(std::clamp(r.left(), available.left(),
                          std::max(available.left(), available.right() + 1 - r.width())));
    r.moveTop(std::clamp(r.top(), available.top(),
                         std::max(available.top(), available.bottom() + 1 - r.height())));
    return r;
}

} // namespace

QRect placeWindow(QSize frame, int minHeight, const PlacementScene& scene)
{
    const QRect& room = scene.available;
    const QRect& owner = scene.owner;
    frame = frame.boundedTo(room.size());
    minHeight = std::min(minHeight, frame.height());

    // Right of the owner, left of it, then at the screen's edges; level with
    // the owner, below its inputs, below or above it, then the screen's edges.
    const int xs[] = {owner.right() + 1, owner.left() - frame.width(),
                      room.right() + 1 - frame.width(), room.left()};
    const int ys[] = {owner.top(),        scene.ownerControls.bottom() + 1,
                      owner.bottom() + 1, owner.top() - frame.height(),
                      room.top(),         room.bottom() + 1 - frame.height()};

    QRect best;
    std::int64_t bestCost = 0;
    for (const int y : ys)
        for (const int x : xs) {
            std::vector<int> heights{frame.height()};
            // Ending at the screen's bottom edge when the whole height does
            // not fit below this top edge.
            const int below = room.bottom() + 1 - y;
            if (below < frame.height() && below >= minHeight)
                heights.push_back(below);
            for (const int h : heights) {
                const QRect placed = inside(QRect(QPoint(x, y), QSize(frame.width(), h)), room);
                const std::int64_t c = cost(placed, scene);
                if (best.isNull() || c < bestCost ||
                    (c == bestCost && placed.height() > best.height())) {
                    best = placed;
                    bestCost = c;
                }
            }
        }
    return best;
}

} // namespace vadaru
