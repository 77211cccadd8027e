#pragma once
// The presence bytes of a State's tool records, from a build's tool mask: which stages of the film chain
// exist. An effect instance writes them once, when it is made.

#include <vantelor/states/state.h>

#include <cstdint>

namespace vantelor {

/// Sets the presence byte of every tool record (and the input tool's `enabled`) from the tool mask.
void write_presence(State& state, std::uint32_t feature_mask);

}  // namespace vantelor
