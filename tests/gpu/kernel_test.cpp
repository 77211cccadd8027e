// The kernel base's binding and extent rules, and what the pass kernel computes.

#include "gpu_fixture.h"

#include "platforms/cuda/CommandEncoder.h"

#include "vantelor/gpu/kernel.h"
#include "vantelor/gpu/memory.h"

#include <functional>

namespace {

using vantelor::CommandEncoder;
using vantelor::Kernel;
using vantelor::PassKernel;
using vantelor::TextureHolder;
using Format = vantelor::TextureDesc::PixelFormat;

// Runs kernels on a stream and checks what reached the launch layer, or what pixels came out. A
// test makes textures, builds a PassKernel or a Kernel over a source and destination, and calls
// process(), which binds the arguments and launches. The launch log then gives the grid, the block
// and the raw bytes of each argument, while the texture holders give the pixels. Refusals are
// checked by their exact text and by a launch counter compared with zero, so those tests need the
// counter to start at zero.
class Kernels : public GpuTest {
protected:
    /// The argument image of a texture as the kernel declares it (64 bytes for two dimensions).
    static std::vector<unsigned char> image_of(const std::shared_ptr<TextureHolder>& t)
    {
        // Reads the texture object itself on the host, not its pixels; a launch records these same
        // bytes as the argument. The result is a copy, so it stays valid after the holder is gone.
        const auto* p = static_cast<const unsigned char*>(t->get_memory());
        return {p, p + 64};
    }

