#pragma once
// The film-compression tool ("kernel_vantelor_film_compression"): a soft highlight shoulder.

#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

namespace vantelor {

class FilmCompression : public Kernel {
public:
    FilmCompression(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmCompression() override;

    /// Copies the film-compression record only.
    void set_options(const State& state);
    /// 2: mapped impact, 3: mapped range, 4: white point / 100, 5: mapped colour density.
    void setup(CommandEncoder& encoder) override;

private:
    states::FilmCompression options_;
};

}  // namespace vantelor
