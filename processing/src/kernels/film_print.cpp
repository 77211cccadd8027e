/*
 * Applies a film print look through a 3D table. The print settings are reduced to a PrintCurve, a
 * FilmPrintKernelProfile runs an identity table through the print shader to bake that curve, and
 * FilmPrintKernel uses the result on the image with a strength of its own. Tables are shared
 * through a small cache keyed by queue, library path and curve, so kernels with equal settings can
 * use the same one.
 */
#include "vantelor/processing/kernels/film_print.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/cuda/queue_cache.h>
#include <vantelor/gpu/function.h>
#include <vantelor/gpu/texture_holder.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantelor {

namespace {

// Used for both the identity table and the baked one, whose sizes must agree because one is the
// source and the other the target of the same launch.
constexpr std::size_t print_lut_size = 65;

/// Tables kept: one per queue of a few renders at once, or a few settings switched between.
constexpr std::size_t print_tables_kept = 4;

/// See print_table: with the queue, whose later launches follow the table's build, everything the table's
/// bits depend on.
struct PrintTableKey {
    std::string library_path;
    // Bit patterns instead of floats give the key a strict order, even for NaN. The price is that
    // 0.0 and -0.0 count as different curves.
    std::array<std::uint32_t, 6> curve;

    auto operator<=>(const PrintTableKey&) const = default;
};

cuda::QueueCache<PrintTableKey, std::shared_ptr<const CLut>>& print_tables()
{
    static cuda::QueueCache<PrintTableKey, std::shared_ptr<const CLut>> tables(print_tables_kept);
    return tables;
}

}  // namespace

namespace impl {

PrintTable::PrintTable(const void* command_queue) : HeldCLut(Type::lut_3d)
{
    TextureDesc desc;
    desc.width = desc.height = desc.depth = print_lut_size;
    desc.type = TextureDesc::Type::texture_3d;  // four float channels by default
    // Allocated without data: the table has no usable content until the profile kernel has run.
    texture_ = TextureHolder::Make(command_queue, desc, nullptr, false);
    lut_size_ = print_lut_size;
}

PrintCurve PrintCurve::of(const states::Print& print)
{
    return PrintCurve{print.exposure,      print.print_film_emulation,          scale_to_range(print.tonal_contrast),
                      print.print_density, scale_to_range(print.color_density), static_cast<int>(print.print_model)};
}

std::array<std::uint32_t, 6> PrintCurve::bits() const
{
    // A setting that changes the baked table must appear here as well, or two different curves
    // would share a cache entry.
    return {std::bit_cast<std::uint32_t>(exposure),      std::uint32_t{emulation},
            std::bit_cast<std::uint32_t>(contrast),      std::bit_cast<std::uint32_t>(density),
            std::bit_cast<std::uint32_t>(color_density), std::bit_cast<std::uint32_t>(model)};
}

FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const PrintCurve& curve,
                                               bool wait_until_completed, const std::string& library_path)
    : vantelor::Kernel(command_queue, "kernel_film_print_lut", nullptr, nullptr, wait_until_completed, library_path),
      curve_(curve),
      identity_lut_(command_queue, print_lut_size, gpu_default_wait_completed, ""),
      print_lut_(std::make_shared<PrintTable>(command_queue))
{}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>& /*source*/,
                                     const std::shared_ptr<TextureHolder>& /*destination*/)
{
    // The arguments are ignored on purpose: the source is the identity table and the target the
    // print table, whatever the caller passes.
    process();
}

void FilmPrintKernelProfile::process()
{
    // Both textures are set before the launch, as the base class was built with null ones.
    set_source(identity_lut_.get_texture());
    set_destination(print_lut_->get_texture());
    vantelor::Kernel::process();
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder)
{
    encoder.set(curve_.exposure, 2);
    encoder.set(curve_.emulation, 3);
    encoder.set(curve_.contrast, 4);
    encoder.set(curve_.density, 5);
    encoder.set(curve_.color_density, 6);
    encoder.set(curve_.model, 7);
}

std::shared_ptr<const CLut> print_table(const void* command_queue, const PrintCurve& curve, bool wait_until_completed,
                                        const std::string& library_path)
{
    return print_tables().get(
        command_queue, PrintTableKey{library_path, curve.bits()}, [&]() -> std::shared_ptr<const CLut> {
            // The build kernel is local to the callback; the table outlives it through the shared
            // pointer returned.
            FilmPrintKernelProfile build(command_queue, curve, wait_until_completed, library_path);
            build.process();
            return build.get_print_lut();
        });
}

}  // namespace impl

void clear_print_tables()
{
    print_tables().clear();
}

FilmPrintKernel::FilmPrintKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_film_print", source, destination, wait_until_completed, library_path),
      state_(state)
{}

FilmPrintKernel::~FilmPrintKernel() = default;

void FilmPrintKernel::set_options(const State& state)
{
    state_ = state;
    take_table();
}

void FilmPrintKernel::process()
{
    // The constructor takes no table, so this covers a first run without set_options(). With an
    // unchanged curve it returns early.
    take_table();
    vantelor::Kernel::process();
}

void FilmPrintKernel::take_table()
{
    const impl::PrintCurve curve = impl::PrintCurve::of(state_.print_options);
    if (curve_ == curve)
        return;
    print_lut_ = impl::print_table(get_command_queue(), curve, get_wait_completed(), get_library_path());
    // Recorded only after the table was obtained. If print_table() throws, the former curve stays
    // and the next call tries again.
    curve_ = curve;
}

float FilmPrintKernel::print_amount(const states::Print& print)
{
    if (print.print_film_emulation)
        return 1.0f;
    // Neutral settings sum to 0 and give log(1) = 0, so the print has no strength. The curve rises
    // steeply: an exposure of 0.003 alone gives a sum of 0.001 and log(1.5), about 0.41, and from
    // a sum of roughly 0.0034 the result stays at 1.
    const float sum = std::fabs(print.exposure / 3.0f) + std::fabs(scale_to_range(print.tonal_contrast)) +
                      std::fabs(scale_to_range(print.color_density));
    return std::min(std::log(sum * 500.0f + 1.0f), 1.0f);
}

void FilmPrintKernel::setup(CommandEncoder& encoder)
{
    // Dereferences the table, so take_table() must have run first; process() sees to that.
    encoder.set(print_lut_->get_texture(), 2);
    encoder.set(print_amount(state_.print_options), 3);
}

}  // namespace vantelor
