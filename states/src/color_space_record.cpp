// The GPU image of a colour space, bound through the command encoder. It is defined here, with the
// record it packs, so that the GPU layer does not depend on the settings model.

#include "vantelor/states/color_space.h"

#include <vantelor/gpu/command_encoder.h>

#include <cstring>

namespace vantelor {

namespace {

/// Writes `size` bytes of `value` at `offset` of the record.
void put(unsigned char* record, std::size_t offset, const void* value, std::size_t size)
{
    std::memcpy(record + offset, value, size);
}

void put_flag(unsigned char* record, std::size_t offset, bool flag)
{
    record[offset] = flag ? 1 : 0;
}

/// A table reference: has_table in the first byte, three zero bytes, size, channels.
void put_table(unsigned char* record, std::size_t offset, const TransformLut::Table& table)
{
    put_flag(record, offset, table.has_table);
    put(record, offset + 4, &table.size, 4);
    put(record, offset + 8, &table.channels, 4);
}

}  // namespace

void CommandEncoder::set(const ColorSpace& space, int index)
{
    // The GPU image of a colour space: the parametric conversion, then the table references without
    // their data pointers. Little-endian, unaligned; the two bytes at 206 stay zero.
    unsigned char record[color_space_record_size] = {};
    const TransformFunction& f = space.transform_func;
    put(record, 0, &space.type, 4);
    put_flag(record, 4, space.expandable);
    put_flag(record, 5, f.is_identity);
    put(record, 6, f.matrix_a.data(), 64);
    put(record, 70, f.matrix_b.data(), 64);
    put(record, 134, &f.params, 28);
    put(record, 162, f.extra_params.data(), 44);
    put_flag(record, 208, space.transform_lut.is_identity);
    put_table(record, 212, space.transform_lut.forward);
    put_table(record, 224, space.transform_lut.inverse);
    set(record, sizeof record, index);
}

}  // namespace vantelor
