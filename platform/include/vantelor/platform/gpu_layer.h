#pragma once
// Why the library that serves the GPU API could not be loaded. The code that loads it says so here; the
// effect tells the user, since without it no frame can be rendered.

#include <string>

namespace vantelor::platform {

/// The problem (naming the library file and the reason), or an empty string when there is none.
std::string gpu_layer_problem();

void set_gpu_layer_problem(std::string problem);

}  // namespace vantelor::platform
