/*
 * Runs a single film compression pass, with its options copied from the state and handed to the
 * shader in setup().
 */
#include "vantelor/processing/kernels/film_compression.h"

namespace vantelor {

FilmCompression::FilmCompression(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_vantelor_film_compression", source, destination, wait_until_completed,
             library_path),
      options_(state.film_compression)
{}

FilmCompression::~FilmCompression() = default;

void FilmCompression::set_options(const State& state)
{
    // The options are a copy, so a later change to the caller's state takes effect through another
    // call.
    options_ = state.film_compression;
}

void FilmCompression::setup(CommandEncoder& encoder)
{
    encoder.set(scale_to_range(options_.impact), 2);
    encoder.set(scale_to_range(options_.range), 3);
    // The white point is divided by 100 rather than passed through scale_to_range: 80 arrives as
    // 0.8.
    encoder.set(options_.white_point.value / 100.0f, 4);
    encoder.set(scale_to_range(options_.color_density), 5);
}

}  // namespace vantelor
