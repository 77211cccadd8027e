#pragma once
// Opening the CPU layer library that a plug-in ships beside its binary.

#include <string>

namespace cudacpu {

/// The layer library `file_name` for a plug-in whose binary lies in `folder`: the copy the process already
/// holds under that name when it is a layer (a host built on the layer shares it with the plug-in), else the
/// file of that name in `folder`, by its full path, mapped from the bytes that passed the check of a sealed
/// shared object (checked_library.h). Null, with `problem` naming the file and the reason, when it cannot
/// be loaded.
void* open_layer_library(const std::string& folder, const std::string& file_name, std::string& problem);

}  // namespace cudacpu
