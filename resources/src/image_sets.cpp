/*
 * Fills the global image sets during static initialisation from the artwork file linked into the
 * binary. Each set is read by a temporary ArtworkReader, which checks the header, walks the
 * directory to the set's entries and copies the encoded bytes into vectors of their own. The
 * numbers passed to embedded_set must follow the order in which the generator writes the sets.
 */
#include "vantelor/resources/image_set.h"

#include "artwork_format.h"
#include "load_order.h"

#include "vantelor/platform/log.h"

#include <cstring>

// Only the addresses of these two symbols matter: they bound the file, and their difference is its
// size.
extern "C" __attribute__((visibility("hidden"))) const unsigned char vantelor_artwork_begin[];
extern "C" __attribute__((visibility("hidden"))) const unsigned char vantelor_artwork_end[];

namespace vantelor {

namespace {

class ArtworkReader {
public:
    ArtworkReader() : size_(static_cast<std::size_t>(vantelor_artwork_end - vantelor_artwork_begin)) {}

    // Copies the images of one set out of the embedded file. The file is produced by the build, so a
    // set that does not fit it means a broken build: it is logged and left empty rather than read past.
    ImageSet set(std::size_t index) const
    {
        const std::size_t sets = word(1);
        if (word(0) != artwork::magic || sets != artwork::set_count || index >= sets) {
            platform::log(platform::LogLevel::error, "Embedded artwork is malformed (set %zu)", index);
            return {};
        }
        // Words 0 and 1 are the magic and the set count, then come one image count per set and an
        // offset and length pair per image. With counts 2, 1 and 3, set 2 starts at word 5 + 2 * 3
        // = 11 and the data at byte (5 + 12) * 4 = 68.
        std::size_t entry = 2 + sets;  // first directory entry of the set
        for (std::size_t s = 0; s < index; ++s)
            entry += 2 * word(2 + s);
        std::size_t total_images = 0;
        for (std::size_t s = 0; s < sets; ++s)
            total_images += word(2 + s);
        const std::size_t data = (2 + sets + 2 * total_images) * 4;

        ImageSet images(word(2 + index));
        for (auto& image : images) {
            const std::size_t offset = word(entry++), length = word(entry++);
            // The offset is checked first so that the unsigned subtraction cannot wrap. One bad
            // image empties the whole set.
            if (data + offset > size_ || length > size_ - data - offset) {
                platform::log(platform::LogLevel::error, "Embedded artwork is malformed (set %zu)", index);
                return {};
            }
            image.assign(vantelor_artwork_begin + data + offset, vantelor_artwork_begin + data + offset + length);
        }
        return images;
    }

private:
    // Gives 0 past the end of the file. The copy needs no alignment but expects a little-endian
    // host, as the generator writes the low byte first.
    std::size_t word(std::size_t index) const
    {
        std::uint32_t value = 0;
        if ((index + 1) * 4 <= size_)
            std::memcpy(&value, vantelor_artwork_begin + index * 4, 4);
        return value;
    }

    std::size_t size_;
};

ImageSet embedded_set(std::size_t index)
{
    return ArtworkReader().set(index);
}

}  // namespace

// The position is format * roles per format + role: with six roles, set 13 is role 1 of format 2.
const ImageSet gate_frame_sets[gate_format_count * gate_roles_per_format] VANTELOR_BUILT_BEFORE_OTHER_STATICS = {
    embedded_set(0),  embedded_set(1),  embedded_set(2),  embedded_set(3),  embedded_set(4),  embedded_set(5),
    embedded_set(6),  embedded_set(7),  embedded_set(8),  embedded_set(9),  embedded_set(10), embedded_set(11),
    embedded_set(12), embedded_set(13), embedded_set(14), embedded_set(15), embedded_set(16), embedded_set(17),
    embedded_set(18), embedded_set(19), embedded_set(20), embedded_set(21), embedded_set(22), embedded_set(23),
    embedded_set(24), embedded_set(25), embedded_set(26), embedded_set(27), embedded_set(28), embedded_set(29),
    embedded_set(30), embedded_set(31), embedded_set(32), embedded_set(33), embedded_set(34), embedded_set(35),
    embedded_set(36), embedded_set(37), embedded_set(38), embedded_set(39), embedded_set(40), embedded_set(41),
};

const ImageSet dust_images VANTELOR_BUILT_BEFORE_OTHER_STATICS = embedded_set(artwork::dust_set);
const ImageSet hairs_images VANTELOR_BUILT_BEFORE_OTHER_STATICS = embedded_set(artwork::hairs_set);
const ImageSet scratches_images VANTELOR_BUILT_BEFORE_OTHER_STATICS = embedded_set(artwork::scratches_set);
const ImageSet false_color_gradient_images = embedded_set(artwork::false_color_gradient_set);
const ImageSet false_color_scale_images = embedded_set(artwork::false_color_scale_set);

}  // namespace vantelor
