#include "vantelor/processing/kernels/film_print.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/function.h>
#include <vantelor/gpu/texture_holder.h>

#include <algorithm>
#include <cmath>

namespace vantelor {

namespace {

constexpr std::size_t print_lut_size = 65;

}  // namespace

namespace impl {

PrintTable::PrintTable(const void* command_queue) : HeldCLut(Type::lut_3d)
{
    TextureDesc desc;
    desc.width = desc.height = desc.depth = print_lut_size;
    desc.type = TextureDesc::Type::texture_3d;  // four float channels by default
    texture_ = TextureHolder::Make(command_queue, desc, nullptr, false);
    lut_size_ = print_lut_size;
}

FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const State& state, bool wait_until_completed,
                                               const std::string& library_path)
    : vantelor::Kernel(command_queue, "kernel_film_print_lut", nullptr, nullptr, wait_until_completed, library_path),
      state_(state),
      identity_lut_(command_queue, print_lut_size, gpu_default_wait_completed, ""),
      print_lut_(command_queue)
{}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>& /*source*/,
                                     const std::shared_ptr<TextureHolder>& /*destination*/)
{
    process();
}

void FilmPrintKernelProfile::process()
{
    set_source(identity_lut_.get_texture());
    set_destination(print_lut_.get_texture());
    vantelor::Kernel::process();
}

PrintCurve PrintCurve::of(const states::Print& print)
{
    return PrintCurve{print.exposure,      print.print_film_emulation,          scale_to_range(print.tonal_contrast),
                      print.print_density, scale_to_range(print.color_density), static_cast<int>(print.print_model)};
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder)
{
    const PrintCurve c = PrintCurve::of(state_.print_options);
    encoder.set(c.exposure, 2);
    encoder.set(c.emulation, 3);
    encoder.set(c.contrast, 4);
    encoder.set(c.density, 5);
    encoder.set(c.color_density, 6);
    encoder.set(c.model, 7);
}

}  // namespace impl

FilmPrintKernel::FilmPrintKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_film_print", source, destination, wait_until_completed, library_path),
      state_(state),
      print_lut_kernel_(
          std::make_shared<impl::FilmPrintKernelProfile>(command_queue, state, wait_until_completed, library_path))
{}

FilmPrintKernel::~FilmPrintKernel() = default;

void FilmPrintKernel::set_options(const State& state)
{
    state_ = state;
    build_table();
}

void FilmPrintKernel::process()
{
    build_table();
    vantelor::Kernel::process();
}

void FilmPrintKernel::build_table()
{
    const impl::PrintCurve curve = impl::PrintCurve::of(state_.print_options);
    if (built_ == curve)
        return;
    print_lut_kernel_->set_options(state_);
    print_lut_kernel_->process();
    built_ = curve;
}

float FilmPrintKernel::print_amount(const states::Print& print)
{
    if (print.print_film_emulation)
        return 1.0f;
    const float sum = std::fabs(print.exposure / 3.0f) + std::fabs(scale_to_range(print.tonal_contrast)) +
                      std::fabs(scale_to_range(print.color_density));
    return std::min(std::log(sum * 500.0f + 1.0f), 1.0f);
}

void FilmPrintKernel::setup(CommandEncoder& encoder)
{
    encoder.set(print_lut_kernel_->get_print_lut().get_texture(), 2);
    encoder.set(print_amount(state_.print_options), 3);
}

}  // namespace vantelor
