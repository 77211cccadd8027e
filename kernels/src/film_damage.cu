// Film damage: dust, hairs and scratches drawn over the frame, up to six patches a launch.

#include <vantelor_matching.h>

/// Where and how one patch is drawn: the host's 76-byte placement record.
struct PatchPlacementArg {
    float x, y;              // the patch's centre, fractions of the frame
    float scale_x, scale_y;  // destination pixels per picture texel
    float size_factor;       // the frame's size over the pictures' reference size (the scales carry it)
    float rotation;          // radians
    float perspective[9];    // 3 x 3, column by column: the unit square onto its warped quadrangle
    float opacity;
    float chromaticity;
    unsigned char flip_first, flip_second, negative, reserved[5];
};

static_assert(sizeof(PatchPlacementArg) == 76, "the placement record is 76 bytes");

/// One patch resolved for a launch: the frame-to-picture map and the destination box it can touch.
struct PatchFrame {
    float cx, cy;  // centre in destination pixels
    float cs, sn;  // cos and sin of the turn
    float w, h;    // size in destination pixels
    float inv[9];  // adjugate of the perspective, row by row: warped unit square to picture
    float x0, y0, x1, y1;
};

/// The adjugate of the column-major perspective M, row by row: a multiple of M's inverse, which serves a
/// projective map as well as the inverse does.
__device__ __forceinline__ void perspective_adjugate(const float* m, float* a)
{
    // M(r, c) = m[3 c + r]
    const float m00 = m[0], m10 = m[1], m20 = m[2], m01 = m[3], m11 = m[4], m21 = m[5], m02 = m[6], m12 = m[7],
                m22 = m[8];
    a[0] = m11 * m22 - m12 * m21;
    a[1] = m02 * m21 - m01 * m22;
    a[2] = m01 * m12 - m02 * m11;
    a[3] = m12 * m20 - m10 * m22;
    a[4] = m00 * m22 - m02 * m20;
    a[5] = m02 * m10 - m00 * m12;
    a[6] = m10 * m21 - m11 * m20;
    a[7] = m01 * m20 - m00 * m21;
    a[8] = m00 * m11 - m01 * m10;
}

__device__ __forceinline__ PatchFrame patch_frame(const PatchPlacementArg& p, const Texture2DArg& picture,
                                                  const Texture2DArg& destination)
{
    PatchFrame f;
    f.cx = p.x * float(destination.width);
    f.cy = p.y * float(destination.height);
    f.cs = cosf(p.rotation);
    f.sn = sinf(p.rotation);
    f.w = fmaxf(float(picture.width) * fabsf(p.scale_x), 1e-3f);
    f.h = fmaxf(float(picture.height) * fabsf(p.scale_y), 1e-3f);
    perspective_adjugate(p.perspective, f.inv);
    // The box of the warped square's corners, turned and placed; the whole frame when a corner lies beyond
    // the perspective's horizon.
    f.x0 = f.y0 = 1e30f;
    f.x1 = f.y1 = -1e30f;
    bool bounded = true;
    for (int k = 0; k < 4; ++k) {
        const float u = (k == 1 || k == 2) ? 1.0f : 0.0f, v = k < 2 ? 1.0f : 0.0f;
        const float q = p.perspective[2] * u + p.perspective[5] * v + p.perspective[8];
        bounded = bounded && q > 1e-6f;
        const float tx = ((p.perspective[0] * u + p.perspective[3] * v + p.perspective[6]) / q - 0.5f) * f.w;
        const float ty = ((p.perspective[1] * u + p.perspective[4] * v + p.perspective[7]) / q - 0.5f) * f.h;
        const float dx = f.cx + f.cs * tx - f.sn * ty, dy = f.cy + f.sn * tx + f.cs * ty;
        f.x0 = fminf(f.x0, dx);
        f.x1 = fmaxf(f.x1, dx);
        f.y0 = fminf(f.y0, dy);
        f.y1 = fmaxf(f.y1, dy);
    }
    if (!bounded) {
        f.x0 = f.y0 = -1e30f;
        f.x1 = f.y1 = 1e30f;
    }
    return f;
}