    std::shared_ptr<TextureHolder> blank(std::size_t width, std::size_t height, Format format = Format::rgba32float)
    {
        // The null pointer brings no pixels to upload, so tests compare a blank's contents only
        // after a kernel has written it.
        return TextureHolder::Make(stream, desc_of(width, height, 1, format, vantelor::TextureDesc::Type::texture_2d),
                                   nullptr, false);
    }
};

TEST_F(Kernels, APassBindsSourceThenDestinationAndCoversTheDestination)
{
    const auto source = blank(1920, 1080);
    // Half the source's size, so that the grid shows which texture sets the extent: the source
    // would need 120 x 68 blocks.
    const auto destination = blank(960, 540);
    PassKernel pass(stream, source, destination, no_wait, "");
    pass.process();
    const auto launch = cudacpu::launch_log().back();
    EXPECT_EQ(launch.kernel, "kernel_vantelor_pass");
    EXPECT_EQ(launch.grid.x, 60u);
    // Blocks of 16 rows: 540 / 16 = 33.75, rounded up to 34 so that the last partial block is
    // covered.
    EXPECT_EQ(launch.grid.y, 34u);
    EXPECT_EQ(launch.grid.z, 1u);
    // Stops the test here on a wrong count, since the indexing below would run past the end.
    ASSERT_EQ(launch.params.size(), 2u);
    EXPECT_EQ(launch.params[0], image_of(source));
    EXPECT_EQ(launch.params[1], image_of(destination));
}

TEST_F(Kernels, ADestinationAloneIsBoundFirst)
{
    // kernel_texture_to_buffer takes a texture and a buffer: the destination goes to 0, the buffer to 1.
    const auto frame = ramp(6);
    const auto texture = texture_of(frame, 3, 2);
    const auto buffer = vantelor::MemoryHolder::Make(stream, nullptr, frame.size() * sizeof(float), 1);
    // With no source, slot 0 goes to the destination, so the handler binds only the buffer, at 1.
    Kernel kernel(stream, "kernel_texture_to_buffer", nullptr, texture, no_wait, "");
    kernel.setup_handler = [&](CommandEncoder& e) {
        e.set(buffer, 1);
        return CommandEncoder::Size{1, 1, 1};  // ignored
    };
    kernel.process();
    EXPECT_EQ(cudacpu::launch_log().back().params[0], image_of(texture));
    std::vector<float> back(frame.size());
    // get_bytes returns an error that tests true on failure, hence the false expected on success.
    ASSERT_FALSE(buffer->get_bytes(back.data(), back.size() * sizeof(float)));
    EXPECT_EQ(back, frame);
}

TEST_F(Kernels, LaunchesThatDoNotMatchTheDeclaredArgumentsAreRefused)
{
    // Each would be read past its end, or with the wrong layout, by the GPU function; none is launched.
    const auto flat = blank(4, 4);
    const auto cube = TextureHolder::Make(
        stream, desc_of(4, 4, 4, Format::rgba32float, vantelor::TextureDesc::Type::texture_3d), nullptr, false);
    const auto row = TextureHolder::Make(
        stream, desc_of(16, 1, 1, Format::rgba32float, vantelor::TextureDesc::Type::texture_1d), nullptr, false);
    // The kernel is built and run inside the callable, so an exception from either step is caught
    // by the same check.
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* text;
    };
    // In the first case the lone destination takes slot 0, which is why the message names argument
    // 1 as the unbound one.
    const Case cases[] = {
        {"one texture for two", [&] { PassKernel(stream, nullptr, flat, no_wait, "").process(); },
         "Kernel argument 1 is not bound for kernel: kernel_vantelor_pass"},
        {"three dimensions for two", [&] { PassKernel(stream, cube, cube, no_wait, "").process(); },
         "Kernel argument 0 is a texture of another dimensionality than declared for kernel: kernel_vantelor_pass"},
        {"one dimension for two", [&] { PassKernel(stream, row, flat, no_wait, "").process(); },
         "Kernel argument 0 is a texture of another dimensionality than declared for kernel: kernel_vantelor_pass"},
        {"a byte for an int",
         [&] {
             Kernel dilate(stream, "kernel_dilate", flat, flat, no_wait, "");
             dilate.setup_handler = [](CommandEncoder& e) {
                 // An int8_t is bound as one byte; a plain 1 would be an int of four bytes and
                 // match the declaration.
                 e.set(std::int8_t{1}, 2);
                 e.set(vantelor::math::int2{{1, 0}}, 3);
                 return CommandEncoder::Size{};
             };
             dilate.process();
         },
         "Kernel argument 2 holds 1 bytes where 4 are declared for kernel: kernel_dilate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thrown_text<std::runtime_error>(c.run), c.text) << c.what;
        // The counter is not reset between cases, so it also covers the cases already run.
        EXPECT_EQ(cudacpu::counters().launches, 0u) << c.what;
    }
    const vantelor::cuda::Context queue(stream);
    vantelor::cuda::CommandEncoder encoder(queue, 1024);
    EXPECT_THROW(encoder.set(nullptr, 0, 0), std::invalid_argument);
    // A valid address with no length is refused as well, so the null check alone is not enough.
    EXPECT_THROW(encoder.set(static_cast<const void*>(""), 0, 0), std::invalid_argument);
}

TEST_F(Kernels, WithoutTexturesTheExtentMustComeFromTheKernel)
{
    // Construction succeeds without textures; the error comes only from process(), when an extent
    // is needed.
    PassKernel pass(stream, nullptr, nullptr, no_wait, "");
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { pass.process(); }),
              "get_encoder_size must be defined for kernel: kernel_vantelor_pass");
    EXPECT_EQ(cudacpu::counters().launches, 0u);
    EXPECT_EQ(pass.get_extra(), nullptr);
}

TEST_F(Kernels, ProcessWithTexturesKeepsThemForLaterRuns)
{
    const auto a = texture_of(ramp(4), 2, 2);
    const auto b = blank(2, 2);
    PassKernel pass(stream, nullptr, nullptr, no_wait, "");
    pass.process(a, b);
    EXPECT_EQ(pass.get_source(), a);
    EXPECT_EQ(pass.get_destination(), b);
    // Without arguments, the pair stored by the previous call is launched again, which makes the
    // count 2.
    pass.process();
    EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_pass"), 2u);
    EXPECT_EQ(floats_of(b), ramp(4));

    pass.process(b, b);  // in place: every pixel reads only itself
    const auto launch = cudacpu::launch_log().back();
    EXPECT_EQ(launch.params[0], launch.params[1]);
    EXPECT_EQ(floats_of(b), ramp(4));
}

