/*
 * Turns LUT content, parsed from text or loaded from a path, into a ClutProfileData; both entry
 * points request a single LUT and share one conversion, which passes a read error on unchanged.
 */
#include "vantelor/profiles/clut_profile.h"

#include "lut_file.h"

namespace vantelor {

namespace {

expected<ClutProfileData> to_clut_record(expected<detail::LutFileContent> content, const std::string& path,
                                         const std::string& cache_dir)
{
    if (!content)
        return unexpected(content.error());
    ClutProfileData record{path, cache_dir, std::move(content->properties), {}, content->text_hash};
    // Content without payloads still gives a record, its payload left empty; with several, just
    // the first is kept.
    if (!content->payloads.empty())
        record.payload = std::move(content->payloads.front());
    return record;
}

}  // namespace

expected<ClutProfileData> read_clut_xmp(const std::string& text, const std::string& path, const std::string& cache_dir)
{
    return to_clut_record(detail::read_lut_xmp(text, path, cache_dir, true, detail::single_lut), path, cache_dir);
}

expected<ClutProfileData> load_clut_profile(const std::string& path, const std::string& cache_dir)
{
    return to_clut_record(detail::load_lut_file(path, cache_dir, true, detail::single_lut), path, cache_dir);
}

}  // namespace vantelor
