// The texture helpers' four-lane half conversions against converting each element on its own: every half
// bit pattern widened and copied between half storage, and a sweep of floats narrowed (ties, subnormals, NaN,
// infinities and the limits of half range), with the thread's flush-to-zero and denormals-are-zero modes off and on.

#include "fixture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

using HalfLanes = CudaTest;

std::uint32_t bits_of(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float float_of(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

float widened(std::uint16_t h)
{
    _Float16 v;
    std::memcpy(&v, &h, sizeof v);
    return static_cast<float>(v);
}

/// The storage rule of half textures, element by element: NaN becomes 0, magnitudes are held to 65504,
/// then the value is rounded to the nearest half, ties to even.
std::uint16_t narrowed(float f)
{
    const float held = std::isnan(f) ? 0.0f : std::fmin(std::fmax(f, -65504.0f), 65504.0f);
    const _Float16 v = static_cast<_Float16>(held);
    std::uint16_t h;
    std::memcpy(&h, &v, sizeof h);
    return h;
}

/// Floats where rounding to half can go wrong: every half value, the midpoints between neighbouring halves
/// (ties) and the floats on either side of them, float subnormals, the range limits, infinities, NaN, and
/// random bit patterns; each with both signs.
std::vector<float> float_sweep()
{
    std::vector<float> v;
    const auto both = [&](float f) {
        v.push_back(f);
        v.push_back(-f);
    };
    for (std::uint32_t h = 0; h < 0x7c00; ++h) {
        const float a = widened(std::uint16_t(h)), b = widened(std::uint16_t(h + 1));
        const float mid = a + (b - a) / 2.0f;  // exact: a half has 11 significant bits
        for (float f : {a, mid, std::nextafter(mid, 0.0f), std::nextafter(mid, 1e9f)})
            both(f);
    }
    for (std::uint32_t u : {0x00000001u, 0x00000002u, 0x00400000u, 0x007fffffu, 0x00800000u, 0x33000000u, 0x33000001u,
                            0x337fffffu, 0x38800000u, 0x387fffffu})
        both(float_of(u));
    for (float f : {65504.0f, std::nextafter(65504.0f, 1e9f), 65519.99f, 65520.0f, 65536.0f, 1e10f,
                    std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()})
        both(f);
    for (std::uint32_t u : {0x7f800001u, 0x7fc00000u, 0x7fffffffu, 0x7fa00000u})
        both(float_of(u));
    std::mt19937 random(14);
    for (int i = 0; i < 200000; ++i)
        v.push_back(float_of(random()));
    while (v.size() % 4)
        v.push_back(0.0f);
    return v;
}

TEST_F(HalfLanes, EveryHalfWidensAndFloatsNarrowAsElementByElement)
{
    std::vector<std::uint16_t> halves(65536);
    for (std::uint32_t h = 0; h < 65536; ++h)
        halves[h] = std::uint16_t(h);
    const std::vector<float> floats = float_sweep();
    int count = int(std::max(halves.size(), floats.size()) / 4);
    halves.resize(std::size_t(count) * 4);
    std::vector<float> wide = floats;
    wide.resize(std::size_t(count) * 4);

    auto* device_halves = device_buffer<std::uint16_t>(halves.size());
    auto* device_floats = device_buffer<float>(halves.size());
    auto* device_restored = device_buffer<std::uint16_t>(halves.size());
    auto* device_wide = device_buffer<float>(wide.size());
    auto* device_narrowed = device_buffer<std::uint16_t>(wide.size());
    ASSERT_EQ(cudaMemcpy(device_halves, halves.data(), halves.size() * 2, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(device_wide, wide.data(), wide.size() * 4, cudaMemcpyHostToDevice), cudaSuccess);
    const CUfunction f = probe("kernel_probe_half4");
    for (int flush : {0, 1}) {
        SCOPED_TRACE(flush ? "flush-to-zero and denormals-are-zero" : "default mode");
        void* params[] = {&device_halves, &device_floats, &device_restored, &device_wide, &device_narrowed,
                          &count,         &flush};
        ASSERT_EQ(cuLaunchKernel(f, unsigned(count + 255) / 256, 1, 1, 256, 1, 1, 0, stream, params, nullptr),
                  CUDA_SUCCESS);
        const auto got_floats = read_back(device_floats, halves.size());
        for (std::uint32_t h = 0; h < 65536; ++h)
            ASSERT_EQ(bits_of(got_floats[h]), bits_of(widened(std::uint16_t(h)))) << std::hex << "half 0x" << h;
        // A copy between half storage keeps the bits that a round trip through float keeps.
        const auto got_restored = read_back(device_restored, halves.size());
        for (std::uint32_t h = 0; h < 65536; ++h)
            ASSERT_EQ(got_restored[h], narrowed(widened(std::uint16_t(h)))) << std::hex << "half 0x" << h;
        const auto got_halves = read_back(device_narrowed, floats.size());
        for (std::size_t i = 0; i < floats.size(); ++i)
            ASSERT_EQ(got_halves[i], narrowed(floats[i])) << std::hex << "float 0x" << bits_of(floats[i]);
    }
}

}  // namespace
