// Purple defringe: lenses bring blue and red to a focus apart from green, so high-contrast edges grow thin
// purple or magenta seams. The stage finds them on a reduced copy of the frame (edges, a blurred copy for
// the local colour, a map of fringe weights) and pulls their chroma towards the local colour at full size
// while keeping each pixel's luma, so nothing else in the frame changes.
//
// Shared terms, linear RGB, L the Rec. 709 luma and chroma(c) = c - L(c):
//   p(c) = max(min(b - g, (r + b) / 2 - g), 0) / max(r, g, b): the purple part of a colour, 0 for
//          neutral, red, yellow, green and skin, up to 1 for saturated magenta, purple and blue; small for
//          sky blue. P(c) = saturate(4 p(c)) is the same seen as "is it purple at all".

#include <vantelor_filters.h>
#include <vantelor_lanes.h>
#include <vantelor_matching.h>

/// p(c) above of the colour (r, g, b) (the quotient is taken either way, so that lanes need no branch).
template <typename T>
__device__ __forceinline__ T purple_part(T r, T g, T b)
{
    const T zero{};
    const T top = lanes_max(lanes_max(r, g), b);
    const T p = lanes_max(lanes_min(b - g, 0.5f * (r + b) - g), zero) / top;
    return top > 1e-5f ? p : zero;
}

