#pragma once
// The working size of the multi-pass stages (halation, purple defringe, bloom): the source reduced to at
// most `basic_size` lines, never enlarged.

#include <vantelor/gpu/texture_desc.h>

#include <cstddef>
#include <memory>

namespace vantelor::processor {

struct WorkingSize {
    std::size_t width = 1;
    std::size_t height = 1;
};

/// f = min(basic_size / height, 1) (1 when that is not a number); width x f and height x f truncated, and
/// each at least 1, so that a one-line or very narrow frame still has a working image.
WorkingSize working_size(std::size_t width, std::size_t height, float basic_size);

/// The source's descriptor at the working size.
TextureDesc working_desc(const TextureDesc& source, float basic_size);

/// Keeps `texture` when it has the descriptor's width and height, else makes a new one from the descriptor
/// on the queue, without contents.
void keep_or_make(std::shared_ptr<TextureHolder>& texture, const void* command_queue, const TextureDesc& desc);

}  // namespace vantelor::processor
