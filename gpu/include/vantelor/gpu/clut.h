#pragma once
// Colour lookup tables held in textures: loaded from square images or float cubes, generated as
// identities, or converted between layouts and sizes on the GPU.
//
// A table of size N maps colours through an N x N x N grid. Layouts: a cube texture of edge N (`lut_3d`);
// a square image of edge L^3 = L x N with N = L^2, L x L tiles of N x N texels, red along x and green
// along y inside a tile, blue counting the tiles row by row (`lut_2d`); three curves kept in a cube as a
// separable table (`lut_1d`); a Hald image of N^3 texels read row after row as the cube (`lut_hald`).

#include "vantelor/gpu/clut_layout.h"
#include "vantelor/gpu/function.h"
#include "vantelor/gpu/texture_input.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantelor {

struct ColorSpace;

class CLut {
public:
    enum class Type : std::int32_t { lut_1d = 0, lut_2d = 1, lut_3d = 2, lut_hald = 3 };

    struct Options {
        std::size_t size = 0;
        TextureDesc::PixelFormat pixel_format = TextureDesc::PixelFormat::rgba32float;
    };

    virtual const std::shared_ptr<TextureHolder>& get_texture() = 0;
    virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
    virtual std::size_t get_lut_size() const = 0;
    virtual Type get_lut_type() const = 0;
    /// The texture's channels, 0 without a texture.
    virtual std::size_t get_channels() const;
    virtual ~CLut() = default;
};

namespace impl {

/// A table that keeps its texture, size and layout itself.
class HeldCLut : public CLut {
public:
    const std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::size_t get_lut_size() const override { return lut_size_; }
    Type get_lut_type() const override { return lut_type_; }

protected:
    explicit HeldCLut(Type type) : lut_type_(type) {}

    std::shared_ptr<TextureHolder> texture_;
    std::size_t lut_size_ = 0;
    Type lut_type_;
};

/// A table whose texture comes from a texture input (rgba32float).
class InputCLut : public CLut, public vantelor::TextureInput {
public:
    const std::shared_ptr<TextureHolder>& get_texture() override { return vantelor::TextureInput::get_texture(); }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return vantelor::TextureInput::get_texture(); }
    std::size_t get_lut_size() const override { return lut_size_; }
    Type get_lut_type() const override { return lut_type_; }

protected:
    InputCLut(const void* command_queue, Type type)
        : vantelor::TextureInput(command_queue, TextureDesc::PixelFormat::rgba32float),
          lut_type_(type)
    {}

    std::size_t lut_size_ = 0;
    Type lut_type_;
};

}  // namespace impl

/// A square table image (PNG and the like): the size is the square of the width's rounded cube root,
/// recomputed after every successful load.
class CLutSquareInput : public impl::InputCLut {
public:
    explicit CLutSquareInput(const void* command_queue);

    using TextureInput::load_from_data;
    using TextureInput::load_from_memory;
    Error load_from_data(const std::uint8_t* buffer, std::size_t length) override;
    Error load_from_data(const std::vector<std::uint8_t>& buffer) override;
    Error load_from_memory(float* buffer, std::size_t width, std::size_t height, std::size_t depth) override;
    Error load_from_memory(const std::vector<float>& buffer, std::size_t width, std::size_t height) override;
    Error load_from_memory(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                           std::size_t depth) override;

private:
    Error sized(Error result);
};

/// A float cube of n^3 RGBA pixels, x fastest; the size is n, set before the load whatever its outcome.
class CLutCubeInput : public impl::InputCLut {
public:
    explicit CLutCubeInput(const void* command_queue);

    using TextureInput::load_from_memory;
    Error load_from_memory(float* buffer, std::size_t n) override;
    Error load_from_memory(const std::vector<float>& buffer, std::size_t n) override;
};

/// The identity 1D table of size N (at least 2), kept as an N^3 rgba32float cube ("kernel_make1DLut");
/// it reports the cube layout.
class CLut1DIdentity : public Function, public impl::HeldCLut {
public:
    CLut1DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                   const std::string& library_path);
};

/// The identity square table of size N, an L^3 x L^3 image with L = floor(sqrt N) of at least 2
/// ("kernel_make2DLut").
class CLut2DIdentity : public Function, public impl::HeldCLut {
public:
    CLut2DIdentity(const void* command_queue, Options options, bool wait_until_completed,
                   const std::string& library_path);
    CLut2DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                   const std::string& library_path);
};

/// The identity cube of size N, at least 2 ("kernel_make3DLut").
class CLut3DIdentity : public Function, public impl::HeldCLut {
public:
    CLut3DIdentity(const void* command_queue, Options options, bool wait_until_completed,
                   const std::string& library_path);
    CLut3DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                   const std::string& library_path);
};

/// A Hald table rebuilt as a cube: its N^3 texels read back and uploaded as an N x N x N rgba32float
/// texture. Throws std::runtime_error when the read-back fails, std::invalid_argument when the image does
/// not hold N^3 float texels.
class CLutHaldTo3DTransform : public impl::HeldCLut {
public:
    CLutHaldTo3DTransform(const void* command_queue, const CLut& hald);
};

/// Launches a conversion function at once with (destination, destination, source), over the destination.
class CLutTransformFunction : public Function {
public:
    CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                          const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                          const std::string& library_path);
};

/// A table converted from another into a target layout and size (0: the source's size), complete when
/// the constructor returns: a fresh identity of the target layout is passed through the source table.
/// The colour space and option are kept for the table's owner. Throws std::invalid_argument for a
/// source without a texture, a texture of another dimensionality than its type, a square image that is
/// not L^3 texels on each side, or a combination of types without a conversion; the wait flag is not
/// used, the conversion always waits.
class CLutTransform : public CLut {
public:
    CLutTransform(const void* command_queue, const CLut& source, Type target_type, std::size_t lut_size,
                  const ColorSpace& space, int option, bool wait_until_completed, const std::string& library_path);

    const std::shared_ptr<TextureHolder>& get_texture() override;
    const std::shared_ptr<TextureHolder>& get_texture() const override;
    std::size_t get_lut_size() const override;
    Type get_lut_type() const override;

    const ColorSpace* get_space() const { return space_; }
    int get_option() const { return option_; }
    /// The conversion function that was launched.
    const std::string& get_kernel_name() const { return kernel_name_; }

private:
    const ColorSpace* space_;
    int option_;
    std::shared_ptr<CLut> lut_;
    std::shared_ptr<CLut> source_;
    std::size_t lut_size_;
    Type lut_type_;
    std::string kernel_name_;
};

}  // namespace vantelor
