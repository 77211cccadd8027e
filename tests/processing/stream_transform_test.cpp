// The colour-space stream transform on the CPU CUDA layer: round trips of every listed space in float and
// half storage, the kernel's order of curve, matrices and table, its arguments, the table cache's entries
// and the refusal to run without a table.

// This executable loads no probe kernels; the shared CUDA fixture names their module.
#ifndef VANTELOR_PROBE_MODULE
#define VANTELOR_PROBE_MODULE ""
#endif
#include "gpu/image_fixture.h"

#include <vantelor/gpu/cuda/context.h>

#include "vantelor/processing/kernels/stream_transform.h"
#include "vantelor/processing/overlay_image_cache.h"
#include "vantelor/resources/color_tables.h"
#include "vantelor/states/stream_input.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using vantelor::CLut;
using vantelor::ColorSpace;
using vantelor::StreamTransform;
using vantelor::TextureHolder;
using vantelor::processor::video::StreamInputPlugin;
namespace resources = vantelor::resources;

/// Every space the list can offer, table spaces included.
const StreamInputPlugin& full_list()
{
    static const StreamInputPlugin list({0, true, true});
    return list;
}

const ColorSpace& listed(const char* id)
{
    return full_list().get_space(full_list().index_of_id(id));
}

/// A space with both Cineon tables, as the film chain's print-log space has.
ColorSpace print_log_space()
{
    ColorSpace space;
    space.transform_lut = vantelor::builtin_lut(resources::ColorTableSpace::cineon_log);
    space.id = "cineon_print_log";
    space.name = "Cineon Film Log";
    return space;
}

class StreamTransforms : public ImageTest {
protected:
    void SetUp() override
    {
        vantelor::clear_stream_transform_luts();
        ImageTest::SetUp();
    }

    void TearDown() override
    {
        // The cached tables live on this test's queue: release them while it exists.
        vantelor::clear_stream_transform_luts();
        ImageTest::TearDown();
    }

    /// The frame after one transform of `frame` (width x height) in the given storage.
    std::vector<float> transformed(const ColorSpace& space, int direction, const std::vector<float>& frame,
                                   std::size_t width, std::size_t height, Format format = Format::rgba32float,
                                   float impact = 1.0f)
    {
        const auto source = texture_of(frame, width, height, format);
        const auto destination = blank(width, height, format);
        StreamTransform(stream, source, destination, space, direction, impact, no_wait, "").process();
        return floats_of(destination);
    }

    /// Direction 1, then direction 0, in one storage kind throughout.
    std::vector<float> round_trip(const ColorSpace& space, const std::vector<float>& frame, std::size_t width,
                                  std::size_t height, Format format)
    {
        const auto source = texture_of(frame, width, height, format);
        const auto working = blank(width, height, format);
        const auto back = blank(width, height, format);
        StreamTransform(stream, source, working, space, 1, 1.0f, no_wait, "").process();
        StreamTransform(stream, working, back, space, 0, 1.0f, no_wait, "").process();
        return floats_of(back);
    }

    template <typename T>
    static T param(const cudacpu::LaunchRecord& launch, std::size_t index)
    {
        T value{};
        std::memcpy(&value, launch.params.at(index).data(), sizeof value);
        return value;
    }

    static cudacpu::LaunchRecord last_launch()
    {
        const auto log = cudacpu::launch_log();
        if (log.empty())
            throw std::runtime_error("nothing was launched");
        return log.back();
    }
};

/// A frame of `pixels` pixels cycling through `colours`, alpha varying.
std::vector<float> frame_of(const std::vector<std::array<float, 3>>& colours, std::size_t pixels)
{
    std::vector<float> frame;
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto& c = colours[i % colours.size()];
        frame.insert(frame.end(), {c[0], c[1], c[2], 0.25f + 0.5f * static_cast<float>(i % 3) / 2.0f});
    }
    return frame;
}

/// Colours of the space that the way back reproduces: images of mild working colours under the table
/// that converts into the space (grid entries, so exact), clipped ones left out.
std::vector<std::array<float, 3>> table_colours(const resources::ColorTable& forward)
{
    const float floor = *std::min_element(forward.data, forward.data + 4 * 65 * 65 * 65);
    std::vector<std::array<float, 3>> colours;
    for (int grey = 12; grey <= 52; grey += 4)
        for (int d : {-2, 0, 2})
            for (int e : {-2, 0, 2}) {
                const float* t = forward.data + 4 * ((grey + d) + 65 * ((grey - e) + 65 * (grey + e)));
                if (std::any_of(t, t + 3, [floor](float v) { return v <= floor + 1e-6f || v >= 1.0f - 1e-6f; }))
                    continue;
                colours.push_back({t[0], t[1], t[2]});
            }
    return colours;
}

