#pragma once
// Multi-LUT profile files (film profiles): an XMP packet of attributes and up to three base64 LUT
// items, with the same kind of disk cache as single-LUT files ("multilut_" and the FNV-1a hash of the
// profile path; ".meta" with "lut_count", and one ".clut<i>" file per payload).

#include "vantelor/profiles/xmp_value.h"

#include <vantelor/platform/error.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantelor {

struct MultilutProfileData {
    std::string path;
    std::string cache_dir;
    XmpProperties properties;
    std::vector<std::vector<std::uint8_t>> payloads;  // in the order the packet lists its LUT items
    std::uint64_t text_hash = 0;                      // of the file's text the data came from (profile_text_hash)

    /// The attribute "Xmp.Vantelor.multilutAttributes.undo[1]/rdf:" + name, if present.
    std::optional<XmpValue> get_property(const std::string& name) const;
    /// "nsexpandBlendingMode" as an integer; 0 when absent, nothing when its number does not fit.
    std::optional<std::int32_t> expand_blending_mode() const;
    /// "nsexpandImpact" as a float; 1 when absent.
    float expand_impact() const;
    /// "nscaption", or empty.
    std::string get_caption() const;
    /// "nsid" when present, else the caption when not empty, else the file name without its extension.
    std::string get_id() const;
};

/// With `decode_payloads` false the LUT items stay properties (their base64 text). 604 "multilut xmp
/// file <path> could not be parsed" when the text is not an XMP packet; a cache that cannot be written
/// is logged and does not fail the read.
expected<MultilutProfileData> read_multilut_xmp(const std::string& text, const std::string& path,
                                                const std::string& cache_dir, bool decode_payloads);

/// Answers from a complete cache entry (a "lut_count" of 1 to 4 with every payload file present and
/// not empty), else reads the profile file, which rewrites the cache. 602 "multilut xmp file <path>
/// could not be opened or found" when the profile file is missing, unreadable or not a regular file.
expected<MultilutProfileData> load_multilut_profile(const std::string& path, const std::string& cache_dir,
                                                    bool decode_payloads);

/// The attributes only: no cache, no LUT decoding.
expected<MultilutProfileData> load_multilut_profile(const std::string& path);

}  // namespace vantelor
