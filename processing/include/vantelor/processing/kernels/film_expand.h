#pragma once
// The expand stage ("kernel_film_expand"): new black and white points.

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

class FilmExpandKernel : public Kernel {
public:
    FilmExpandKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                     const std::string& library_path);
    ~FilmExpandKernel() override;

    void set_options(const State& state);
    /// 2 blacks / 100, 3 whites / 100, 4 impact, 5 mode (0 per channel, 1 luma).
    void setup(CommandEncoder& encoder) override;

private:
    State state_;
};

}  // namespace vantelor
