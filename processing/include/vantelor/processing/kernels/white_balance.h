#pragma once
// The input tool's white balance ("kernel_white_balance"): temperature and tint.

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

namespace vantelor {

class WBKernel : public Kernel {
public:
    WBKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
             const std::string& library_path);
    ~WBKernel() override;

    void set_options(const State& state);
    /// Whether the balance of `state` is neutral (temperature and tint mapped to 0): every gain is then
    /// exactly 1 and the stage would copy its source, so the chain leaves it out.
    static bool neutral(const State& state);
    /// 2: mapped temperature, 3: mapped tint.
    void setup(CommandEncoder& encoder) override;

private:
    State state_;
};

}  // namespace vantelor
