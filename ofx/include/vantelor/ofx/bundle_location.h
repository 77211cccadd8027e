#pragma once
// Which bundle the plug-in reads its resources (kernel module, catalogues) from. A bundle may be copied
// anywhere a host looks for plug-ins; the host reports the folder it loaded this plug-in from, and that
// copy's resources are the ones that belong to the binary running.

#include <string>

namespace vantelor::ofx {

struct BundleLocation {
    /// The bundle folder to read resources from.
    std::string folder;
    /// For the user when neither folder holds the kernel module (the effect cannot render); else empty.
    std::string problem;
};

/// The folder `reported` by the host (kOfxPluginPropFilePath; may be empty) when it holds the kernel
/// module, else the `installed` one. When neither holds it, the installed folder with a problem naming
/// both folders.
BundleLocation locate_bundle(const std::string& reported, const std::string& installed);

}  // namespace vantelor::ofx
