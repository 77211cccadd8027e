/*
 * Shares one random generator across the process; a RandomDraws object holds its lock for as long
 * as it lives, so its draws come out uninterrupted. Reseeding takes the same lock, so a thread
 * must not call it while holding a RandomDraws.
 */
#include "vantelor/processing/random_engine.h"

#include <random>

namespace vantelor {

namespace {

struct SharedEngine {
    std::mutex mutex;
    std::mt19937 engine{std::random_device{}()};
};

SharedEngine& shared_engine()
{
    static SharedEngine shared;
    return shared;
}

}  // namespace

RandomDraws::RandomDraws() : lock_(shared_engine().mutex) {}

std::uint32_t RandomDraws::next()
{
    return static_cast<std::uint32_t>(shared_engine().engine());
}

float RandomDraws::uniform(float a, float b)
{
    // The top 24 bits fit a float exactly, keeping u below 1. A raw 0x80000000 gives u = 0.5,
    // which maps to 0.4 for the range -0.5 to 1.3.
    const float u = static_cast<float>(next() >> 8) * 0x1p-24f;
    return u * (b - a) + a;
}

float RandomDraws::unit()
{
    return uniform(0.0f, 1.0f);
}

void reseed_random_engine(std::uint32_t seed)
{
    SharedEngine& shared = shared_engine();
    std::lock_guard lock(shared.mutex);
    shared.engine.seed(seed);
}

}  // namespace vantelor
