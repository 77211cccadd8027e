#pragma once
// Reading a texture along one row of a destination of another size, for row kernels: the two source rows
// and the vertical weight of the bilinear sample are resolved once per row, so each pixel costs only its
// horizontal taps. Reads equal read_matching of vantelor_filters.h.

#include <vantelor_texture.h>

struct MatchingRow {
    TexelRow top, bottom;
    float weight;   // of the bottom row
    float scale_x;  // source width / destination width
    int width;      // of the source
    bool same_size;
};

/// The rows of `t` that destination row y reads.
__device__ __forceinline__ MatchingRow matching_row(const Texture2DArg& t, const Texture2DArg& destination, int y)
{
    if (t.width == destination.width && t.height == destination.height) {
        const TexelRow row = texel_row(t, y);
        return MatchingRow{row, row, 0.0f, 1.0f, int(t.width), true};
    }
    const int h = int(t.height);
    const float by = (float(y) + 0.5f) * float(t.height) / float(destination.height) - 0.5f;
    const float fy = floorf(by);
    const int y0 = int(fy);
    return MatchingRow{texel_row(t, mirror_index(y0, h)), texel_row(t, mirror_index(y0 + 1, h)), by - fy,
                       float(t.width) / float(destination.width), int(t.width), false};
}

/// The horizontal taps of destination pixel x in a row: shared by the rows of all textures of one size.
struct MatchingColumn {
    int x, left, right;
    float weight;  // of the right tap
};

__device__ __forceinline__ MatchingColumn matching_column(const MatchingRow& r, int x)
{
    if (r.same_size)
        return MatchingColumn{x, x, x, 0.0f};
    const float bx = (float(x) + 0.5f) * r.scale_x - 0.5f;
    const float fx = floorf(bx);
    const int x0 = int(fx);
    return MatchingColumn{x, mirror_index(x0, r.width), mirror_index(x0 + 1, r.width), bx - fx};
}

/// `t` at the centre of a destination pixel: the texel itself at equal sizes, else bilinear. The column
/// must come from a row of a texture of the same size.
__device__ __forceinline__ float4 read_matching(const MatchingRow& r, const MatchingColumn& c)
{
    if (r.same_size)
        return read_texel(r.top, c.x);
    const float4 top = mix4(read_texel(r.top, c.left), read_texel(r.top, c.right), c.weight);
    const float4 bottom = mix4(read_texel(r.bottom, c.left), read_texel(r.bottom, c.right), c.weight);
    return mix4(top, bottom, r.weight);
}

/// `t` at the centre of destination pixel x of the row.
__device__ __forceinline__ float4 read_matching(const MatchingRow& r, int x)
{
    return read_matching(r, matching_column(r, x));
}
