// The input colour-space list.

#include "vantelor/states/stream_input.h"

namespace vantelor {

TransformLut builtin_lut(resources::ColorTableSpace space)
{
    const resources::ColorTablePair& tables = resources::color_tables(space);
    TransformLut lut;
    lut.is_identity = false;
    lut.forward = {true, tables.forward.size, tables.forward.channels, tables.forward.data};
    lut.inverse = {true, tables.inverse.size, tables.inverse.channels, tables.inverse.data};
    return lut;
}

namespace processor {

const ColorSpace& StreamInput::get_space(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= spaces_.size())
        return default_space_;
    return spaces_[static_cast<std::size_t>(index)];
}

std::int32_t StreamInput::index_of_id(const std::string& id) const
{
    for (std::size_t i = 0; i < spaces_.size(); ++i)
        if (spaces_[i].id == id)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t StreamInput::index_of_name(const std::string& name) const
{
    for (std::size_t i = 0; i < spaces_.size(); ++i)
        if (spaces_[i].name == name)
            return static_cast<std::int32_t>(i);
    return -1;
}

bool StreamInput::add_space(const ColorSpace& space)
{
    if (index_of_id(space.id) >= 0)
        return false;
    spaces_.push_back(space);
    return true;
}

void StreamInput::set_default(const ColorSpace& space)
{
    default_space_ = space;
}

namespace video {

namespace {

using resources::ColorTableSpace;

/// Gamma 10/9 between the stream's code values and the working ones (the kernel's curve block: flag,
/// exponent, stream black and white, working black and white, one unused word).
TransformFunction gamma_transfer()
{
    TransformFunction f;
    f.is_identity = false;
    f.params = {1, {10.0f / 9.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}};
    return f;
}

/// The transfer of the spaces that have no curve of their own: the identity, or in mode 1 the gamma
/// curve without matrices.
TransformFunction plain_transfer(std::int32_t mode)
{
    if (mode != 1)
        return {};
    TransformFunction f = gamma_transfer();
    f.matrix_a = math::float4x4();
    f.matrix_b = math::float4x4();
    return f;
}

ColorSpace space_of(std::string id, std::string name, bool expandable, const TransformFunction& transfer,
                    const TransformLut& lut = {}, std::int32_t type = 0)
{
    ColorSpace space;
    space.type = type;
    space.expandable = expandable;
    space.transform_func = transfer;
    space.transform_lut = lut;
    space.id = std::move(id);
    space.name = std::move(name);
    return space;
}

}  // namespace

StreamInputPlugin::StreamInputPlugin(const StreamInputSettings& settings)
{
    const std::int32_t mode = settings.input_space_mode;
    if (mode == 3 || mode == 2) {
        // No separate ACES linear tables exist: the ACES linear entry shares the ACEScct pair.
        const ColorSpace only =
            mode == 3 ? space_of("aces_cct_ap1", "ACEScct (AP1)", false, {}, builtin_lut(ColorTableSpace::aces_cct_ap1))
                      : space_of("aces_linear", "ACES/linear", false, {}, builtin_lut(ColorTableSpace::aces_cct_ap1));
        add_space(only);
        set_default(only);
        return;
    }
    const TransformFunction t = plain_transfer(mode);
    add_space(space_of("rec_709_g22", "Rec.709", true, t));
    set_default(get_space(0));
    add_space(space_of("rec_2020_g22", "Rec.2020", true, t));
    add_space(space_of("apple_gamma", "Apple Gamma 2.0", true, gamma_transfer()));
    if (settings.extended_input_spaces) {
        add_space(space_of("aces_cct_ap1", "ACEScct (AP1)", false, t, builtin_lut(ColorTableSpace::aces_cct_ap1)));
        add_space(space_of("dvr_wg_rec709", "DVR WG/Rec709", false, t, builtin_lut(ColorTableSpace::dvr_wg_rec709)));
        add_space(space_of("dvr_wg_intermediate", "DVR WG/Intermediate", false, t,
                           builtin_lut(ColorTableSpace::dvr_wg_intermediate)));
        // The Cineon entry converts only out of the working space: it has no table into it.
        TransformLut cineon = builtin_lut(ColorTableSpace::cineon_log);
        cineon.inverse = {false, 0, 0, nullptr};
        add_space(space_of("cineon_log", "Cineon Film Log", false, t, cineon));
    }
    if (settings.camera_input_enabled)
        add_space(space_of("camera", "Choose Camera", true, t, {}, ColorSpace::camera_type));
}

}  // namespace video

}  // namespace processor

}  // namespace vantelor
