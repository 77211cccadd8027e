/*
 * Checks the embedded image files behind the gates, perforations and film damage. The list made by
 * all_sets pairs each set with the sizes expected in it, and two tests walk that list: one reads
 * the PNG headers of all the images, the other decodes just the first image of each set, which
 * costs far more per image. The remaining tests look at single pixels of chosen images and at
 * differences between the frames of a set.
 */
#include "vantelor/gpu/image_decode.h"
#include "vantelor/resources/image_set.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vantelor;

namespace {

// The IHDR fields that the tests compare. Compression and filter method are not kept.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
};

// PNG stores its integers with the most significant byte first. The caller must make sure that
// four bytes can be read at p.
std::uint32_t big_endian(const std::uint8_t* p)
{
    return (p[0] << 24u) | (p[1] << 16u) | (p[2] << 8u) | p[3];
}

// The signature, then IHDR as the first chunk; the file ends with IEND.
bool read_header(const std::vector<std::uint8_t>& png, PngHeader& header)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A complete IEND chunk: length zero, the type and its fixed checksum. Finding it at the very
    // end shows that the file was not cut short.
    static const std::uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    // The length is tested first, so the reads after it stay inside the data. The 25 bytes are the
    // IHDR chunk: 4 for the length, 4 for the type, 13 of data and 4 for the checksum.
    if (png.size() < 8 + 25 + 12 || std::memcmp(png.data(), signature, 8) != 0 || big_endian(&png[8]) != 13 ||
        std::memcmp(&png[12], "IHDR", 4) != 0 || std::memcmp(&png[png.size() - 12], end, 12) != 0)
        return false;
    // IHDR data starts at 8 + 4 + 4 = 16, which puts width at 16, height at 20, bit depth at 24,
    // colour type at 25 and interlace at 28. A rejected file leaves the header as it was.
    header = {big_endian(&png[16]), big_endian(&png[20]), png[24], png[25], png[28]};
    return true;
}

// A run of consecutive images of one size within a set.
struct Group {
    std::size_t count;
    std::uint32_t width;
    std::uint32_t height;
};

// Holds the set by reference, so the set must outlive the case. The groups follow each other in
// set order and together cover the whole set.
struct SetCase {
    std::string name;
    const ImageSet& set;
    int colour_type;  // 6 RGBA, 2 RGB
    std::vector<Group> groups;
};

std::vector<SetCase> all_sets()
{
    struct FormatSizes {
        std::uint32_t width, height, strip_width;
    };
    // Indexed by the format number that gate_frame_set takes. Perforation strips have the full
    // canvas height but a width of their own.
    const FormatSizes formats[gate_format_count] = {
        {4096, 2254, 1077}, {4096, 2254, 663}, {4420, 2254, 663}, {4096, 2254, 663},
        {4096, 2254, 791},  {4096, 1654, 790}, {8400, 2808, 790},
    };
    std::vector<SetCase> cases;
    for (std::size_t f = 0; f < gate_format_count; ++f) {
        const auto [w, h, strip] = formats[f];
        const auto gate = [&](GateRole role, std::vector<Group> groups) {
            cases.push_back({"gate format " + std::to_string(f) + " role " + std::to_string(int(role)),
                             *gate_frame_set(f, role), 6, std::move(groups)});
        };
        gate(GateRole::neat_normal, {{10, w, h}});
        gate(GateRole::neat_sharp, {{10, w, h}});
        gate(GateRole::neat_rounded, {{10, w, h}});
        gate(GateRole::empty, {{1, w, h}});
        gate(GateRole::negative_perforation, {{10, strip, h}});
        gate(GateRole::positive_perforation, {{10, strip, h}});
    }
    // The groups are listed in the order the images have in the set, which is not ascending: 128
    // comes before 16.
    cases.push_back({"dust", dust_images, 2, {{200, 128, 128}, {200, 16, 16}, {200, 32, 32}, {200, 64, 64}}});
    cases.push_back({"hairs", hairs_images, 2, {{200, 128, 128}, {200, 256, 256}, {200, 64, 64}}});
    cases.push_back(
        {"scratches", scratches_images, 2, {{50, 256, 1024}, {50, 64, 128}, {50, 128, 256}, {50, 128, 512}}});
    return cases;
}

}  // namespace

TEST(ImageSets, EveryImageHasTheListedSizeAndFormatInOrder)
{
    std::size_t total = 0;
    for (const auto& c : all_sets()) {
        std::size_t expected_count = 0;
        for (const auto& g : c.groups)
            expected_count += g.count;
        // Ends the test on a wrong count, because the loops below index the set by the expected
        // one.
        ASSERT_EQ(c.set.size(), expected_count) << c.name;
        // Runs on across the groups, so each group starts where the one before it ended.
        std::size_t index = 0;
        for (const auto& g : c.groups)
            for (std::size_t i = 0; i < g.count; ++i, ++index) {
                PngHeader header;
                ASSERT_TRUE(read_header(c.set[index], header)) << c.name << " image " << index;
                EXPECT_EQ(header.width, g.width) << c.name << " image " << index;
                EXPECT_EQ(header.height, g.height) << c.name << " image " << index;
                EXPECT_EQ(header.bit_depth, 8) << c.name << " image " << index;
                EXPECT_EQ(header.colour_type, c.colour_type) << c.name << " image " << index;
                EXPECT_EQ(header.interlace, 0) << c.name << " image " << index;
            }
        total += c.set.size();
    }
    // Each format has 3 * 10 + 1 + 2 * 10 = 51 images, so seven give 357. With 800 dust, 600 hair
    // and 200 scratch images the sum is 1957.
    EXPECT_EQ(total, 1957u);
}

