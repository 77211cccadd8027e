#pragma once
// A file system whose times move in coarse steps, for the length of a test.

#include <vantelor/profiles/file_identity.h>

#include <chrono>

namespace vantelor::test {

class ScopedFileTimeStep {
public:
    explicit ScopedFileTimeStep(std::chrono::nanoseconds step) { detail::set_file_time_step(step); }
    ~ScopedFileTimeStep() { detail::set_file_time_step({}); }
    ScopedFileTimeStep(const ScopedFileTimeStep&) = delete;
    ScopedFileTimeStep& operator=(const ScopedFileTimeStep&) = delete;
};

}  // namespace vantelor::test
