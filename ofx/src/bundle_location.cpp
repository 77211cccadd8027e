/*
 * Chooses the bundle folder from which the GPU kernel module is read: the reported folder wins
 * over the installed one when both hold the module. When neither does, the installed folder is
 * still returned, now with a message for the user, so an empty message means the module was found.
 */
#include "vantelor/ofx/bundle_location.h"

#include <vantelor/platform/paths.h>

#include <filesystem>

namespace vantelor::ofx {

namespace {

bool holds_kernel_module(const std::string& bundle)
{
    // With an error_code, a missing or unreadable path counts as "no module" instead of throwing.
    std::error_code error;
    return !bundle.empty() && std::filesystem::is_regular_file(platform::fatbin_path(bundle), error);
}

}  // namespace

BundleLocation locate_bundle(const std::string& reported, const std::string& installed)
{
    if (holds_kernel_module(reported))
        return {reported, {}};
    if (holds_kernel_module(installed))
        return {installed, {}};
    const std::string where = reported.empty() || reported == installed
                                  ? "is not in the installed bundle \"" + installed + "\""
                                  : "is neither in the bundle the host loaded, \"" + reported +
                                        "\", nor in the installed bundle \"" + installed + "\"";
    return {installed, "Vantelor Halation cannot render: its GPU kernel module (Contents/Resources/default.fatbin) " +
                           where + ". Reinstall the plug-in bundle."};
}

}  // namespace vantelor::ofx