/// Fringe weights at the working size, written to all four channels (the host dilates them next):
///   w = amount * saturate(e (1 + 4 d)) * saturate(4 (p(c) - p(b)))
/// with c the working pixel, e the strongest edge response there, b the blurred (local) colour and d the
/// detail term. A seam is purple where its surroundings are not (they are mostly the bright side of the
/// edge), while the blurred colour at a purple object's border is as purple as the object, which keeps it; away from
/// edges, and for neutral edges, w is 0. The edge texture is read at the pixel alone, so it may be the destination.
extern "C" __global__ void kernel_ca_reduction_overlay(Texture2DArg working, Texture2DArg fringe, Texture2DArg edges,
                                                       Texture2DArg blurred, float amount, float detail)
{
    const float strength = __saturatef(amount), edge_gain = 1.0f + 4.0f * fmaxf(detail, 0.0f);
    VANTELOR_ROW(y, fringe.height)
    {
        const MatchingRow in = matching_row(working, fringe, y), edge_row = matching_row(edges, fringe, y);
        const MatchingRow local = matching_row(blurred, fringe, y);
        const TexelRow out = texel_row(fringe, y);
        VANTELOR_COLUMN_RUNS(x0, n, fringe.width)
        {
            float4 c[VANTELOR_RUN], b[VANTELOR_RUN];
            float e[VANTELOR_RUN], cr[VANTELOR_RUN], cg[VANTELOR_RUN], cb[VANTELOR_RUN], br[VANTELOR_RUN],
                bg[VANTELOR_RUN], bb[VANTELOR_RUN], w[VANTELOR_RUN];
            read_matching_run(in, x0, n, c);
            read_matching_channel_run(edge_row, x0, n, 3, e);
            read_matching_run(local, x0, n, b);
            // The channels apart, and the last lanes of the run filled, so that whole lanes are computed.
            const int lanes = (n + LANES - 1) / LANES * LANES;
            for (int i = 0; i < lanes; ++i) {
                const bool inside = i < n;
                cr[i] = inside ? c[i].x : 0.0f;
                cg[i] = inside ? c[i].y : 0.0f;
                cb[i] = inside ? c[i].z : 0.0f;
                br[i] = inside ? b[i].x : 0.0f;
                bg[i] = inside ? b[i].y : 0.0f;
                bb[i] = inside ? b[i].z : 0.0f;
                e[i] = inside ? e[i] : 0.0f;
            }
            for (int i = 0; i < n; i += LANES) {
                const Lanes edge = lanes_saturate(lanes_load(e + i) * edge_gain);
                const Lanes purple = purple_part(lanes_load(cr + i), lanes_load(cg + i), lanes_load(cb + i)) -
                                     purple_part(lanes_load(br + i), lanes_load(bg + i), lanes_load(bb + i));
                lanes_store(w + i, strength * edge * lanes_saturate(4.0f * purple));
            }
            for (int i = 0; i < n; ++i)
                c[i] = make_float4(w[i], w[i], w[i], w[i]);
            write_texel_span(out, x0, n, c);
        }
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_ca_reduction_overlay, 512);  // over 64 registers a thread (ptxas)

/// The full-size correction. With s the source pixel, w the fringe weight and l the local colour (the
/// working image after chroma averaging), both read bilinearly at the pixel's position:
///   target = chroma(l) (1 - P(l)) min(1, |chroma(s)| / |chroma(l)|)
///            the neighbourhood's colour without its own purple, never more colourful than the pixel (so
///            the dark rim around a small coloured light does not take the light's colour)
///   out    = L(s) + chroma(s) (1 - w) + target w,   alpha kept
/// so luma is unchanged, a neutral pixel stays neutral and w = 0 copies the source. The source is read at the pixel
/// alone, so the destination may be the source.
extern "C" __global__ void kernel_ca_reduction(Texture2DArg source, Texture2DArg destination, Texture2DArg fringe,
                                               Texture2DArg working)
{
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow in = texel_row(source, y), out = texel_row(destination, y);
        const MatchingRow weights = matching_row(fringe, destination, y), local = matching_row(working, destination, y);
        // On the CPU the horizontal taps of the runs in the fringe texture are kept from row to row
        // (cpu::strip_axes), and serve the working texture too where it has the fringe texture's size.
        const AxisRun* taps = nullptr;
#ifndef __CUDACC__
        taps = cpu::strip_axes(weights, int(destination.width));
#endif
        const bool same_taps =
            weights.width == local.width && weights.same_size == local.same_size && weights.single == local.single;
        int run = 0;
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            const AxisRun* columns = taps ? taps + run++ : nullptr;
            // Most runs have no fringe: their weights are not even blended, and the source is copied as it is.
            float f[VANTELOR_RUN];
            if (!read_matching_channel_run(weights, x0, n, 0, f, true, columns)) {
                copy_texel_run(in, out, x0, n);
                continue;
            }
            // On the CPU the local colours of the whole run, each texel converted once, and the correction
            // eight pixels at a time; a GPU thread reads its pixel's only where there is fringe.
            float4 s[VANTELOR_RUN], around[VANTELOR_RUN];
            read_texel_span(in, x0, n, s);
            if (VANTELOR_RUN > 1)
                read_matching_run(local, x0, n, around, same_taps ? columns : nullptr);
            pad_run(s, n, LANES);
            pad_run(around, n, LANES);
            for (int i = n; i % LANES != 0; ++i)
                f[i] = 0.0f;
            for (int i = 0; i < n; i += LANES) {
                const Lanes w = lanes_saturate(lanes_load(f + i));
                if (!lanes_any(w > 0.0f))  // no fringe (most of the frame): the source as it is
                    continue;
                if (VANTELOR_RUN == 1)
                    around[i] = read_matching(local, x0 + i);
                Lanes sr, sg, sb, sa, lr, lg, lb, la;
                lanes_channels(s + i, sr, sg, sb, sa);
                lanes_channels(around + i, lr, lg, lb, la);
                const Lanes ls = 0.2126f * sr + 0.7152f * sg + 0.0722f * sb;  // luma
                const Lanes ll = 0.2126f * lr + 0.7152f * lg + 0.0722f * lb;
                const Lanes csr = sr - ls, csg = sg - ls, csb = sb - ls;
                const Lanes clr = lr - ll, clg = lg - ll, clb = lb - ll;
                const Lanes own = csr * csr + csg * csg + csb * csb;
                const Lanes local_size = clr * clr + clg * clg + clb * clb;
                const Lanes cap = local_size > own ? lanes_sqrt(own / local_size) : lanes_splat(1.0f);
                const Lanes keep = 1.0f - w, take = w * (1.0f - lanes_saturate(4.0f * purple_part(lr, lg, lb))) * cap;
                const LaneMask fringe = w > 0.0f;
                lanes_pixels(fringe ? ls + csr * keep + clr * take : sr, fringe ? ls + csg * keep + clg * take : sg,
                             fringe ? ls + csb * keep + clb * take : sb, sa, s + i);
            }
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_ca_reduction);
