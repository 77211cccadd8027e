#pragma once
// What single-LUT and multi-LUT profile files share: parsing the XMP packet into items, taking the
// LUT items out as payloads, and the disk cache beside the profile files.

#include "vantelor/profiles/xmp_value.h"

#include <vantelor/platform/error.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantelor::detail {

using Payload = std::vector<std::uint8_t>;

struct LutFileKind {
    const char* name;        // "clut" or "multilut": in messages and cache-file names
    int lut_items;           // LUT-list items that become payloads: "clutList[1]" up to this digit
    bool numbered_payloads;  // ".clut0", ".clut1"... and "lut_count" in the ".meta" file
};

inline constexpr LutFileKind single_lut{"clut", 1, false};
inline constexpr LutFileKind multi_lut{"multilut", 3, true};

struct LutFileContent {
    XmpProperties properties;
    std::vector<Payload> payloads;
    std::uint64_t text_hash = 0;  // of the profile file's text the content came from
};

/// The FNV-1a hash of a profile file's text, as cache entries record it.
std::uint64_t text_hash(const std::string& text);

expected<LutFileContent> read_lut_xmp(const std::string& text, const std::string& path, const std::string& cache_dir,
                                      bool decode_payloads, const LutFileKind& kind);
expected<LutFileContent> load_lut_file(const std::string& path, const std::string& cache_dir, bool decode_payloads,
                                       const LutFileKind& kind);

/// The cache folder, "/" unless it ends with one, the kind's name, "_" and the FNV-1a hash of the path.
std::string cache_stem(const std::string& path, const std::string& cache_dir, const LutFileKind& kind);

/// The whole content of a regular file; nothing for a missing or unreadable file or a folder.
std::optional<std::string> read_regular_file(const std::string& path);

}  // namespace vantelor::detail