/// The inverse of a 4x4 matrix by Gauss-Jordan elimination with partial pivoting.
vantelor::math::float4x4 inverse_of(const vantelor::math::float4x4& m)
{
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m(r, c);
            a[r][4 + c] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double f = a[r][c] / a[c][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    vantelor::math::float4x4 inverse;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inverse(r, c) = static_cast<float>(a[r][4 + c] / a[r][r]);
    return inverse;
}

/// Half-float rounding of v: half an ulp at its magnitude.
float half_step(float v)
{
    return std::max(std::abs(v), 1.0f / 16384.0f) * 0x1p-11f;
}

TEST_F(StreamTransforms, IdentitySpacesCopyExactly)
{
    const std::vector<std::array<float, 3>> colours{{0.0f, 0.5f, 1.0f}, {-0.25f, 2.5f, 0.125f}, {0.3f, 0.3f, 0.3f}};
    for (const char* id : {"rec_709_g22", "rec_2020_g22", "camera"})
        for (Format format : {Format::rgba32float, Format::rgba16float}) {
            SCOPED_TRACE(id);
            const auto frame = frame_of(colours, 7 * 3);
            const auto stored = floats_of(texture_of(frame, 7, 3, format));
            EXPECT_EQ(transformed(listed(id), 1, frame, 7, 3, format), stored);
            EXPECT_EQ(round_trip(listed(id), frame, 7, 3, format), stored);
        }
}

TEST_F(StreamTransforms, GammaSpaceRoundTripsAnalytically)
{
    const ColorSpace& space = listed("apple_gamma");
    const std::vector<std::array<float, 3>> colours{
        {0.0f, 0.5f, 1.0f}, {0.01f, 0.2f, 0.9f}, {-0.3f, 1.4f, 0.75f}, {0.001f, 0.0f, 0.33f}};
    const auto frame = frame_of(colours, 5 * 2);
    // Into the working space the code values rise by the power 0.9.
    const auto working = transformed(space, 1, frame, 5, 2);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const float v = frame[i];
        const float expected = i % 4 == 3 ? v : std::copysign(std::pow(std::abs(v), 0.9f), v);
        ASSERT_NEAR(working[i], expected, 1e-6f) << i;
    }
    for (Format format : {Format::rgba32float, Format::rgba16float}) {
        const auto stored = floats_of(texture_of(frame, 5, 2, format));
        const auto back = round_trip(space, frame, 5, 2, format);
        const bool half = format == Format::rgba16float;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // In half storage the working value is rounded too; the way back's slope is at most 1.2 here.
            const float tolerance = 1e-5f + (half ? 2.2f * half_step(stored[i]) : 0.0f);
            ASSERT_NEAR(back[i], stored[i], tolerance) << i << (half ? " half" : " float");
        }
    }
}