TEST(ImageSets, FirstImageOfEverySetDecodesToFourChannels)
{
    // Formats of equal geometry share their files: each file is decoded once, and every set that holds it
    // is held to what it gave.
    struct Decoded {
        std::size_t width = 0, height = 0, channels = 0, bytes = 0;
    };
    // Keyed by the full bytes of the file, so sets that hold identical files find the same entry
    // even if they store separate copies.
    std::map<std::vector<std::uint8_t>, Decoded> decoded;
    for (const auto& c : all_sets()) {
        auto [it, added] = decoded.try_emplace(c.set.front());
        Decoded& d = it->second;
        if (added) {
            std::vector<std::uint8_t> pixels;
            const Error error =
                decode_image(c.set.front(), TextureDesc::PixelFormat::rgba8uint, pixels, d.width, d.height, d.channels);
            ASSERT_FALSE(error) << c.name << ": " << error.message();
            d.bytes = pixels.size();
        }
        EXPECT_EQ(d.width, c.groups.front().width) << c.name;
        EXPECT_EQ(d.height, c.groups.front().height) << c.name;
        // This holds for the RGB damage files as well, since the requested pixel format is RGBA.
        EXPECT_EQ(d.channels, 4u) << c.name;
        // Rows are packed without padding: 4096 x 2254 pixels take 36,929,536 bytes.
        EXPECT_EQ(d.bytes, d.width * d.height * 4) << c.name;
    }
}

TEST(ImageSets, ArtworkHoldsWhatTheLooksRelyOn)
{
    const auto decode = [](const std::vector<std::uint8_t>& png) {
        std::vector<std::uint8_t> pixels;
        std::size_t width = 0, height = 0, channels = 0;
        // EXPECT is used because ASSERT returns without a value, which a lambda returning a tuple
        // cannot do.
        EXPECT_FALSE(decode_image(png, TextureDesc::PixelFormat::rgba8uint, pixels, width, height, channels));
        return std::tuple{pixels, width, height};
    };
    const auto at = [](const auto& image, std::size_t x, std::size_t y) {
        const auto& [pixels, width, height] = image;
        // Four bytes per pixel, row by row: pixel (10, 1000) of an image 4096 wide starts at (1000
        // * 4096 + 10) * 4. The position is not checked against the image size.
        const std::uint8_t* p = &pixels[(y * width + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };

    // Super 8: opaque body outside the window (780..3640 x 50..2204), transparent inside.
    const auto gate = decode(gate_frame_set(0, GateRole::neat_normal)->front());
    EXPECT_EQ(at(gate, 10, 1000)[3], 255);
    EXPECT_EQ(at(gate, 4000, 1000)[3], 255);
    EXPECT_EQ(at(gate, 2200, 1100)[3], 0);
    const auto body = at(gate, 10, 1000);
    EXPECT_TRUE(body[0] == body[1] && body[1] == body[2]) << "gate body is grey";

    // The empty gate: white and transparent everywhere.
    const auto empty = decode(gate_frame_set(0, GateRole::empty)->front());
    const auto& empty_pixels = std::get<0>(empty);
    // ASSERT stops at the first wrong pixel, where EXPECT could report millions of them.
    for (std::size_t i = 0; i < empty_pixels.size(); i += 4)
        ASSERT_EQ((std::array<int, 4>{empty_pixels[i], empty_pixels[i + 1], empty_pixels[i + 2], empty_pixels[i + 3]}),
                  (std::array<int, 4>{255, 255, 255, 0}));

    // A strip is transparent at its top-left corner, opaque in some holes.
    const auto strip = decode(gate_frame_set(4, GateRole::negative_perforation)->front());
    EXPECT_EQ(at(strip, 0, 0)[3], 0);
    std::size_t opaque = 0;
    // Starting at 3 and stepping by 4 visits the alpha bytes alone, and each comparison adds 0 or
    // 1.
    for (std::size_t i = 3; i < std::get<0>(strip).size(); i += 4)
        opaque += std::get<0>(strip)[i] == 255;
    EXPECT_GT(opaque, 0u);

    // Damage: grey on black, the three colour channels equal.
    for (const ImageSet* set : {&dust_images, &hairs_images, &scratches_images}) {
        const auto image = decode(set->front());
        // The files have no alpha channel, so the 255 here is filled in by decoding.
        EXPECT_EQ(at(image, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
        const auto& pixels = std::get<0>(image);
        int brightest = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            ASSERT_EQ(pixels[i], pixels[i + 1]);
            ASSERT_EQ(pixels[i + 1], pixels[i + 2]);
            brightest = std::max<int>(brightest, pixels[i]);
        }
        // Rules out an image that is black throughout, which would pass the grey checks above.
        EXPECT_GT(brightest, 60);
    }
}

TEST(ImageSets, FramesOfAGateSetDiffer)
{
    // The empty role is left out because its set has a single frame. Frames are compared as
    // encoded files, each with frame 0.
    for (std::size_t f = 0; f < gate_format_count; ++f)
        for (const GateRole role : {GateRole::neat_normal, GateRole::neat_sharp, GateRole::neat_rounded,
                                    GateRole::negative_perforation, GateRole::positive_perforation}) {
            const ImageSet& set = *gate_frame_set(f, role);
            for (std::size_t i = 1; i < set.size(); ++i)
                EXPECT_NE(set[i], set[0]) << "format " << f << " role " << int(role) << " frame " << i;
        }
}
