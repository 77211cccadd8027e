/*
 * Turns a multi-LUT profile, given as a file or as its XMP text, into a MultilutProfileData and
 * answers questions about its attributes. Both ways in use the shared LUT reader with the
 * multi_lut kind, then to_multilut_record, which passes an error on or moves the properties and
 * payloads into the record. The getters look attributes up through get_property, and each has its
 * own answer for a missing one.
 */
#include "vantelor/profiles/multilut_profile.h"

#include "lut_file.h"

#include <vantelor/platform/paths.h>

#include <limits>

namespace vantelor {

namespace {

// Put before the short attribute name to form the full property key, so "nscaption" is looked up
// as "Xmp.Vantelor.multilutAttributes.undo[1]/rdf:nscaption".
const std::string attribute_prefix = "Xmp.Vantelor.multilutAttributes.undo[1]/rdf:";

expected<MultilutProfileData> to_multilut_record(expected<detail::LutFileContent> content, const std::string& path,
                                                 const std::string& cache_dir)
{
    if (!content)
        return unexpected(content.error());
    return MultilutProfileData{path, cache_dir, std::move(content->properties), std::move(content->payloads),
                               content->text_hash};
}

}  // namespace

std::optional<XmpValue> MultilutProfileData::get_property(const std::string& name) const
{
    const auto found = properties.find(attribute_prefix + name);
    if (found == properties.end())
        return std::nullopt;
    return found->second;
}

// A missing attribute means mode 0, while an empty result means that a value is there but does not
// fit. For example, 3000000000 fits 64 bits but not 32, so it is refused here instead of being cut
// down by the cast.
std::optional<std::int32_t> MultilutProfileData::expand_blending_mode() const
{
    const auto value = get_property("nsexpandBlendingMode");
    if (!value)
        return 0;
    const std::optional<std::int64_t> mode = value->to_int64();
    if (!mode || *mode < std::numeric_limits<std::int32_t>::min() || *mode > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*mode);
}

float MultilutProfileData::expand_impact() const
{
    const auto value = get_property("nsexpandImpact");
    // Full impact is the answer only for a missing attribute; one that is present but converts to
    // no value gives 0 from to_float().
    return value ? value->to_float() : 1.0f;
}

std::string MultilutProfileData::get_caption() const
{
    const auto value = get_property("nscaption");
    return value ? value->text : std::string();
}

// Tries the id attribute, then a non-empty caption, then the file name. An id attribute that is
// present but empty is still returned, without falling back.
std::string MultilutProfileData::get_id() const
{
    if (const auto id = get_property("nsid"))
        return id->text;
    if (std::string caption = get_caption(); !caption.empty())
        return caption;
    // The file name without its extension; "\" separates in the system's own paths, and so does the
    // platform's separator.
    const std::size_t slash = path.find_last_of(std::string("\\") + platform::path_separator);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last extension goes: "luts\Print.v2.xmp" gives "Print.v2". The folder is cut off
    // first, so a dot in a folder name cannot be taken for the extension.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

expected<MultilutProfileData> read_multilut_xmp(const std::string& text, const std::string& path,
                                                const std::string& cache_dir, bool decode_payloads)
{
    return to_multilut_record(detail::read_lut_xmp(text, path, cache_dir, decode_payloads, detail::multi_lut), path,
                              cache_dir);
}

expected<MultilutProfileData> load_multilut_profile(const std::string& path, const std::string& cache_dir,
                                                    bool decode_payloads)
{
    return to_multilut_record(detail::load_lut_file(path, cache_dir, decode_payloads, detail::multi_lut), path,
                              cache_dir);
}

expected<MultilutProfileData> load_multilut_profile(const std::string& path)
{
    // Reads the properties without decoding payloads and passes an empty cache folder.
    return load_multilut_profile(path, {}, false);
}

}  // namespace vantelor
