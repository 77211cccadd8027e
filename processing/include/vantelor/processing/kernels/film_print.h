#pragma once
// The print stage ("kernel_film_print"): the print curve baked into a 65^3 table, rebuilt from the print
// settings on every set_options, applied to the frame by the print amount.

#include <vantelor/gpu/clut.h>
#include <vantelor/gpu/kernel.h>
#include <vantelor/states/state.h>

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

/// The print table's arguments from the print settings (see FilmPrintKernelProfile::setup): equal arguments
/// build equal tables.
struct PrintCurve {
    float exposure;
    bool emulation;
    float contrast;  // mapped tonal contrast
    float density;
    float color_density;  // mapped
    int model;

    static PrintCurve of(const states::Print& print);
    bool operator==(const PrintCurve&) const = default;
};

/// Writes the print table ("kernel_film_print_lut") from a fixed identity cube into the print cube.
class FilmPrintKernelProfile : public vantelor::Kernel {
public:
    FilmPrintKernelProfile(const void* command_queue, const State& state, bool wait_until_completed,
                           const std::string& library_path);
    ~FilmPrintKernelProfile() override;

    /// Both forms rebuild the print table; the given textures are ignored.
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;
    void process() override;
    /// 2 exposure, 3 print emulation, 4 mapped tonal contrast, 5 print density, 6 mapped colour density,
    /// 7 print model.
    void setup(CommandEncoder& encoder) override;

    void set_options(const State& state) { state_ = state; }
    const CLut& get_print_lut() const { return print_lut_; }

private:
    State state_;
    CLut3DIdentity identity_lut_;
    PrintTable print_lut_;
};

}  // namespace impl

class FilmPrintKernel : public Kernel {
public:
    FilmPrintKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmPrintKernel() override;

    /// Copies the settings and rebuilds the print table at once when its arguments (PrintCurve) differ from
    /// those it was built with: a render sets the options for every frame.
    void set_options(const State& state);
    using Kernel::process;
    /// Builds the table first unless one was built for the current settings.
    void process() override;
    /// 2 the print table, 3 the print amount.
    void setup(CommandEncoder& encoder) override;

    /// 1 with print emulation; otherwise min(ln((|exposure / 3| + |contrast| + |colour density|) x 500 + 1),
    /// 1) of the mapped values, 0 when all three are 0.
    static float print_amount(const states::Print& print);

private:
    /// Builds the table for the current settings unless it was built for their arguments.
    void build_table();

    std::optional<impl::PrintCurve> built_;  // the arguments of the table built last
    State state_;
    std::shared_ptr<impl::FilmPrintKernelProfile> print_lut_kernel_;
};

}  // namespace vantelor
