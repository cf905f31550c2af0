// vadaru.anpassen: fitting free inputs to an observed weekly series from
// Python, over the fit library and the command line's own parser.
#pragma once

#include <pybind11/pybind11.h>

namespace vadaru::python {

// Adds anpassen() and its result type Anpassung to the module.
void registerFit(pybind11::module_& m);

} // namespace vadaru::python
