/*
 * Keeps one process-wide problem text, replaced and read under a mutex; readers get a copy, so
 * nothing they hold depends on the lock afterwards.
 */
#include "vantelor/platform/gpu_layer.h"

#include <mutex>

namespace vantelor::platform {

namespace {

struct Problem {
    std::mutex mutex;
    std::string text;
};

Problem& problem()
{
    static Problem instance;
    return instance;
}

}  // namespace

std::string gpu_layer_problem()
{
    Problem& p = problem();
    const std::lock_guard lock(p.mutex);
    return p.text;
}

void set_gpu_layer_problem(std::string text)
{
    Problem& p = problem();
    const std::lock_guard lock(p.mutex);
    p.text = std::move(text);
}

}  // namespace vantelor::platform
