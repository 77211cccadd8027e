// The film-stock and print-media profiles: a stock's look from the three cube tables of its profile.

#include <vantelor_lut.h>
#include <vantelor_matching.h>

/// The stock's look of one colour c: the nominal table L0 and the pushed table L1 mixed by the ISO
/// weight w = e^(-2 iso^2) (1 at the nominal index: L0 alone), L(c) = L1(c) + (L0(c) - L1(c)) w; with
/// compression on, the stock's highlight table L2 is applied to that look and mixed in by q.
__device__ __forceinline__ float4 film_look(const Texture3DArg& nominal, const Texture3DArg& pushed,
                                            const Texture3DArg& shoulder, float iso_weight, bool compression,
                                            float compression_impact, float4 c)
{
    float4 v = mix4(lookup_3d_extended(pushed, c), lookup_3d_extended(nominal, c), iso_weight);
    if (compression)
        v = mix4(v, lookup_3d_extended(shoulder, v), compression_impact);
    return v;
}

/// destination.rgb = mix(source, look(source) / paper, impact), alpha kept. `paper` is the look of white
/// when paper compensation is on (each channel at least 1e-4), so the stock's paper white prints as
/// white; otherwise 1. The ISO index itself is carried for the weight, which the host computes. Only the
/// own pixel is read.
extern "C" __global__ void kernel_vantelor_film_profile(Texture2DArg source, Texture2DArg destination,
                                                        Texture3DArg nominal, Texture3DArg pushed,
                                                        Texture3DArg shoulder, float impact, float iso_index,
                                                        float iso_weight, bool compression, float compression_impact,
                                                        bool compensate_paper)
{
    static_cast<void>(iso_index);
    float4 paper = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
    if (compensate_paper) {
        paper = film_look(nominal, pushed, shoulder, iso_weight, compression, compression_impact,
                          make_float4(1.0f, 1.0f, 1.0f, 1.0f));
        paper = make_float4(fmaxf(paper.x, 1e-4f), fmaxf(paper.y, 1e-4f), fmaxf(paper.z, 1e-4f), 1.0f);
    }
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 s = read_matching(in, x);
            const float4 v = film_look(nominal, pushed, shoulder, iso_weight, compression, compression_impact, s);
            const float4 look = make_float4(v.x / paper.x, v.y / paper.y, v.z / paper.z, s.w);
            write_texel(out, x, mix4(s, look, impact));
        }
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_film_profile, 512);  // over 64 registers a thread (ptxas)
