#pragma once
// The stand-in gate mask of the gate-masked stages when no overscan stage hands them one.

#include <vantelor/gpu/texture_desc.h>

#include <memory>

namespace vantelor::processor {

/// A 1 x 1 texture of the descriptor's format (the rest of `desc` kept) whose texel reads 1 in every
/// channel: the whole frame lies inside the gate.
std::shared_ptr<TextureHolder> make_open_gate_mask(const void* command_queue, TextureDesc desc);

}  // namespace vantelor::processor