/// Mode 1 gives the plain spaces the gamma curve with matrices of zeros: a matrix of zeros converts
/// nothing (it would turn every frame black), so the space still round-trips.
TEST_F(StreamTransforms, ZeroMatricesCarryNoConversion)
{
    const StreamInputPlugin mode1({1, false, true});
    const ColorSpace& space = mode1.get_space(0);
    const std::vector<float> frame{0.25f, 0.5f, 0.75f, 1.0f};
    const auto working = transformed(space, 1, frame, 1, 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(working[k], std::pow(frame[k], 0.9f), 1e-6f);
    const auto back = round_trip(space, frame, 1, 1, Format::rgba32float);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(back[k], frame[k], 1e-5f);
}

TEST_F(StreamTransforms, TableSpacesRoundTripThroughTheirTables)
{
    const auto print_log = print_log_space();
    const ColorSpace* spaces[] = {&listed("aces_cct_ap1"), &listed("dvr_wg_rec709"), &listed("dvr_wg_intermediate"),
                                  &print_log};
    for (const ColorSpace* space : spaces) {
        SCOPED_TRACE(space->id);
        const resources::ColorTable forward{space->transform_lut.forward.size, 4, space->transform_lut.forward.data};
        const auto colours = table_colours(forward);
        ASSERT_GT(colours.size(), 50u);
        const std::size_t width = 13, height = (colours.size() + width - 1) / width;
        const auto frame = frame_of(colours, width * height);
        for (Format format : {Format::rgba32float, Format::rgba16float}) {
            const bool half = format == Format::rgba16float;
            const auto stored = floats_of(texture_of(frame, width, height, format));
            const auto back = round_trip(*space, frame, width, height, format);
            float worst = 0.0f;
            for (std::size_t i = 0; i < frame.size(); ++i) {
                // Half storage rounds the working value (the way back's slope is at most about 4) and the
                // result.
                const float tolerance = 2e-3f + (half ? 5.0f * half_step(1.0f) : 0.0f);
                ASSERT_NEAR(back[i], stored[i], tolerance) << i << (half ? " half" : " float");
                worst = std::max(worst, std::abs(back[i] - stored[i]));
            }
            RecordProperty(space->id + (half ? "_half" : "_float"), std::to_string(worst));
        }
    }
}

TEST_F(StreamTransforms, TablesMeetTheirSamplesOnTheGpu)
{
    const auto print_log = print_log_space();
    struct Case {
        const ColorSpace* space;
        int direction;
        float in;
        float out;
    };
    const Case cases[] = {
        {&listed("aces_cct_ap1"), 0, 0.0f, 0.0939f},
        {&listed("aces_cct_ap1"), 0, 1.0f, 0.7846f},
        {&listed("aces_cct_ap1"), 1, 1.0f, 1.0f},
        {&print_log, 0, 0.5f, 0.459f},
        {&print_log, 1, 0.0f, 0.0929f},
        {&print_log, 1, 1.0f, 1.0f},
        {&listed("dvr_wg_intermediate"), 1, 1.0f, 0.9969f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.space->id << " direction " << c.direction << " in " << c.in);
        const auto out = transformed(*c.space, c.direction, {c.in, c.in, c.in, 1.0f}, 1, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.out, 1e-4f);
        EXPECT_EQ(out[3], 1.0f);
    }
}

/// The list's Cineon entry has a table only out of the working space: its frames enter unconverted and
/// leave through the forward table.
TEST_F(StreamTransforms, CineonEntryConvertsOnlyOnTheWayOut)
{
    const ColorSpace& space = listed("cineon_log");
    const auto frame = frame_of({{0.5f, 0.5f, 0.5f}, {0.2f, 0.6f, 0.9f}}, 2);
    EXPECT_EQ(transformed(space, 1, frame, 2, 1), frame);
    const auto back = round_trip(space, frame, 2, 1, Format::rgba32float);
    const auto expected = transformed(print_log_space(), 0, frame, 2, 1);
    EXPECT_EQ(back, expected);
    EXPECT_NEAR(back[0], 0.459f, 1e-4f);
    EXPECT_NE(cudacpu::launch_log().back().params.at(8).at(0), 0);
}

/// A transfer whose curve and matrix do not commute: direction 1 applies the curve, then matrix_a;
/// direction 0 matrix_b, then the inverse curve, so the round trip holds only in that order.
TEST_F(StreamTransforms, CurveThenMatrixAndBackInReverse)
{
    ColorSpace space;
    space.id = "test_mix";
    space.transform_func.is_identity = false;
    space.transform_func.params = {1, {2.0f, 0.1f, 0.9f, 0.0f, 1.0f, 0.0f}};
    const vantelor::math::float4x4 mix{
        {0.8f, 0.2f, 0.0f, 0.05f}, {0.1f, 0.7f, 0.2f, 0.0f}, {0.0f, 0.3f, 0.7f, -0.02f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    space.transform_func.matrix_a = mix;
    space.transform_func.matrix_b = inverse_of(mix);
    const std::array<float, 3> c{0.3f, 0.6f, 0.8f};
    const auto working = transformed(space, 1, {c[0], c[1], c[2], 1.0f}, 1, 1);
    std::array<float, 3> curved{};
    for (int k = 0; k < 3; ++k)
        curved[k] = std::sqrt((c[k] - 0.1f) / 0.8f);  // the stream range 0.1..0.9, exponent 1/2
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(working[r], mix(r, 0) * curved[0] + mix(r, 1) * curved[1] + mix(r, 2) * curved[2] + mix(r, 3),
                    1e-6f);
    const auto frame = frame_of({c, {0.1f, 0.5f, 0.9f}, {0.85f, 0.15f, 0.4f}}, 3);
    const auto back = round_trip(space, frame, 3, 1, Format::rgba32float);
    for (std::size_t i = 0; i < frame.size(); ++i)
        EXPECT_NEAR(back[i], frame[i], 1e-5f) << i;
}

TEST_F(StreamTransforms, ImpactBlendsFromTheSource)
{
    const ColorSpace& space = listed("apple_gamma");
    const std::vector<float> frame{0.25f, 0.5f, 0.75f, 0.5f};
    EXPECT_EQ(transformed(space, 1, frame, 1, 1, Format::rgba32float, 0.0f), frame);
    const auto full = transformed(space, 1, frame, 1, 1);
    const auto half = transformed(space, 1, frame, 1, 1, Format::rgba32float, 0.5f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(half[k], 0.5f * (frame[k] + full[k]), 1e-6f);
    EXPECT_EQ(half[3], 0.5f);
}

TEST_F(StreamTransforms, ArgumentsOfTheLaunch)
{
    const ColorSpace& space = listed("apple_gamma");
    cudacpu::reset_counters();
    transformed(space, 0, {0.5f, 0.5f, 0.5f, 1.0f}, 1, 1, Format::rgba32float, 0.75f);
    const auto launch = last_launch();
    EXPECT_EQ(launch.kernel, "kernel_stream_transform_ext");
    ASSERT_EQ(launch.params.size(), 11u);
    EXPECT_EQ(launch.params[3].size(), 28u);
    EXPECT_EQ(std::memcmp(launch.params[3].data(), &space.transform_func.params, 28), 0);
    EXPECT_EQ(launch.params[3][0], 1);
    EXPECT_EQ(launch.params[4].size(), 44u);
    EXPECT_EQ(launch.params[5].size(), 64u);
    EXPECT_EQ(param<std::int32_t>(launch, 7), 0);
    EXPECT_EQ(param<bool>(launch, 8), false);
    EXPECT_EQ(param<bool>(launch, 9), true);
    EXPECT_EQ(param<float>(launch, 10), 0.75f);
}

TEST_F(StreamTransforms, SpaceWithoutTablesGetsTheOneEntryTable)
{
    for (int direction : {0, 1}) {
        const auto lut = vantelor::stream_transform_lut(stream, listed("rec_709_g22"), direction);
        ASSERT_TRUE(lut);
        EXPECT_EQ(lut->get_lut_size(), 1u);
        transformed(listed("rec_709_g22"), direction, {0.5f, 0.5f, 0.5f, 1.0f}, 1, 1);
        EXPECT_FALSE(param<bool>(last_launch(), 8));
    }
}

TEST_F(StreamTransforms, CacheEntriesPerQueueAndDirection)
{
    const ColorSpace& space = listed("aces_cct_ap1");
    const auto first = vantelor::stream_transform_lut(stream, space, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(vantelor::stream_transform_lut(stream, space, 1), first);

    // Direction 0 has its own entry, with the forward table; direction 1 uploaded the inverse one.
    const auto out = vantelor::stream_transform_lut(stream, space, 0);
    ASSERT_TRUE(out);
    EXPECT_NE(out, first);
    const auto texel = [](const std::shared_ptr<CLut>& lut, std::size_t index) {
        const auto floats = floats_of(lut->get_texture());
        return std::vector<float>(floats.begin() + 4 * index, floats.begin() + 4 * index + 4);
    };
    const std::size_t probe = 5 + 65 * (40 + 65 * 20);
    EXPECT_EQ(texel(first, probe), std::vector<float>(space.transform_lut.inverse.data + 4 * probe,
                                                      space.transform_lut.inverse.data + 4 * probe + 4));
    EXPECT_EQ(texel(out, probe), std::vector<float>(space.transform_lut.forward.data + 4 * probe,
                                                    space.transform_lut.forward.data + 4 * probe + 4));

    // Another queue gets its own upload.
    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    const auto elsewhere = vantelor::stream_transform_lut(other, space, 1);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere, first);
    EXPECT_EQ(elsewhere->get_texture()->get_command_queue(), other);
    vantelor::clear_stream_transform_luts();
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
}

TEST_F(StreamTransforms, QueueCachesKeepNothingOfAReleasedQueue)
{
    // The colour tables and both legend-picture caches, as a host that hands a new stream per frame uses
    // them: each frame's queue is released at the end of its render. (The CPU layer never reuses a stream
    // handle, so a stream of another context at a freed address, which the context in the keys tells
    // apart, is not made here.)
    using vantelor::overlay::false_color_gradient_image;
    using vantelor::overlay::false_color_scale_image;
    const ColorSpace& space = listed("aces_cct_ap1");
    const auto fill = [&](cudaStream_t queue) {
        return std::vector<const void*>{vantelor::stream_transform_lut(queue, space, 1)->get_texture().get(),
                                        false_color_gradient_image::instance().get(queue).get(),
                                        false_color_scale_image::instance().get(queue).get()};
    };
    std::uint64_t arrays = 0;
    for (int frame = 0; frame < 2; ++frame) {
        cudaStream_t queue = nullptr;
        ASSERT_EQ(cudaStreamCreate(&queue), cudaSuccess);
        const auto served = fill(queue);
        for (const void* texture : served)
            ASSERT_NE(texture, nullptr);
        EXPECT_EQ(fill(queue), served) << "kept while the queue is in use";
        vantelor::cuda::release_command_queue_state(queue);
        ASSERT_EQ(cudaStreamDestroy(queue), cudaSuccess);
        if (frame == 0)
            arrays = cudacpu::counters().live_arrays;
        EXPECT_EQ(cudacpu::counters().live_arrays, arrays) << "nothing is kept of a released queue";
    }
}

TEST_F(StreamTransforms, KeyIsIdTypeFlagsAndFirstCurveWords)
{
    const ColorSpace base = listed("apple_gamma");
    struct Change {
        const char* what;
        std::function<void(ColorSpace&)> apply;
        bool same_entry;
    };
    const Change changes[] = {
        {"id", [](ColorSpace& s) { s.id = "other"; }, false},
        {"type", [](ColorSpace& s) { s.type = 1; }, false},
        {"expandable", [](ColorSpace& s) { s.expandable = !s.expandable; }, false},
        {"curve flag", [](ColorSpace& s) { s.transform_func.params.kind = 0; }, false},
        {"curve first word", [](ColorSpace& s) { s.transform_func.params.values[0] = 2.2f; }, false},
        {"extra flag", [](ColorSpace& s) { s.transform_func.extra_params[0] = 1; }, false},
        {"extra first word",
         [](ColorSpace& s) { s.transform_func.extra_params[1] = std::bit_cast<std::uint32_t>(0.5f); }, false},
        {"name", [](ColorSpace& s) { s.name = "Other"; }, true},
        {"curve second word", [](ColorSpace& s) { s.transform_func.params.values[1] = 0.5f; }, true},
        {"matrix", [](ColorSpace& s) { s.transform_func.matrix_a(0, 1) = 0.5f; }, true},
        {"tables",
         [](ColorSpace& s) { s.transform_lut = vantelor::builtin_lut(resources::ColorTableSpace::cineon_log); }, true},
    };
    const auto reference = vantelor::stream_transform_lut(stream, base, 1);
    for (const Change& change : changes) {
        ColorSpace changed = base;
        change.apply(changed);
        EXPECT_EQ(vantelor::stream_transform_lut(stream, changed, 1) == reference, change.same_entry) << change.what;
    }
    // A negative or non-finite first word is a key like any other, never undefined behaviour.
    for (float v : {-3.5f, NAN, INFINITY, -1e30f}) {
        ColorSpace changed = base;
        changed.transform_func.params.values[0] = v;
        EXPECT_TRUE(vantelor::stream_transform_lut(stream, changed, 1));
    }
}

TEST_F(StreamTransforms, OtherDirectionsCopyWithTheOneEntryTable)
{
    const ColorSpace& space = listed("aces_cct_ap1");
    const auto lut = vantelor::stream_transform_lut(stream, space, 2);
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->get_lut_size(), 1u);
    const std::vector<float> frame{0.2f, 0.4f, 0.6f, 1.0f};
    EXPECT_EQ(transformed(space, 2, frame, 1, 1), frame);
    EXPECT_EQ(transformed(space, -1, frame, 1, 1), frame);
    // The space's table flag would ask for a table; the one-entry table of zeros is not applied.
    EXPECT_FALSE(param<bool>(last_launch(), 8));
}

TEST_F(StreamTransforms, NeverRunsWithoutItsTable)
{
    const ColorSpace& space = listed("aces_cct_ap1");
    cudacpu::fail_call("cudaMalloc3DArray", 1, cudaErrorMemoryAllocation);
    const auto source = texture_of({0.5f, 0.5f, 0.5f, 1.0f}, 1, 1);
    const auto destination = blank(1, 1);
    StreamTransform transform(stream, source, destination, space, 1, 1.0f, no_wait, "");
    cudacpu::reset_counters();
    cudacpu::fail_call("cudaMalloc3DArray", 1, cudaErrorMemoryAllocation);
    const std::string text = thrown_text<std::runtime_error>([&] { transform.process(); });
    EXPECT_NE(text.find("\"aces_cct_ap1\""), std::string::npos) << text;
    EXPECT_EQ(cudacpu::launch_count("kernel_stream_transform_ext"), 0u);
    // Nothing was kept: the next render uploads the table and runs.
    transform.process();
    EXPECT_EQ(cudacpu::launch_count("kernel_stream_transform_ext"), 1u);
    EXPECT_NEAR(floats_of(destination)[0], 0.5f, 0.2f);
    EXPECT_EQ(vantelor::stream_transform_lut(stream, space, 1)->get_lut_size(), 65u);
}

TEST_F(StreamTransforms, SmallOddAndInPlaceFrames)
{
    const ColorSpace& space = listed("dvr_wg_intermediate");
    for (auto [width, height] : {std::pair<std::size_t, std::size_t>{1, 1}, {9, 1}, {1, 7}, {17, 5}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const auto frame = frame_of({{0.3f, 0.4f, 0.5f}, {0.6f, 0.6f, 0.6f}, {0.45f, 0.5f, 0.4f}}, width * height);
        const auto expected = transformed(space, 1, frame, width, height);
        // Every pixel converted, none left at the blank destination's content.
        for (std::size_t i = 0; i < frame.size(); i += 4)
            ASSERT_NE(expected[i], frame[i]) << i;
        const auto texture = texture_of(frame, width, height);
        StreamTransform(stream, texture, texture, space, 1, 1.0f, no_wait, "").process();
        EXPECT_EQ(floats_of(texture), expected);
    }
}

TEST_F(StreamTransforms, ThreadsShareOneTablePerQueue)
{
    const ColorSpace& space = listed("aces_cct_ap1");
    std::vector<std::shared_ptr<CLut>> seen(4);
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    const std::vector<float> frame = frame_of({{0.3f, 0.4f, 0.5f}}, 16);
    for (std::size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            results[i] = transformed(space, 1, frame, 4, 4);
            seen[i] = vantelor::stream_transform_lut(stream, space, 1);
        });
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(results[i], results[0]);
    }
}

TEST_F(StreamTransforms, IdentityMixesHalfTexelsWithThemselves)
{
    // A space that converts nothing still mixes every texel with itself: a colour of -0 comes back +0, an
    // alpha of -0 stays, every other stored half comes back bit for bit; in place and into another texture,
    // at widths whose runs end inside a pair of texels and inside a row.
    const ColorSpace& space = listed("rec_709_g22");
    for (std::size_t width : {1, 3, 66, 67, 131}) {
        for (bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message() << width << (in_place ? " in place" : ""));
            std::vector<float> frame = ramp(width * 2, 0.01f);
            const std::size_t last = frame.size() - 4;
            for (std::size_t at : {std::size_t(0), frame.size() / 2 + 1, last})
                frame[at] = -0.0f;  // a red of -0, the first, one inside and the last texel's
            frame[last + 3] = -0.0f;
            const auto source = texture_of(frame, width, 2, Format::rgba16float);
            auto expected = floats_of(source);
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (i % 4 != 3 && expected[i] == 0.0f)
                    expected[i] = 0.0f;  // +0
            const auto destination = in_place ? source : blank(width, 2, Format::rgba16float);
            StreamTransform(stream, source, destination, space, 1, 1.0f, no_wait, "").process();
            const auto result = floats_of(destination);
            ASSERT_EQ(result.size(), expected.size());
            for (std::size_t i = 0; i < result.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(result[i]), std::bit_cast<std::uint32_t>(expected[i])) << i;
        }
    }
}

}  // namespace
