// numpy arrays over the module's results: table columns, the map's block
// counts and persons, pictures as RGB. Arrays take over the vectors they
// are made from; nothing is copied twice.
#pragma once

#include "map/PopulationMap.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <QImage>

#include <cstdint>
#include <vector>

namespace vadaru::python {

namespace py = pybind11;

// A numpy array over a vector it takes over: no copy.
template <typename T>
py::array_t<T> toArray(std::vector<T>&& values, std::vector<py::ssize_t> shape)
{
    auto* owner = new std::vector<T>(std::move(values));
    const py::capsule base(owner, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(std::move(shape), owner->data(), base);
}

// One value of each of `rows` as a one-dimensional array.
template <typename T, typename Row, typename Get>
py::array_t<T> column(const std::vector<Row>& rows, Get get)
{
    std::vector<T> values;
    values.reserve(rows.size());
    for (const Row& row : rows)
        values.push_back(static_cast<T>(get(row)));
    const auto n = static_cast<py::ssize_t>(values.size());
    return toArray(std::move(values), {n});
}

// Block counts of every week, weeks × blocks × blocks × states (uint16: a
// block holds at most 256 persons).
py::array_t<std::uint16_t> blockCountArray(const PopulationMap& map);
// The last recorded week's persons, grid × grid (uint8 states).
py::array_t<std::uint8_t> personArray(const PopulationMap& map);
// Height × width × 3 (uint8).
py::array_t<std::uint8_t> rgbArray(const QImage& image);

} // namespace vadaru::python
