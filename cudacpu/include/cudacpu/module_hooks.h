#pragma once
// A hook for tests of the module loader.

namespace cudacpu {

using ModuleCheckedHook = void (*)(const char* path);

/// `hook` runs with the file's path when a module file has been read and checked, before its image is
/// mapped (a test changes the file there); null removes it.
void set_module_checked_hook(ModuleCheckedHook hook);

}  // namespace cudacpu
