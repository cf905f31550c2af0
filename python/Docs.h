// The help texts of the module's functions. Each begins with the function's
// signature, from which inspect.signature and help() read the keywords and
// their defaults; those of the inputs come from the table of inputs.
#pragma once

#include <string>

namespace vadaru::python {

std::string runDoc();
std::string sweepDoc();
std::string releaseDoc();
std::string testGridDoc();

} // namespace vadaru::python
