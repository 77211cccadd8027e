#pragma once
// The process-wide random engine of the animated tools: one 32-bit Mersenne Twister, seeded once from the
// platform's random device. Instances render on several host threads at once, so every draw holds the
// engine's lock; tests reseed it to replay a sequence.

#include <cstdint>
#include <mutex>

namespace vantelor {

/// Draws from the shared engine while it holds the engine's lock: keep one only for a batch of draws.
class RandomDraws {
public:
    RandomDraws();

    /// The engine's next 32-bit output.
    std::uint32_t next();
    /// u (b - a) + a with u = (next() >> 8) 2^-24, a value in [a, b) for a < b.
    float uniform(float a, float b);
    /// uniform(0, 1).
    float unit();

private:
    std::unique_lock<std::mutex> lock_;
};

/// Restarts the shared engine from `seed`.
void reseed_random_engine(std::uint32_t seed);

}  // namespace vantelor
