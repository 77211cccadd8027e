// The colour-space stream transform and its process-wide cache of cube tables.

#include "vantelor/processing/kernels/stream_transform.h"

#include <vantelor/gpu/cuda/queue_cache.h>
#include <vantelor/platform/string_hash.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace vantelor {

namespace {

/// The table used where a space has none: one entry of zeros.
const TransformLut::Table& identity_table()
{
    static const float zeros[4] = {};
    static const TransformLut::Table table{false, 1, 4, zeros};
    return table;
}

const TransformLut::Table& table_of(const ColorSpace& space, std::int32_t direction)
{
    const TransformLut& lut = space.transform_lut;
    if (direction == 1 && lut.inverse.has_table)
        return lut.inverse;
    if (direction == 0 && lut.forward.has_table)
        return lut.forward;
    return identity_table();
}

/// FNV-1a over the 8 bytes of a 64-bit integer.
std::uint64_t hash_of(std::uint64_t value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    return string_hash(std::string_view(bytes, sizeof bytes));
}

/// 100 v truncated to an integer, kept in range: NaN counts as 0, values beyond a 64-bit integer as its
/// limits (a plain conversion of those is undefined).
std::uint64_t hundredths(float v)
{
    const double h = 100.0 * static_cast<double>(v);
    if (std::isnan(h))
        return 0;
    if (h <= -0x1p63)
        return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    if (h >= 0x1p64)
        return std::numeric_limits<std::uint64_t>::max();
    return h < 0.0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(h)) : static_cast<std::uint64_t>(h);
}

/// The space's part of the cache key; additions and products wrap. The table data and the matrices are not
/// part of it.
std::uint64_t space_key(const ColorSpace& space, std::int32_t direction)
{
    const TransformFunction& f = space.transform_func;
    const auto extended = [](std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); };
    const float extra_first = std::bit_cast<float>(f.extra_params[1]);
    return string_hash(space.id) + 100u * hash_of(extended(direction)) +
           1'000'000u * hash_of(space.expandable ? 1 : 0) + 100'000'000u * hash_of(f.extra_params[0]) +
           1'000'000'000u * hash_of(extended(f.params.kind)) +
           10'000u * (hash_of(extended(space.type)) + hash_of(hundredths(extra_first)) +
                      hash_of(hundredths(f.params.values[0])));
}

/// The space's tables by queue: a table is served only on the queue and context it was uploaded for, never
/// to another stream that later has the same address.
cuda::QueueCache<std::uint64_t, std::shared_ptr<CLut>>& lut_cache()
{
    static cuda::QueueCache<std::uint64_t, std::shared_ptr<CLut>> cache;
    return cache;
}

}  // namespace

std::shared_ptr<CLut> stream_transform_lut(const void* command_queue, const ColorSpace& space, std::int32_t direction)
{
    return lut_cache().get(command_queue, space_key(space, direction), [&]() -> std::shared_ptr<CLut> {
        const TransformLut::Table& table = table_of(space, direction);
        if (!table.data || table.size < 1)
            return {};
        auto lut = std::make_shared<CLutCubeInput>(command_queue);
        // The load only reads the table.
        if (lut->load_from_memory(const_cast<float*>(table.data), static_cast<std::size_t>(table.size)))
            return {};
        return lut;
    });
}

void clear_stream_transform_luts()
{
    lut_cache().clear();
}

StreamTransform::StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, const ColorSpace& space,
                                 std::int32_t direction, float impact, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_stream_transform_ext", source, destination, wait_until_completed, library_path),
      space_(space),
      direction_(direction),
      impact_(impact)
{}

StreamTransform::~StreamTransform() = default;

void StreamTransform::setup(CommandEncoder& encoder)
{
    lut_ = stream_transform_lut(get_command_queue(), space_, direction_);
    const std::shared_ptr<CLut>& lut = lut_;
    if (!lut || !lut->get_texture())
        throw std::runtime_error("The lookup table of colour space \"" + space_.id + "\" could not be uploaded");
    const TransformLut& tables = space_.transform_lut;
    const bool table_flag =
        direction_ == 0 && !tables.is_identity ? tables.forward.has_table : tables.inverse.has_table;
    // A one-entry table is no table: applying it would turn the frame black.
    const bool has_lut = table_flag && lut->get_lut_size() >= 2;
    const TransformFunction& f = space_.transform_func;
    encoder.set(lut->get_texture(), 2);
    encoder.set(&f.params, sizeof f.params, 3);
    encoder.set(f.extra_params.data(), sizeof f.extra_params, 4);
    encoder.set(f.matrix_a, 5);
    encoder.set(f.matrix_b, 6);
    encoder.set(&direction_, sizeof direction_, 7);
    encoder.set(has_lut, 8);
    encoder.set(!f.is_identity, 9);
    encoder.set(impact_, 10);
}

}  // namespace vantelor
