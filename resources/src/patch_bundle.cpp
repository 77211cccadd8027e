#include "vantelor/resources/patch_bundle.h"

#include "vantelor/gpu/image_decode.h"
#include "vantelor/platform/log.h"
#include "vantelor/platform/string_hash.h"

#include <mutex>
#include <optional>
#include <random>
#include <utility>

namespace vantelor {

std::uint64_t patch_definition_id(const states::PatchState& state)
{
    return string_hash(state.id);
}

namespace {

using Group = std::vector<PatchImagePointer>;

// Decodes every image once, in set order, and keeps those that decode, grouped by area. The pixels
// serve only to learn the size; the records keep the encoded bytes. Decoding to 8 bits refuses the same
// images as to float, with a quarter of the memory to write.
std::map<std::uint64_t, std::vector<states::PatchImage>> decode_by_area(const ImageSet& images, std::int32_t kind)
{
    std::map<std::uint64_t, std::vector<states::PatchImage>> decoded;
    std::vector<std::uint8_t> pixels;
    for (const auto& encoded : images) {
        states::PatchImage record;
        std::size_t width = 0, height = 0, channels = 0;
        const Error error = decode_image(encoded, TextureDesc::PixelFormat::rgba8uint, pixels, width, height, channels);
        if (error) {
            platform::log(platform::LogLevel::error, "PatchControllerImpl error: %s", error.message().c_str());
            continue;
        }
        record.data = encoded;
        record.width = width;
        record.height = height;
        record.channels = channels;
        record.kind = kind;
        decoded[record.width * record.height].push_back(std::move(record));
    }
    return decoded;
}

// The seeds of the groups' shuffles: from the random device, unless tests fixed their sequence.
struct ShuffleSeeds {
    std::mutex mutex;
    std::optional<std::mt19937> fixed;
};

ShuffleSeeds& shuffle_seeds()
{
    static ShuffleSeeds seeds;
    return seeds;
}

std::uint32_t shuffle_seed()
{
    ShuffleSeeds& seeds = shuffle_seeds();
    const std::lock_guard lock(seeds.mutex);
    if (seeds.fixed)
        return static_cast<std::uint32_t>((*seeds.fixed)());
    return std::random_device{}();
}

// Uniform shuffle with a fresh seed per group, so the order differs from run to run.
void shuffle(Group& group)
{
    std::mt19937 engine(shuffle_seed());
    for (std::size_t i = 1; i < group.size(); ++i) {
        const std::size_t j = std::uniform_int_distribution<std::size_t>(0, i)(engine);
        if (i != j)
            std::swap(group[i], group[j]);
    }
}

}  // namespace

void seed_patch_shuffles(std::uint32_t seed)
{
    ShuffleSeeds& seeds = shuffle_seeds();
    const std::lock_guard lock(seeds.mutex);
    seeds.fixed.emplace(seed);
}

PatchBundle::PatchBundle(const states::PatchState& state, const ImageSet& images, std::int32_t kind,
                         const std::vector<std::int32_t>& categories, std::uint64_t max_per_size)
    : impl_(std::make_shared<impl::PatchBundleImpl>())
{
    impl_->state = state;
    impl_->categories = categories;
    const std::uint64_t id = patch_definition_id(state);
    const auto decoded = decode_by_area(images, kind);

    // Every group gets as many images as the largest one has (within the limit); smaller groups repeat
    // their images in set order, each repetition a record of its own.
    std::uint64_t largest = 0;
    for (const auto& [area, records] : decoded)
        largest = std::max<std::uint64_t>(largest, records.size());
    impl_->max_per_size = std::min(max_per_size, largest);

    for (const auto& [area, records] : decoded) {
        Group& group = impl_->images[area];
        for (std::uint64_t i = 0; i < impl_->max_per_size; ++i) {
            auto image = std::make_shared<states::PatchImage>(records[i % records.size()]);
            image->id = id;
            group.push_back(std::move(image));
        }
        shuffle(group);
        impl_->sizes.push_back(area);
    }
}

std::uint64_t PatchBundle::count(std::uint64_t area) const
{
    const auto found = impl_->images.find(area);
    return found == impl_->images.end() ? 0 : found->second.size();
}

const PatchImagePointer& PatchBundle::image(std::uint64_t area, std::uint64_t index) const
{
    static const PatchImagePointer empty;
    const auto found = impl_->images.find(area);
    if (found == impl_->images.end() || found->second.empty())
        return empty;
    return found->second[index % found->second.size()];
}

}  // namespace vantelor
