// The composition of the halation and bloom layers when a build offers both tools: each effect is rendered
// from the same source into a layer of its own, and this pass puts them together.

#include <vantelor_texture.h>

/// With s the source, H the halation layer (the source with its glow) and B the bloom layer (the bloom's
/// light alone, as its mask view renders it), each read at the pixel:
///   base = H when halation is on, else s
///   out  = base + B when bloom is on
/// A mask view replaces the result: the halation one shows the glow alone, H - s; the bloom one shows B.
/// Alpha is the source's. A layer whose effect is off is never read.
extern "C" __global__ void kernel_halation_bloom_mixer(Texture2DArg source, Texture2DArg destination,
                                                       Texture2DArg bloom, Texture2DArg halation, bool bloom_enabled,
                                                       bool halation_enabled, bool bloom_mask_view,
                                                       bool halation_mask_view)
{
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow in = texel_row(source, y), out = texel_row(destination, y);
        // A layer whose effect is off may be unwritten: its row is resolved only when it is read.
        const TexelRow halo = texel_row(halation_enabled ? halation : source, y);
        const TexelRow glow = texel_row(bloom_enabled ? bloom : source, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 s = read_texel(in, x);
            float4 o = s;
            if (halation_enabled) {
                const float4 h = read_texel(halo, x);
                o = halation_mask_view ? make_float4(h.x - s.x, h.y - s.y, h.z - s.z, s.w)
                                       : make_float4(h.x, h.y, h.z, s.w);
            }
            if (bloom_enabled) {
                const float4 b = read_texel(glow, x);
                o = bloom_mask_view ? make_float4(b.x, b.y, b.z, s.w)
                                    : make_float4(o.x + b.x, o.y + b.y, o.z + b.z, s.w);
            }
            write_texel(out, x, o);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_halation_bloom_mixer);
