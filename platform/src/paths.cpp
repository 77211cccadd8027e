#include "vantelor/platform/paths.h"

#include "vantelor/platform/string_hash.h"

#include <algorithm>

#ifndef VANTELOR_BUNDLE_DIR
#error "VANTELOR_BUNDLE_DIR must be defined by the build"
#endif

namespace vantelor::platform {

const std::string& bundle_folder()
{
#ifdef _WIN32
    static const std::string folder =
        "C:\\Program Files\\Common Files\\OFX\\Plugins\\VantelorHalationCuda_x86_64_v7.ofx.bundle";
#else
    static const std::string folder = VANTELOR_BUNDLE_DIR;
#endif
    return folder;
}

std::string native_path(std::string_view path)
{
    std::string native(path);
#ifndef _WIN32
    std::replace(native.begin(), native.end(), '\\', '/');
#endif
    return native;
}

std::string& default_fatbin_path(std::string& path)
{
    path = bundle_folder() + "/Contents/Resources/default.fatbin";
    return path;
}

std::uint64_t default_library_source(std::string& source)
{
    source.clear();  // this build carries no in-memory module image
    return string_hash(source);
}

}  // namespace vantelor::platform
