// The camera profile: the camera's log or raw-developed colours into the working space through the
// profile's cube table.

#include <vantelor_lut.h>
#include <vantelor_matching.h>

/// destination = T(source) per pixel, T the profile's table looked up trilinearly (lookup_3d_extended:
/// colours beyond white are scaled onto the white face and back), alpha kept. Only the own pixel is read.
extern "C" __global__ void kernel_vantelor_camera_profile(Texture2DArg source, Texture2DArg destination,
                                                          Texture3DArg transform)
{
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            write_texel(out, x, lookup_3d_extended(transform, read_matching(in, x)));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vantelor_camera_profile);
