#pragma once
// The print stage ("kernel_film_print"): the print curve baked into a 65^3 table, applied to the frame by
// the print amount. Tables are kept process-wide (print_table): a render builds its chain, this stage
// included, for every frame, and the same settings would otherwise bake the same table every frame.

#include <vantelor/gpu/clut.h>
#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantelor {

namespace impl {

/// The print table's cube of 65^3 float texels, as allocated: kernel_film_print_lut writes every texel.
class PrintTable : public HeldCLut {
public:
    explicit PrintTable(const void* command_queue);
};

/// The print table's arguments from the print settings (see FilmPrintKernelProfile::setup): arguments of
/// equal bits build equal tables.
struct PrintCurve {
    float exposure;
    bool emulation;
    float contrast;  // mapped tonal contrast
    float density;
    float color_density;  // mapped
    int model;

    static PrintCurve of(const states::Print& print);
    /// Every argument's bits, the floats' as they are stored (NaN payloads and -0 apart).
    std::array<std::uint32_t, 6> bits() const;
    bool operator==(const PrintCurve& other) const { return bits() == other.bits(); }
};

/// Writes a print table ("kernel_film_print_lut") from a fixed identity cube into a new print cube.
class FilmPrintKernelProfile : public vantelor::Kernel {
public:
    FilmPrintKernelProfile(const void* command_queue, const PrintCurve& curve, bool wait_until_completed,
                           const std::string& library_path);
    ~FilmPrintKernelProfile() override;

    /// Both forms build the print table; the given textures are ignored.
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void process() override;
    /// 2 exposure, 3 print emulation, 4 mapped tonal contrast, 5 print density, 6 mapped colour density,
    /// 7 print model.
    void setup(CommandEncoder& encoder) override;

    const std::shared_ptr<PrintTable>& get_print_lut() const { return print_lut_; }

private:
    PrintCurve curve_;
    CLut3DIdentity identity_lut_;
    std::shared_ptr<PrintTable> print_lut_;
};

/// The print table of `curve` on the queue, built there by the module at `library_path` on the first ask
/// for that key and kept until the queue's state is released (cuda::release_command_queue_state), the
/// cache is cleared, or the four tables kept were asked for more recently. The key is the queue's context,
/// the queue, the module path and the curve's bits: a table is served only on the queue whose launches
/// follow its build. Throws what the build throws; nothing is kept then.
std::shared_ptr<const CLut> print_table(const void* command_queue, const PrintCurve& curve, bool wait_until_completed,
                                        const std::string& library_path);

}  // namespace impl

/// Releases every kept print table (while their queues still exist).
void clear_print_tables();

class FilmPrintKernel : public Kernel {
public:
    FilmPrintKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmPrintKernel() override;

    /// Copies the settings and takes the print table of their arguments (PrintCurve) at once when those
    /// differ from the current table's: a render sets the options for every frame.
    void set_options(const State& state);
    using Kernel::process;
    /// Takes the table first unless it has the current settings' one.
    void process() override;
    /// 2 the print table, 3 the print amount.
    void setup(CommandEncoder& encoder) override;

    /// 1 with print emulation; otherwise min(ln((|exposure / 3| + |contrast| + |colour density|) x 500 + 1),
    /// 1) of the mapped values, 0 when all three are 0.
    static float print_amount(const states::Print& print);

private:
    /// Takes the table of the current settings unless it has it.
    void take_table();

    State state_;
    std::optional<impl::PrintCurve> curve_;  // the current table's arguments
    // The bound table lives as long as the stage, even when the cache lets it go meanwhile.
    std::shared_ptr<const CLut> print_lut_;
};

}  // namespace vantelor
