// Intentionally empty: the shared CUDA runtime library is the CPU CUDA layer's archive linked whole (see
// CMakeLists.txt); a shared library needs one source of its own.
