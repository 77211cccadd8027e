#pragma once
// What the load action learnt about the host, read by the input colour-space list and the monitoring
// stages. Written only by the factory's load action; read from any thread.

#include <atomic>
#include <cstdint>

namespace vantelor::ofx {

struct HostSettings {
    /// The camera entry of the input list is offered.
    std::atomic<bool> camera_input_enabled{true};
    /// 3 offers ACEScct only, 2 ACES linear only, anything else the normal list.
    std::atomic<std::int32_t> input_space_mode{0};
    /// The input list also offers the extended spaces.
    std::atomic<bool> extended_input_spaces{false};
    /// Tested against 999 and 1000 by the false-colours stage.
    std::atomic<std::int32_t> host_option2{0};
};

HostSettings& host_settings();

}  // namespace vantelor::ofx
