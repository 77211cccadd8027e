#include <cudacpu/layer_library.h>

#include <vantelor/platform/elf_image.h>

#include <dlfcn.h>

namespace cudacpu {

void* open_layer_library(const std::string& folder, const std::string& file_name, std::string& problem)
{
    if (void* const held = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
        return held;
    // By its full path: a bare name is searched for from the library that calls the loader, which need not
    // be the plug-in (a host or a profiler may wrap the loader's functions).
    const std::string path = folder + "/" + file_name;
    problem = vantelor::platform::elf_file_problem(path, true);
    void* const library = problem.empty() ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!library && problem.empty()) {
        const char* const error = dlerror();
        problem = error ? error : "the loader refused it";
    }
    if (!library)
        problem = "its GPU layer library " + path + " cannot be loaded (" + problem + ")";
    return library;
}

}  // namespace cudacpu