/// The picture's coverage at destination position (px, py): turned back about the centre, divided by the
/// size into the warped unit square, through the inverse perspective into the picture's unit square,
/// mirrored by the flags, then a bilinear sample (0 outside the picture).
__device__ __forceinline__ float4 patch_sample(const PatchFrame& f, const PatchPlacementArg& p,
                                               const Texture2DArg& picture, float px, float py)
{
    const float dx = px - f.cx, dy = py - f.cy;
    const float tx = (f.cs * dx + f.sn * dy) / f.w + 0.5f;
    const float ty = (-f.sn * dx + f.cs * dy) / f.h + 0.5f;
    const float q = f.inv[6] * tx + f.inv[7] * ty + f.inv[8];
    float u = (f.inv[0] * tx + f.inv[1] * ty + f.inv[2]) / q;
    float v = (f.inv[3] * tx + f.inv[4] * ty + f.inv[5]) / q;
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
        return make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    if (p.flip_first)
        u = 1.0f - u;
    if (p.flip_second)
        v = 1.0f - v;
    return sample_linear(picture, u * float(picture.width), v * float(picture.height));
}

/// Patch i covers the pixel at (x, y) with the average of four samples at the pixel's quarter points (thin
/// hairs stay smooth when the picture is minified), each sample's colour weighted by its alpha. The pictures
/// are grey artwork on black whose level (luminance) is the damage's density; per channel the density is
/// mix(level, colour, chromaticity), times the patch's opacity and the gate mask (1 without overscan): w. A
/// positive patch darkens, c (1 - w), as dust in the print stops light; a negative one brightens towards
/// white, c + max(1 - c, 0) w, as dust on the negative prints clear; values above white stay above it.
/// Patches are drawn in order, each over the previous; the source is read only at the own pixel, so the
/// launch may draw in place. The resolution factor is not read: the scales already carry the frame's size.
template <int N>
__device__ __forceinline__ void draw_patches(const Texture2DArg& source, const Texture2DArg& destination,
                                             const Texture2DArg* pictures, const PatchPlacementArg* const* placements,
                                             const Texture2DArg& mask)
{
    PatchFrame frames[N];
    for (int i = 0; i < N; ++i)
        frames[i] = patch_frame(*placements[i], pictures[i], destination);
    const bool in_place = source.surface == destination.surface;
    VANTELOR_ROW(y, destination.height)
    {
        const float py = float(y) + 0.5f;
        bool row_touched = false;
        for (int i = 0; i < N; ++i)
            row_touched = row_touched || (py + 0.5f >= frames[i].y0 && py - 0.5f <= frames[i].y1);
        // In place, rows no patch reaches already hold the source.
        if (in_place && !row_touched)
            continue;
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float px = float(x) + 0.5f;
            float4 c = read_matching(in, x);
            bool touched = false;
            for (int i = 0; i < N; ++i) {
                const PatchFrame& f = frames[i];
                if (py + 0.5f < f.y0 || py - 0.5f > f.y1 || px + 0.5f < f.x0 || px - 0.5f > f.x1)
                    continue;
                const PatchPlacementArg& p = *placements[i];
                // The four samples' colours, each weighted by its own alpha.
                float r = 0.0f, g = 0.0f, b = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    const float4 t = patch_sample(f, p, pictures[i], px + ((k & 1) ? 0.25f : -0.25f),
                                                  py + ((k & 2) ? 0.25f : -0.25f));
                    r += 0.25f * t.x * t.w;
                    g += 0.25f * t.y * t.w;
                    b += 0.25f * t.z * t.w;
                }
                if (!(fmaxf(r, fmaxf(g, b)) > 0.0f))
                    continue;
                const float level = 0.2126f * r + 0.7152f * g + 0.0722f * b;
                const float k = p.opacity * read_matching(mask, destination, x, y).x;
                const float chroma = p.chromaticity;
                const float wr = fminf(fmaxf((level + (r - level) * chroma) * k, 0.0f), 1.0f);
                const float wg = fminf(fmaxf((level + (g - level) * chroma) * k, 0.0f), 1.0f);
                const float wb = fminf(fmaxf((level + (b - level) * chroma) * k, 0.0f), 1.0f);
                if (p.negative)
                    c = make_float4(c.x + fmaxf(1.0f - c.x, 0.0f) * wr, c.y + fmaxf(1.0f - c.y, 0.0f) * wg,
                                    c.z + fmaxf(1.0f - c.z, 0.0f) * wb, c.w);
                else
                    c = make_float4(c.x * (1.0f - wr), c.y * (1.0f - wg), c.z * (1.0f - wb), c.w);
                touched = true;
            }
            if (touched || !in_place)
                write_texel(out, x, c);
        }
    }
}

