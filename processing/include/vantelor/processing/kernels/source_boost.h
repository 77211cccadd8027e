#pragma once
// The input tool's developer settings and camera exposure compensation ("kernel_vantelor_source_boost").

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

namespace vantelor {

class SourceBoost : public Kernel {
public:
    SourceBoost(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                const std::string& library_path);
    ~SourceBoost() override;

    void set_options(const State& state);
    /// 2: exposure compensation in stops, 3-6: mapped contrast, midtone point, colour contrast and colour
    /// boost, 7: developer enabled.
    void setup(CommandEncoder& encoder) override;

private:
    State state_;
};

}  // namespace vantelor
