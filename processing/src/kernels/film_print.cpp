#include "vantelor/processing/kernels/film_print.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/cuda/context.h>
#include <vantelor/gpu/function.h>
#include <vantelor/gpu/texture_holder.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace vantelor {

namespace {

constexpr std::size_t print_lut_size = 65;

/// Tables kept: one per queue of a few renders at once, or a few settings switched between.
constexpr std::size_t print_tables_kept = 4;

/// See print_table: the queue, whose later launches follow the table's build, and everything the table's
/// bits depend on.
struct PrintTableKey {
    CUcontext context;
    const void* command_queue;
    std::string library_path;
    std::array<std::uint32_t, 6> curve;

    bool operator==(const PrintTableKey&) const = default;
};

struct PrintTables {
    std::mutex mutex;
    std::vector<std::pair<PrintTableKey, std::shared_ptr<const CLut>>> kept;  // the most recently asked first
};

PrintTables& print_tables()
{
    static PrintTables tables;
    return tables;
}

/// Drops the kept tables whose key `pick` chooses.
template <class Pick>
void drop_tables(Pick pick)
{
    PrintTables& tables = print_tables();
    std::vector<std::shared_ptr<const CLut>> dropped;  // destroyed after the lock is given back
    const std::lock_guard lock(tables.mutex);
    std::erase_if(tables.kept, [&](auto& entry) {
        if (!pick(entry.first))
            return false;
        dropped.push_back(std::move(entry.second));
        return true;
    });
}

/// Drops a released queue's tables.
void release_queue_tables(const void* command_queue)
{
    drop_tables([command_queue](const PrintTableKey& key) { return key.command_queue == command_queue; });
}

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

PrintCurve PrintCurve::of(const states::Print& print)
{
    return PrintCurve{print.exposure,      print.print_film_emulation,          scale_to_range(print.tonal_contrast),
                      print.print_density, scale_to_range(print.color_density), static_cast<int>(print.print_model)};
}

std::array<std::uint32_t, 6> PrintCurve::bits() const
{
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
    process();
}

void FilmPrintKernelProfile::process()
{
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
    static const bool hooked = (cuda::on_command_queue_release(&release_queue_tables), true);
    (void)hooked;
    PrintTables& tables = print_tables();
    PrintTableKey key{cuda::command_queue_context(command_queue), command_queue, library_path, curve.bits()};
    const auto kept = [&] {
        return std::find_if(tables.kept.begin(), tables.kept.end(),
                            [&](const auto& entry) { return entry.first == key; });
    };
    {
        const std::lock_guard lock(tables.mutex);
        if (const auto found = kept(); found != tables.kept.end()) {
            std::rotate(tables.kept.begin(), found, found + 1);
            return tables.kept.front().second;
        }
    }
    // Built without the lock: another queue's lookups need not wait for this build.
    FilmPrintKernelProfile build(command_queue, curve, wait_until_completed, library_path);
    build.process();
    std::shared_ptr<const CLut> table = build.get_print_lut();
    std::vector<std::shared_ptr<const CLut>> released;  // destroyed after the lock is given back
    const std::lock_guard lock(tables.mutex);
    if (const auto found = kept(); found != tables.kept.end()) {  // built meanwhile on the same queue
        released.push_back(std::move(found->second));
        tables.kept.erase(found);
    }
    tables.kept.insert(tables.kept.begin(), {std::move(key), table});
    while (tables.kept.size() > print_tables_kept) {
        released.push_back(std::move(tables.kept.back().second));
        tables.kept.pop_back();
    }
    return table;
}

}  // namespace impl

void clear_print_tables()
{
    drop_tables([](const PrintTableKey&) { return true; });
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
    take_table();
    vantelor::Kernel::process();
}

void FilmPrintKernel::take_table()
{
    const impl::PrintCurve curve = impl::PrintCurve::of(state_.print_options);
    if (curve_ == curve)
        return;
    print_lut_ = impl::print_table(get_command_queue(), curve, get_wait_completed(), get_library_path());
    curve_ = curve;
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
    encoder.set(print_lut_->get_texture(), 2);
    encoder.set(print_amount(state_.print_options), 3);
}

}  // namespace vantelor
