#pragma once
// Opening a shared object only once it has passed the checks of elf_image.h, and mapping exactly the bytes
// that passed them. The file is read once into a private copy, the copy is checked, and the dynamic loader
// opens the copy: a file replaced, cut or changed on disk between the check and the mapping cannot reach
// the process. The copy is a memory file opened as /proc/self/fd/N or, where /proc is not mounted, a file
// of a private temporary folder that is removed once mapped. Where no copy can be written at all (a file
// size limit), the file itself is checked and opened by its path while that still leads to the file
// checked. The loader knows a library by the name it was opened under: the same bytes opened again are
// found under the name they were loaded as.

#include "vantelor/platform/elf_image.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vantelor::platform {

/// Why a checked shared object could not be opened.
enum class LibraryFault {
    none,
    unreadable,  ///< the file cannot be opened, or is no regular file
    damaged,     ///< the bytes fail the check: cut short, changed, or no shared object for this process
    system,      ///< no private copy could be made (memory or temporary files)
    loader,      ///< the dynamic loader refused the checked bytes
};

struct CheckedLibrary {
    void* handle = nullptr;  ///< the loader's handle, or null
    LibraryFault fault = LibraryFault::none;
    std::string problem;  ///< the reason, without the file's name; empty when opened
};

/// Opens the shared object at `path` with `dlopen` and `flags` once its bytes pass `elf_image_problem`
/// (`sealed`: it must carry the build's seal). `checked`, when given, runs after the check and before the
/// mapping (tests change the file there).
CheckedLibrary open_checked_library(const std::string& path, bool sealed, int flags,
                                    const std::function<void()>& checked = {});

/// The same for the `size` bytes of an image that `read` gives (an image in memory).
CheckedLibrary open_checked_image(const ImageRead& read, std::uint64_t size, bool sealed, int flags);

}  // namespace vantelor::platform
