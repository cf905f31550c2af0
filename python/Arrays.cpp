/*
 * Flattens block counts, kept persons or a picture into a vector, last dimension fastest, and
 * gives it to toArray with a shape. The order of the loops has to match that shape, since only its
 * position tells what a value belongs to. The caller holds the GIL on entry.
 */
#include "python/Arrays.h"

namespace vadaru::python {

py::array_t<std::uint16_t> blockCountArray(const PopulationMap& map)
{
    const auto weeks = static_cast<std::size_t>(map.weekCount());
    const auto blocks = static_cast<std::size_t>(map.blocksPerSide());
    std::vector<std::uint16_t> counts(weeks * blocks * blocks * MapStateCount);
    {
        // Other Python threads may run during the count; the scope ends before toArray, which
        // creates Python objects and needs the lock again.
        py::gil_scoped_release release;
        auto* out = counts.data();
        // Starts at week 0, so the map must still hold its first week: weeks before
        // firstKeptWeek() cannot be read.
        for (int w = 0; w < map.weekCount(); ++w)
            for (int r = 0; r < map.blocksPerSide(); ++r)
                for (int c = 0; c < map.blocksPerSide(); ++c)
                    for (const std::int32_t n : map.blockCounts(w, r, c).count)
                        *out++ = static_cast<std::uint16_t>(n);
    }
    const auto b = static_cast<py::ssize_t>(blocks);
    return toArray(std::move(counts),
                   {static_cast<py::ssize_t>(weeks), b, b, py::ssize_t{MapStateCount}});
}

py::array_t<std::uint8_t> personArray(const PopulationMap& map)
{
    const int n = map.gridSize();
    std::vector<std::uint8_t> states(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    {
        py::gil_scoped_release release;
        auto* out = states.data();
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                *out++ = static_cast<std::uint8_t>(map.person(r, c));
    }
    return toArray(std::move(states), {n, n});
}

py::array_t<std::uint8_t> rgbArray(const QImage& image)
{
    const int h = image.height();
    const int w = image.width();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(h) * static_cast<std::size_t>(w) * 3);
    auto* out = pixels.data();
    for (int y = 0; y < h; ++y) {
        // Read as 32-bit QRgb values, so the image must have a 32-bit format; alpha is dropped.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            *out++ = static_cast<std::uint8_t>(qRed(line[x]));
            *out++ = static_cast<std::uint8_t>(qGreen(line[x]));
            *out++ = static_cast<std::uint8_t>(qBlue(line[x]));
        }
    }
    return toArray(std::move(pixels), {h, w, 3});
}

} // namespace vadaru::python
