/*
 * A GPU kernel from source to destination texture that keeps its own State, taken by the
 * constructor or set_options, for setup to bind the saturation arguments from.
 */
#pragma once
// The print's saturation stage ("kernel_film_saturation").

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

class FilmSaturationKernel : public Kernel {
public:
    FilmSaturationKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path);
    ~FilmSaturationKernel() override;

    void set_options(const State& state);
    /// 2 vibrance (always 0), 3 mapped saturation.
    void setup(CommandEncoder& encoder) override;

private:
    // Held by value, so a changed setting in the caller's State needs another set_options call
    // before the next setup.
    State state_;
};

}  // namespace vantelor
