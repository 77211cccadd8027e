#pragma once
// Single-LUT profile files (camera profiles): an XMP packet of attributes and one base64 LUT item,
// with a disk cache beside it ("clut_" and the FNV-1a hash of the profile path, ".meta" and ".clut")
// so that a later load needs neither the XMP parser nor the base64 decoder.

#include "vantelor/profiles/xmp_value.h"

#include <vantelor/platform/error.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantelor {

struct ClutProfileData {
    std::string path;                   // the profile file, as the caller gave it
    std::string cache_dir;              // empty: no cache
    XmpProperties properties;           // every item but the LUT item
    std::vector<std::uint8_t> payload;  // the decoded LUT item
    std::uint64_t text_hash = 0;        // of the file's text the data came from (profile_text_hash)
};

/// Parses the profile file's content and, with a cache folder, writes the cache files. 604 "clut xmp
/// file <path> could not be parsed" when the text is not an XMP packet. A cache that cannot be written
/// is logged and does not fail the read.
expected<ClutProfileData> read_clut_xmp(const std::string& text, const std::string& path, const std::string& cache_dir);

/// Answers from a complete cache entry, else reads the profile file (which rewrites the cache). A
/// malformed cache entry is passed over. 602 "clut xmp file <path> could not be opened or found" when
/// the profile file is missing, unreadable or not a regular file.
expected<ClutProfileData> load_clut_profile(const std::string& path, const std::string& cache_dir);

}  // namespace vantelor
