#pragma once
// Parameter values written as text (command lines): parsing with clear errors, and a one-line description.

#include <string>

#include "vantelor/ofxhost/param.h"

namespace vantelor::ofxhost {

// Numbers separated by commas for numeric parameters (as many as the parameter has dimensions, within
// its range), true/false/yes/no/on/off/1/0 for booleans, an option label or index for choices, an option
// or its label for string choices, the text itself for strings. HostError (kOfxStatErrValue) with a
// message that says what the parameter takes, otherwise.
ParamValue parse_param_value(const Param& param, const std::string& text);

// NAME, type, label, default, range and options, on one line.
std::string describe_param(const Param& param);

}  // namespace vantelor::ofxhost
