/*
 * Loads colour lookup tables, makes identity tables on the GPU and converts tables from one layout
 * to another. Square tables are two-dimensional images; the others, one-dimensional tables
 * included, are kept as cubes. A conversion picks its GPU function from the source and target
 * types, makes an identity table of the target's layout and size, and then overwrites that table
 * from the source. A Hald source is first rebuilt as a cube by way of host memory. Identities and
 * conversions launch their work from their constructors, so there is no separate run step.
 */
#include "vantelor/gpu/clut.h"

#include "vantelor/gpu/texture_holder.h"
#include "vantelor/gpu/transfer.h"

#include <vantelor/math/vector.h>

#include <optional>
#include <stdexcept>

namespace vantelor {

namespace {

/// The identities store grid colour x 1.0 + 0.0.
const math::float2& identity_range()
{
    static const math::float2 range{1.0f, 0.0f};
    return range;
}

/// Cubes need two grid points per axis; their textures are three-dimensional only from a depth of 2.
std::size_t checked_cube_size(std::size_t lut_size)
{
    if (lut_size < 2)
        throw std::invalid_argument("lookup table size must be at least 2");
    return lut_size;
}

// Serves both layouts: a square table passes a depth of 1, a cube passes its edge as the depth
// too.
TextureDesc lut_desc(std::size_t edge, std::size_t depth, TextureDesc::Type type, TextureDesc::PixelFormat format)
{
    TextureDesc desc;
    desc.width = desc.height = edge;
    desc.depth = depth;
    desc.channels = 4;
    desc.pixel_format = format;
    desc.type = type;
    desc.mem_flags = 1;
    return desc;
}

/// Binds (texture, range) and, for square tables, the level; launches over the texture.
void run_identity(Function& function, const std::shared_ptr<TextureHolder>& texture, const std::uint32_t* level)
{
    function.execute([&](CommandEncoder& encoder) {
        encoder.set(texture, 0);
        encoder.set(identity_range(), 1);
        // Cube identities pass no level, and index 2 then stays unbound; only the square layout
        // needs to know how its tiles are arranged.
        if (level)
            encoder.set(*level, 2);
        return texture_size(texture);
    });
}

// Zero stands for a table without a texture, so the count can be asked for before anything is
// loaded.
std::size_t channels_of(const std::shared_ptr<TextureHolder>& texture)
{
    return texture ? texture->get_channels() : 0;
}

}  // namespace

std::size_t CLut::get_channels() const
{
    return channels_of(get_texture());
}

// ---- Inputs -----------------------------------------------------------------------------------------------

CLutSquareInput::CLutSquareInput(const void* command_queue) : InputCLut(command_queue, Type::lut_2d) {}

// The load overloads pass their result through here. After a success the table size is worked out
// from the width of the loaded image; after an error the earlier size stays and the error goes
// back unchanged.
Error CLutSquareInput::sized(Error result)
{
    if (!result) {
        const auto& texture = get_texture();
        lut_size_ = texture ? square_clut_size(texture->get_width()) : 0;
    }
    return result;
}

Error CLutSquareInput::load_from_data(const std::uint8_t* buffer, std::size_t length)
{
    return sized(TextureInput::load_from_data(buffer, length));
}

Error CLutSquareInput::load_from_data(const std::vector<std::uint8_t>& buffer)
{
    return sized(TextureInput::load_from_data(buffer));
}

Error CLutSquareInput::load_from_memory(float* buffer, std::size_t width, std::size_t height, std::size_t depth)
{
    return sized(TextureInput::load_from_memory(buffer, width, height, depth));
}

Error CLutSquareInput::load_from_memory(const std::vector<float>& buffer, std::size_t width, std::size_t height)
{
    return sized(TextureInput::load_from_memory(buffer, width, height));
}

Error CLutSquareInput::load_from_memory(const std::vector<float>& buffer, std::size_t width, std::size_t height,
                                        std::size_t depth)
{
    return sized(TextureInput::load_from_memory(buffer, width, height, depth));
}

CLutCubeInput::CLutCubeInput(const void* command_queue) : InputCLut(command_queue, Type::lut_3d)
{
    // Kernels declare cube tables as volumes, the one-entry table included.
    load_volumes();
}

// The pointer comes without a length, so the caller must make sure that it reaches all n x n x n
// texels.
Error CLutCubeInput::load_from_memory(float* buffer, std::size_t n)
{
    lut_size_ = n;
    return TextureInput::load_from_memory(buffer, n, n, n);
}

Error CLutCubeInput::load_from_memory(const std::vector<float>& buffer, std::size_t n)
{
    lut_size_ = n;
    return TextureInput::load_from_memory(buffer, n, n, n);
}

// ---- Identities -------------------------------------------------------------------------------------------

CLut1DIdentity::CLut1DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make1DLut", wait_until_completed, library_path),
      HeldCLut(Type::lut_3d)
{
    // A one-dimensional table is stored as a full cube, which is why the base is told lut_3d. A
    // size of 64 therefore takes 64 x 64 x 64 = 262144 texels, not 64.
    lut_size_ = checked_cube_size(lut_size);
    texture_ = make_texture(lut_size_, lut_size_, lut_size_);
    run_identity(*this, texture_, nullptr);
}

// A table of level L is an image of L^3 texels on each side. That makes L^6 texels, as many as a
// cube with L^2 points per axis: level 8 gives 512 x 512 = 262144 = 64^3.
CLut2DIdentity::CLut2DIdentity(const void* command_queue, Options options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make2DLut", wait_until_completed, library_path),
      HeldCLut(Type::lut_2d)
{
    const std::size_t level = clut_level(options.size);
    // At level 1 the image would shrink to a single texel, which cannot hold a range of colours.
    if (level < 2)
        throw std::invalid_argument("square lookup table size must be at least 4");
    const std::size_t edge = level * level * level;
    texture_ = TextureHolder::Make(
        command_queue, lut_desc(edge, 1, TextureDesc::Type::texture_2d, options.pixel_format), nullptr, false);
    lut_size_ = options.size;
    // Narrowed because the launch binds the level as a 32-bit word.
    const auto level32 = static_cast<std::uint32_t>(level);
    run_identity(*this, texture_, &level32);
}

CLut2DIdentity::CLut2DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut2DIdentity(command_queue, Options{lut_size, default_texture_format_2d}, wait_until_completed, library_path)
{}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, Options options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make3DLut", wait_until_completed, library_path),
      HeldCLut(Type::lut_3d)
{
    // Checked before the texture is made, so a size of 0 or 1 throws without allocating anything.
    lut_size_ = checked_cube_size(options.size);
    texture_ = TextureHolder::Make(command_queue,
                                   lut_desc(lut_size_, lut_size_, TextureDesc::Type::texture_3d, options.pixel_format),
                                   nullptr, false);
    run_identity(*this, texture_, nullptr);
}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut3DIdentity(command_queue, Options{lut_size, default_texture_format_3d}, wait_until_completed, library_path)
{}

// ---- Hald rebuild -----------------------------------------------------------------------------------------

CLutHaldTo3DTransform::CLutHaldTo3DTransform(const void* command_queue, const CLut& hald) : HeldCLut(Type::lut_3d)
{
    // Copies the Hald table to the host and uploads the same floats as a cube. The texels are not
    // reordered: image and cube number them alike, so only the dimensions change.
    lut_size_ = checked_cube_size(hald.get_lut_size());
    const auto& source = hald.get_texture();
    if (!source)
        throw std::invalid_argument("Hald table has no texture");
    // The cube is built only from a complete read-back of exactly N^3 float texels.
    const std::size_t n = lut_size_;
    const std::size_t texels = n * n * n;
    // Only the total has to match, not the shape: for N = 64 an image of 512 x 512 x 1 has the
    // 262144 texels needed. The format matters because the bytes are read as floats further down.
    if (source->get_width() * source->get_height() * source->get_depth() != texels ||
        source->get_pixel_format() != TextureDesc::PixelFormat::rgba32float)
        throw std::invalid_argument("Hald table must hold N^3 rgba32float texels");
    std::vector<std::uint8_t> bytes;
    if (const Error error = source->get_bytes(bytes))
        throw std::runtime_error("Hald table read-back failed: " + error.message());
    // Each texel takes 16 bytes, so N = 64 needs 4194304. A longer read-back passes, and its
    // surplus is left unread.
    if (bytes.size() < texels * 4 * sizeof(float))
        throw std::runtime_error("Hald table read-back is short");
    texture_ = TextureHolder::Make(command_queue,
                                   lut_desc(n, n, TextureDesc::Type::texture_3d, TextureDesc::PixelFormat::rgba32float),
                                   reinterpret_cast<const float*>(bytes.data()), false);
}

// ---- Conversion -------------------------------------------------------------------------------------------

CLutTransformFunction::CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path)
{
    // The extent is the destination's, so the target's size decides how many texels are computed
    // and the source can have another size. The destination goes to both of the first two indices,
    // the source to the third.
    execute([&](CommandEncoder& encoder) {
        encoder.set(destination, 0);
        encoder.set(destination, 1);
        encoder.set(source, 2);
        return texture_size(destination);
    });
}

namespace {

// Tells which identity object to build. It is kept apart from the table type because a
// one-dimensional target gets an object that calls itself lut_3d.
enum class Destination { identity_1d, identity_2d, identity_3d };

struct Conversion {
    // Points to a string literal, so it stays valid however long the conversion is kept.
    const char* kernel_name;
    Destination destination;
};

/// The conversion function and the destination identity of a source and target type; none for a Hald
/// source with a target outside the three layouts.
std::optional<Conversion> conversion_of(CLut::Type source, CLut::Type target)
{
    using T = CLut::Type;
    using D = Destination;
    const bool other = target != T::lut_1d && target != T::lut_2d && target != T::lut_3d;
    // In the first two cases the last return takes the source's own type and also any target not
    // tested before it. A 1D source with a Hald target is thus resampled as a 1D table, and a
    // square source as a square one.
    switch (source) {
    case T::lut_1d:
        if (target == T::lut_2d)
            return Conversion{"kernel_convert1DLut_to_2DLut", D::identity_2d};
        if (target == T::lut_3d)
            return Conversion{"kernel_convert1DLut_to_3DLut", D::identity_3d};
        // 1D tables are kept as cubes: there is no 1D resampling of its own.
        return Conversion{"kernel_resample3DLut_to_3DLut", D::identity_1d};
    case T::lut_2d:
        if (target == T::lut_1d)
            return Conversion{"kernel_convert2DLut_to_1DLut", D::identity_1d};
        if (target == T::lut_3d)
            return Conversion{"kernel_convert2DLut_to_3DLut", D::identity_3d};
        return Conversion{"kernel_resample2DLut_to_2DLut", D::identity_2d};
    // A Hald table shares the cube's functions because it has been rebuilt as a cube by the time
    // they run.
    case T::lut_3d:
    case T::lut_hald:
        if (target == T::lut_1d)
            return Conversion{"kernel_convert3DLut_to_1DLut", D::identity_1d};
        if (target == T::lut_2d)
            return Conversion{"kernel_convert3DLut_to_2DLut", D::identity_2d};
        // Only a Hald source is refused here, for instance with a Hald target; a cube source with
        // the same target is resampled to a cube.
        if (other && source == T::lut_hald)
            return std::nullopt;
        return Conversion{"kernel_resample3DLut_to_3DLut", D::identity_3d};
    }
    return std::nullopt;
}

}  // namespace

// Makes the converted table in full before returning. A lut_size of 0 takes the source's size. The
// colour space is kept by address, so it must outlive this object.
CLutTransform::CLutTransform(const void* command_queue, const CLut& source, Type target_type, std::size_t lut_size,
                             const ColorSpace& space, int option, bool, const std::string& library_path)
    : space_(&space),
      option_(option),
      lut_size_(lut_size != 0 ? lut_size : source.get_lut_size()),
      lut_type_(target_type),
      kernel_name_("kernel_passthrough")
{
    // Looked up first, so an unsupported pair of types throws before any texture is made.
    const std::optional<Conversion> conversion = conversion_of(source.get_lut_type(), target_type);
    if (!conversion)
        throw std::invalid_argument("no lookup-table conversion between these types");
    // A pointer to the source's own texture pointer, so that it can be turned to the rebuilt cube
    // below; source_ keeps that cube alive until the conversion is done.
    const std::shared_ptr<TextureHolder>* from = &source.get_texture();
    if (source.get_lut_type() == Type::lut_hald) {
        source_ = std::make_shared<CLutHaldTo3DTransform>(command_queue, source);
        from = &source_->get_texture();
    }
    // The conversion functions read a square table as a 2D texture and every other table as a cube.
    const auto expected =
        source.get_lut_type() == Type::lut_2d ? TextureDesc::Type::texture_2d : TextureDesc::Type::texture_3d;
    // The empty pointer is tested first, since the type can only be asked of a texture that
    // exists. A source marked as one-dimensional must be a cube here as well.
    if (!*from || (*from)->get_type() != expected)
        throw std::invalid_argument("lookup-table source has no texture of its layout");
    // A square table is read tile by tile: its image must be exactly L^3 texels on each side.
    if (expected == TextureDesc::Type::texture_2d) {
        const std::size_t level = clut_level(square_clut_size((*from)->get_width()));
        const std::size_t edge = level * level * level;
        // A side of 512 passes as 8^3. A side of 500 lies between 7^3 = 343 and 8^3 = 512, so no
        // level matches it and it is refused.
        if ((*from)->get_width() != edge || (*from)->get_height() != edge)
            throw std::invalid_argument("square lookup table must be L^3 x L^3 texels");
    }

    kernel_name_ = conversion->kernel_name;
    // The identity's constructor applies its own lower limit to the size: 2 points for the cube
    // layouts, 4 for the square one. A smaller target throws from there.
    switch (conversion->destination) {
    case Destination::identity_1d:
        // The identities get an empty library path; the caller's path goes to the conversion
        // function only.
        lut_ = std::make_shared<CLut1DIdentity>(command_queue, lut_size_, gpu_default_wait_completed, std::string());
        break;
    case Destination::identity_2d:
        lut_ = std::make_shared<CLut2DIdentity>(command_queue, lut_size_, gpu_default_wait_completed, std::string());
        break;
    case Destination::identity_3d:
        lut_ = std::make_shared<CLut3DIdentity>(command_queue, lut_size_, gpu_default_wait_completed, std::string());
        break;
    }
    // The table still holds the identity when this launch starts and the converted colours when it
    // ends. Waiting is forced because the source may be the temporary cube, which is released
    // right after.
    if (lut_->get_texture())
        CLutTransformFunction(command_queue, kernel_name_, *from, lut_->get_texture(), true, library_path);
    // Frees the rebuilt cube; for sources other than Hald it was never set.
    source_.reset();
}

const std::shared_ptr<TextureHolder>& CLutTransform::get_texture()
{
    // The constructor either sets lut_ or throws, so there is no empty case to handle here.
    return lut_->get_texture();
}

const std::shared_ptr<TextureHolder>& CLutTransform::get_texture() const
{
    return lut_->get_texture();
}

std::size_t CLutTransform::get_lut_size() const
{
    return lut_size_;
}

CLut::Type CLutTransform::get_lut_type() const
{
    // Gives the requested type, not that of the table inside: after a conversion to lut_1d the
    // inner object calls itself lut_3d, because it is stored as a cube.
    return lut_type_;
}

}  // namespace vantelor
