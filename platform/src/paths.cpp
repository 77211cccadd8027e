/*
 * Builds the paths of the bundle's resources and helper applications. The bundle folder in use
 * starts as the installed one and can be replaced at run time; both access functions lock the same
 * holder, and readers get a copy. The path builders take the folder as a parameter and do not
 * check that the file exists.
 */
#include "vantelor/platform/paths.h"

#include "vantelor/platform/string_hash.h"

#include <algorithm>
#include <mutex>

#ifndef VANTELOR_BUNDLE_DIR
#error "VANTELOR_BUNDLE_DIR must be defined by the build"
#endif

namespace vantelor::platform {

namespace {

// The folder in use: written when an effect is described, read by renders on any thread.
struct BundleFolder {
    std::mutex mutex;
    std::string folder = installed_bundle_folder();
};

BundleFolder& bundle_folder_in_use()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static BundleFolder in_use;
    return in_use;
}

}  // namespace

const std::string& installed_bundle_folder()
{
#ifdef _WIN32
    static const std::string folder =
        "C:\\Program Files\\Common Files\\OFX\\Plugins\\VantelorHalationCuda_x86_64_v7.ofx.bundle";
#else
    static const std::string folder = VANTELOR_BUNDLE_DIR;
#endif
    return folder;
}

std::string bundle_folder()
{
    BundleFolder& in_use = bundle_folder_in_use();
    const std::lock_guard lock(in_use.mutex);
    return in_use.folder;
}

void use_bundle_folder(std::string folder)
{
    BundleFolder& in_use = bundle_folder_in_use();
    const std::lock_guard lock(in_use.mutex);
    in_use.folder = std::move(folder);
}

std::string fatbin_path(const std::string& bundle)
{
    return bundle + "/Contents/Resources/default.fatbin";
}

std::string lut_generator_path(const std::string& bundle)
{
    return bundle + "/Contents/apps/Cubewright" + executable_suffix;
}

std::string profile_fetcher_path(const std::string& bundle)
{
    return bundle + "/Contents/apps/Stockpuller" + executable_suffix;
}

std::string native_path(std::string_view path)
{
    std::string native(path);
#ifndef _WIN32
    // Turns a\b into a/b, so paths written with Windows separators also work here.
    std::replace(native.begin(), native.end(), '\\', '/');
#endif
    return native;
}

std::string& default_fatbin_path(std::string& path)
{
    // Takes one locked copy of the folder, so a change on another thread cannot mix two folders in
    // one path.
    path = fatbin_path(bundle_folder());
    return path;
}

std::uint64_t default_library_source(std::string& source)
{
    source.clear();  // this build carries no in-memory module image
    return string_hash(source);
}

}  // namespace vantelor::platform