// One function per batch size: the source, the destination, a picture and its placement per patch, then the
// gate mask. At most 256 threads a block: ptxas gives the larger batches up to 200 registers a thread.
extern "C" __global__ void kernel_vantelor_patch01_overlay(Texture2DArg source, Texture2DArg destination,
                                                           Texture2DArg t0, const PatchPlacementArg* p0,
                                                           Texture2DArg mask)
{
    const Texture2DArg pictures[1] = {t0};
    const PatchPlacementArg* const placements[1] = {p0};
    draw_patches<1>(source, destination, pictures, placements, mask);
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_patch01_overlay, 256);

extern "C" __global__ void kernel_vantelor_patch02_overlay(Texture2DArg source, Texture2DArg destination,
                                                           Texture2DArg t0, const PatchPlacementArg* p0,
                                                           Texture2DArg t1, const PatchPlacementArg* p1,
                                                           Texture2DArg mask)
{
    const Texture2DArg pictures[2] = {t0, t1};
    const PatchPlacementArg* const placements[2] = {p0, p1};
    draw_patches<2>(source, destination, pictures, placements, mask);
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_patch02_overlay, 256);

extern "C" __global__ void kernel_vantelor_patch03_overlay(Texture2DArg source, Texture2DArg destination,
                                                           Texture2DArg t0, const PatchPlacementArg* p0,
                                                           Texture2DArg t1, const PatchPlacementArg* p1,
                                                           Texture2DArg t2, const PatchPlacementArg* p2,
                                                           Texture2DArg mask)
{
    const Texture2DArg pictures[3] = {t0, t1, t2};
    const PatchPlacementArg* const placements[3] = {p0, p1, p2};
    draw_patches<3>(source, destination, pictures, placements, mask);
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_patch03_overlay, 256);

extern "C" __global__ void kernel_vantelor_patch04_overlay(Texture2DArg source, Texture2DArg destination,
                                                           Texture2DArg t0, const PatchPlacementArg* p0,
                                                           Texture2DArg t1, const PatchPlacementArg* p1,
                                                           Texture2DArg t2, const PatchPlacementArg* p2,
                                                           Texture2DArg t3, const PatchPlacementArg* p3,
                                                           Texture2DArg mask)
{
    const Texture2DArg pictures[4] = {t0, t1, t2, t3};
    const PatchPlacementArg* const placements[4] = {p0, p1, p2, p3};
    draw_patches<4>(source, destination, pictures, placements, mask);
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_patch04_overlay, 256);

extern "C" __global__ void kernel_vantelor_patch05_overlay(
    Texture2DArg source, Texture2DArg destination, Texture2DArg t0, const PatchPlacementArg* p0, Texture2DArg t1,
    const PatchPlacementArg* p1, Texture2DArg t2, const PatchPlacementArg* p2, Texture2DArg t3,
    const PatchPlacementArg* p3, Texture2DArg t4, const PatchPlacementArg* p4, Texture2DArg mask)
{
    const Texture2DArg pictures[5] = {t0, t1, t2, t3, t4};
    const PatchPlacementArg* const placements[5] = {p0, p1, p2, p3, p4};
    draw_patches<5>(source, destination, pictures, placements, mask);
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_patch05_overlay, 256);

extern "C" __global__ void
kernel_vantelor_patch06_overlay(Texture2DArg source, Texture2DArg destination, Texture2DArg t0,
                                const PatchPlacementArg* p0, Texture2DArg t1, const PatchPlacementArg* p1,
                                Texture2DArg t2, const PatchPlacementArg* p2, Texture2DArg t3,
                                const PatchPlacementArg* p3, Texture2DArg t4, const PatchPlacementArg* p4,
                                Texture2DArg t5, const PatchPlacementArg* p5, Texture2DArg mask)
{
    const Texture2DArg pictures[6] = {t0, t1, t2, t3, t4, t5};
    const PatchPlacementArg* const placements[6] = {p0, p1, p2, p3, p4, p5};
    draw_patches<6>(source, destination, pictures, placements, mask);
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_patch06_overlay, 256);
