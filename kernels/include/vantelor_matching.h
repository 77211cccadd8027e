#pragma once
// A texture read at the pixels of one destination row as read_matching reads it pixel by pixel, with what
// does not change along the row (which of the three reads applies, the texel row) settled once per row.

#include <vantelor_filters.h>

/// How a texture is read along destination row y: its own texel row when the sizes agree; else a bilinear
/// sample at the matching position (row coordinate v); a 1 x 1 texture as its one value, which is what
/// every bilinear sample of it gives (its four reads are the one texel, so the weights cannot matter).
struct MatchingRow {
    TexelRow row;
    float v;
    float4 only;
    int kind;  // 0 own texel, 1 bilinear sample, 2 the one value
};

__device__ __forceinline__ MatchingRow matching_row(const Texture2DArg& t, const Texture2DArg& destination, int y)
{
    MatchingRow r{};
    if (t.width == destination.width && t.height == destination.height) {
        r.kind = 0;
        r.row = texel_row(t, y);
    } else if (t.width == 1 && t.height == 1) {
        r.kind = 2;
        r.only = sample_linear(t, 0.5f, 0.5f);
    } else {
        r.kind = 1;
        r.v = source_position(t, destination, 0, y).y;
    }
    return r;
}

/// read_matching(t, destination, x, y) for the y of the row.
__device__ __forceinline__ float4 read_matching(const MatchingRow& r, const Texture2DArg& t,
                                                const Texture2DArg& destination, int x)
{
    if (r.kind == 0)
        return read_texel(r.row, x);
    if (r.kind == 2)
        return r.only;
    return sample_linear(t, source_position(t, destination, x, 0).x, r.v);
}
