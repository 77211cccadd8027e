// The back-end-neutral parts of the command encoder: the geometry forms. The colour-space record is
// packed by the settings model, which owns ColorSpace (states/src/color_space_record.cpp).

#include "vantelor/gpu/command_encoder.h"

#include "vantelor/gpu/transfer.h"

#include <cstring>

namespace vantelor {

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(const std::shared_ptr<TextureHolder>& texture)
{
    return ask_compute_size(texture_size(texture));
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(const Size& size)
{
    return ask_compute_size(size.width, size.height, size.depth);
}

}  // namespace vantelor
