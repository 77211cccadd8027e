#pragma once
// The LUT profile stages: the camera profile of the input tool ("kernel_vantelor_camera_profile"), the
// film-stock profile of the film tool and the print-media profile of the print tool (both
// "kernel_vantelor_film_profile"). Each takes its GPU profile from the process-wide profile caches
// whenever its settings are set, and copies its source unchanged while the profile is missing.

#include <vantelor/gpu/kernel.h>
#include <vantelor/processing/profile_cache.h>
#include <vantelor/states/state.h>

namespace vantelor {

class CameraProfileKernel : public Kernel {
public:
    CameraProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                        const std::string& library_path);
    ~CameraProfileKernel() override;

    /// Copies the State and fetches the profile of input.camera for input.space (option 2).
    void set_options(const State& state);
    /// The profile's table when it has one, else a copy ("kernel_vantelor_pass").
    void process() override;
    using Kernel::process;
    /// 2: the profile's cube table.
    void setup(CommandEncoder& encoder) override;

    const std::shared_ptr<CameraProfile>& get_profile() const { return camera_profile_; }

private:
    State state_;
    std::shared_ptr<CameraProfile> camera_profile_;
};

class FilmBaseProfileKernel : public Kernel {
public:
    FilmBaseProfileKernel(const void* command_queue, const states::FilmProfile& settings, const ColorSpace& space,
                          int option, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                          const std::string& library_path);
    ~FilmBaseProfileKernel() override;

    /// Copies the three values and fetches the profile of the settings' reference.
    void set_profile(const states::FilmProfile& settings, const ColorSpace& space, int option);
    /// Whether the profile's tables 0 to 2 all exist, so that a run applies them rather than copying.
    bool has_tables() const;
    /// The profile's tables 0 to 2 when all exist, else a copy ("kernel_vantelor_pass").
    void process() override;
    using Kernel::process;
    /// 2, 3, 4: tables 0, 1, 2; 5: mapped profile impact; 6: iso_index; 7: ISO weight e^(-2 iso_index^2);
    /// 8: compression_enabled; 9: mapped compression_impact; 10: compensate_paper.
    void setup(CommandEncoder& encoder) override;

    const std::shared_ptr<FilmProfile>& get_profile() const { return film_profile_; }

private:
    states::FilmProfile film_settings_;
    ColorSpace space_;
    int profile_option_ = 0;
    std::shared_ptr<FilmProfile> film_profile_;
};

/// The film-stock profile: the film record in the input colour space.
class FilmProfileKernel : public FilmBaseProfileKernel {
public:
    FilmProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                      const std::string& library_path);
    void set_options(const State& state);
};

/// The print-media profile: the print tool's media record, always without the stock's compression.
class FilmPrintProfileKernel : public FilmBaseProfileKernel {
public:
    FilmPrintProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                           const std::string& library_path);
    void set_options(const State& state);
};

}  // namespace vantelor
