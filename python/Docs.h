// The module's help texts that are made from the table of inputs: the
// keywords of vadaru.run and vadaru.sweep with their defaults and ranges.
#pragma once

#include <string>

namespace vadaru::python {

std::string runDoc();
std::string sweepDoc();

} // namespace vadaru::python
