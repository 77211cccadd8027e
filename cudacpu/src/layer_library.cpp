#include <cudacpu/layer_library.h>

#include <vantelor/platform/checked_library.h>

#include <dlfcn.h>

namespace cudacpu {

void* open_layer_library(const std::string& folder, const std::string& file_name, std::string& problem)
{
    // A library the process holds under that name is shared only when it is a layer (it defines the call
    // that only the layer has): one that a host or another library loaded unchecked may be anything.
    // Otherwise the bundle's copy, checked, is loaded beside it.
    if (void* const held = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        if (dlsym(held, "cuCpuModuleLoadProblem"))
            return held;
        dlclose(held);
    }
    // By its full path: a bare name is searched for from the library that calls the loader, which need not
    // be the plug-in (a host or a profiler may wrap the loader's functions).
    const std::string path = folder + "/" + file_name;
    const vantelor::platform::CheckedLibrary opened =
        vantelor::platform::open_checked_library(path, true, RTLD_NOW | RTLD_LOCAL);
    if (!opened.handle)
        problem = "its GPU layer library " + path + " cannot be loaded (" + opened.problem + ")";
    return opened.handle;
}

}  // namespace cudacpu
