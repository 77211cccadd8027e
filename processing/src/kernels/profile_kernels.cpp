/*
 * Runs the colour profile stages: one hands the shader a camera profile's transform texture, the
 * others a film profile's three tables. Setting the options stores a copy of the settings and
 * fetches the profile from a cache. Processing then either runs the shader, for which setup binds
 * the tables and values, or copies the source when the profile lacks what the shader needs. The
 * film and print stages share one base class and differ in the settings they hand to it.
 */
#include "vantelor/processing/kernels/profile_kernels.h"

#include <cmath>

namespace vantelor {

namespace {

/// The option every profile stage converts its tables with.
constexpr int profile_stage_option = 2;

/// A copy of the source, for a stage whose profile is missing.
void pass_through(const Kernel& stage)
{
    // The stage's own queue, textures and wait flag are used, so the destination still receives a
    // picture when the profile shader does not run.
    PassKernel pass(stage.get_command_queue(), stage.get_source(), stage.get_destination(), stage.get_wait_completed(),
                    std::string());
    pass.process();
}

// Works on a copy, so the caller's state keeps its compression flag while the print stage passes
// false in slot 8 whatever the setting says.
states::FilmProfile print_media_without_compression(const State& state)
{
    states::FilmProfile media = state.print_options.print_media;
    media.compression_enabled = false;
    return media;
}

}  // namespace

CameraProfileKernel::CameraProfileKernel(const void* command_queue, const State& state,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                         const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_camera_profile", source, destination, wait_until_completed, library_path)
{
    set_options(state);
}

CameraProfileKernel::~CameraProfileKernel() = default;

// The state is stored first because the reference below points into the member, not the argument.
// The lookup happens here and not in process, so a changed path or input space takes effect only
// through this call.
void CameraProfileKernel::set_options(const State& state)
{
    state_ = state;
    const ProfileReference& reference = state_.input.camera.profile;
    camera_profile_ = camera_profile_cache().get(get_command_queue(), reference.get_full_path(),
                                                 reference.get_cache_dir(), state_.input.space, profile_stage_option);
}

void CameraProfileKernel::process()
{
    if (camera_profile_ && camera_profile_->get_transform())
        Kernel::process();
    else
        pass_through(*this);
}

void CameraProfileKernel::setup(CommandEncoder& encoder)
{
    if (camera_profile_ && camera_profile_->get_transform())
        encoder.set(camera_profile_->get_transform()->get_texture(), 2);
}

FilmBaseProfileKernel::FilmBaseProfileKernel(const void* command_queue, const states::FilmProfile& settings,
                                             const ColorSpace& space, int option,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_film_profile", source, destination, wait_until_completed, library_path)
{
    set_profile(settings, space, option);
}

FilmBaseProfileKernel::~FilmBaseProfileKernel() = default;

// The inputs are stored before the lookup, which reads them from the members. The constructor and
// the derived set_options methods all come through here, which keeps the tables in step with the
// settings.
void FilmBaseProfileKernel::set_profile(const states::FilmProfile& settings, const ColorSpace& space, int option)
{
    film_settings_ = settings;
    space_ = space;
    profile_option_ = option;
    const ProfileReference& reference = film_settings_.profile;
    film_profile_ = film_profile_cache().get(get_command_queue(), reference.get_full_path(), reference.get_cache_dir(),
                                             space_, profile_option_);
}

// All three tables are required: with 0 and 1 present but 2 missing, process copies the source
// instead of running the shader with an unbound slot.
bool FilmBaseProfileKernel::has_tables() const
{
    return film_profile_ && film_profile_->get_lut(0) && film_profile_->get_lut(1) && film_profile_->get_lut(2);
}

void FilmBaseProfileKernel::process()
{
    if (has_tables())
        Kernel::process();
    else
        pass_through(*this);
}

void FilmBaseProfileKernel::setup(CommandEncoder& encoder)
{
    // Tables 0, 1 and 2 go to slots 2, 3 and 4.
    for (int slot = 0; slot < 3; ++slot)
        if (film_profile_ && film_profile_->get_lut(static_cast<std::size_t>(slot)))
            encoder.set(film_profile_->get_lut(static_cast<std::size_t>(slot))->get_texture(), 2 + slot);
    const float iso = film_settings_.iso_index;
    encoder.set(scale_to_range(film_settings_.profile_impact), 5);
    encoder.set(iso, 6);
    // Equals exp(-2 iso * iso), worked out once here for the whole frame: an index of 0 gives 1,
    // 0.5 gives about 0.61 and 1 gives about 0.14.
    encoder.set(std::exp(-0.5f * (2.0f * iso) * (2.0f * iso)), 7);
    encoder.set(film_settings_.compression_enabled, 8);
    encoder.set(scale_to_range(film_settings_.compression_impact), 9);
    encoder.set(film_settings_.compensate_paper, 10);
}

FilmProfileKernel::FilmProfileKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.film, state.input.space, profile_stage_option, source, destination,
                            wait_until_completed, library_path)
{}

// Must pass the same choice of settings, space and option as the constructor, or the stage would
// change its profile source on an update.
void FilmProfileKernel::set_options(const State& state)
{
    set_profile(state.film, state.input.space, profile_stage_option);
}

FilmPrintProfileKernel::FilmPrintProfileKernel(const void* command_queue, const State& state,
                                               const std::shared_ptr<TextureHolder>& source,
                                               const std::shared_ptr<TextureHolder>& destination,
                                               bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, print_media_without_compression(state), state.input.space,
                            profile_stage_option, source, destination, wait_until_completed, library_path)
{}

// Compression has to be cleared again here, as the new state brings its own print media settings.
void FilmPrintProfileKernel::set_options(const State& state)
{
    set_profile(print_media_without_compression(state), state.input.space, profile_stage_option);
}

}  // namespace vantelor
