// Chart points: the simulation builds curves of them, the chart stores copies.
#pragma once

#include <cstdint>
#include <vector>

namespace vadaru {

struct TMessrecord {
    double X = 0.0;
    double Y = 0.0;
    // Colour (0x00BBGGRR) of the segment that starts at this point; 0 keeps
    // the curve's own colour.
    std::uint32_t Farbe = 0;
};

using TMesswerte = std::vector<TMessrecord>;

} // namespace vadaru