TEST_F(Kernels, PlainKernelsBindTheirOwnArgumentsAndStillCoverTheDestination)
{
    const auto source = texture_of(ramp(12), 4, 3);
    const auto destination = blank(4, 3);
    Kernel crop(stream, "kernel_crop", source, destination, no_wait, "");
    // The base has already bound the textures to 0 and 1, so the kernel's own arguments start at
    // 2.
    crop.setup_handler = [](CommandEncoder& e) {
        e.set(0.0f, 2);
        e.set(0.0f, 3);
        return CommandEncoder::Size{1, 1, 1};
    };
    crop.process();
    const auto launch = cudacpu::launch_log().back();
    ASSERT_EQ(launch.params.size(), 4u);
    EXPECT_EQ(launch.params[2], std::vector<unsigned char>(4, 0));
    EXPECT_EQ(launch.grid.x, 1u);
    // One block of 16 columns holds all four, so a grid of 1 covers the destination whatever size
    // the handler returned.
    EXPECT_EQ(launch.block.x, 16u);
    EXPECT_EQ(floats_of(destination), ramp(12));
}

TEST_F(Kernels, PassConvertsBetweenPixelFormats)
{
    // 8-bit storage holds f * 255 rounded, 16-bit f * 65535, as the GPU's normalised reads expect: 1.0 is
    // the largest value and reads back as exactly 1.
    const std::vector<float> frame{0.2f, 0.6f, 1.0f, -1.0f};
    const auto source = texture_of(frame, 1, 1);
    const auto bytes = blank(1, 1, Format::rgba8uint);
    PassKernel(stream, source, bytes, no_wait, "").process();
    std::vector<std::uint8_t> stored;
    ASSERT_FALSE(bytes->get_bytes(stored));
    // 0.2 * 255 = 51 and 0.6 * 255 = 153; -1 lies below the unsigned range and is stored as 0.
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{51, 153, 255, 0}));

    const auto back = blank(1, 1);
    PassKernel(stream, bytes, back, no_wait, "").process();
    EXPECT_EQ(floats_of(back), (std::vector<float>{51.0f / 255.0f, 153.0f / 255.0f, 1.0f, 0.0f}));

    const auto words = blank(1, 1, Format::rgba16uint);
    PassKernel(stream, source, words, no_wait, "").process();
    // The vector is reused: get_bytes resizes it from the 4 bytes read above to the 8 of this
    // format.
    ASSERT_FALSE(words->get_bytes(stored));
    std::vector<std::uint16_t> elements(4);
    std::memcpy(elements.data(), stored.data(), 8);
    // 0.2 * 65535 = 13107 and 0.6 * 65535 = 39321.
    EXPECT_EQ(elements, (std::vector<std::uint16_t>{13107, 39321, 65535, 0}));

    const auto halves = blank(1, 1, Format::rgba16float);
    PassKernel(stream, source, halves, no_wait, "").process();
    const auto from_halves = floats_of(halves);
    // Halves are signed, so -1 survives here. Near 0.6 they are 2^-11 apart, so rounding is off by
    // at most about 2.4e-4, within the tolerance.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(from_halves[i], frame[i], 5e-4f) << i;
}

TEST_F(Kernels, PassResamplesAtTexelCentres)
{
    // A row 0, 1, 2, 3 halved: each new texel centre falls between two old ones.
    std::vector<float> row;
    for (float v : {0.0f, 1.0f, 2.0f, 3.0f})
        row.insert(row.end(), {v, v, v, 1.0f});
    const auto wide = texture_of(row, 4, 1);
    const auto narrow = blank(2, 1);
    PassKernel(stream, wide, narrow, no_wait, "").process();
    // Output 0 has its centre at 0.5 * 4 / 2 = 1.0, midway between the old centres 0.5 and 1.5,
    // which gives (0 + 1) / 2 = 0.5; output 1 lands at 3.0 and gives 2.5.
    EXPECT_EQ(floats_of(narrow), (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f, 2.5f, 2.5f, 2.5f, 1.0f}));

    // Doubled: the outer texels repeat their edge (mirrored), the inner ones blend by a quarter.
    const auto doubled = blank(4, 1);
    PassKernel(stream, narrow, doubled, no_wait, "").process();
    // Output 1 samples at 1.5 * 2 / 4 = 0.75, a quarter past the centre at 0.5: 0.5 + 0.25 * (2.5
    // - 0.5) = 1.0.
    const std::vector<float> expected{0.5f, 1.0f, 2.0f, 2.5f};
    const auto result = floats_of(doubled);
    for (std::size_t x = 0; x < 4; ++x)
        EXPECT_FLOAT_EQ(result[4 * x], expected[x]) << x;
}

}  // namespace
