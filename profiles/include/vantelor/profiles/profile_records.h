#pragma once
// The catalogue records that the profile databases keep in their `data` columns, as JSON objects
// encoded as MessagePack: film and print profiles, camera profiles, camera vendors and camera models.
// Decoding raises the JSON library's errors (403 for a missing required member, 302 for a member of
// the wrong type); the storages catch them.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vantelor {

/// The fields that film, print and camera profile records begin with.
struct ProfileRecordBase {
    std::string id;
    std::string url;
    std::uint64_t file_size = 0;
    std::int32_t revision = 0;
    std::int64_t updated_at = 0;
    std::string local_path;  // path of the profile file below the user's container folder
    std::string caption;
    std::string description;
    std::string author;
    std::string maintainer;
    std::string tags;
    bool is_published = false;
    bool is_photo_enabled = true;
    bool is_video_enabled = true;

    bool operator==(const ProfileRecordBase&) const = default;
};

/// One film or print profile.
struct ProfileRecord : ProfileRecordBase {
    std::uint32_t download_count = 0;
    std::int64_t datetime = 0;
    std::uint32_t ISO_index = 0;
    std::int32_t expand_mode = -1;  // negative: not read from the profile file yet
    float expand_impact = 0.0f;
    std::int32_t color_type = 0;
    std::int32_t film_type = 0;
    struct Exports {
        std::uint32_t count = 0;
        std::uint32_t files = 0;
        bool operator==(const Exports&) const = default;
    } exports;

    ProfileRecord() = default;
    /// Needs "id", "author", "caption", "maintainer", "revision", "url", "file_size" and "datetime".
    explicit ProfileRecord(const nlohmann::json& object);

    bool operator==(const ProfileRecord&) const = default;
};

/// One camera profile; only ever read.
struct CameraProfileRecord : ProfileRecordBase {
    std::string vendor_id;
    std::string model_id;
    std::string format_id;

    CameraProfileRecord() = default;
    /// Every member is optional.
    explicit CameraProfileRecord(const nlohmann::json& object);

    bool operator==(const CameraProfileRecord&) const = default;
};

/// One camera vendor.
struct CameraCatalogItem {
    std::string id;
    std::string name;
    std::string caption;
    std::string description;

    CameraCatalogItem() = default;
    explicit CameraCatalogItem(const nlohmann::json& object);

    bool operator==(const CameraCatalogItem&) const = default;
};

/// One camera model of a vendor with the recording formats it offers.
struct CameraModelItem : CameraCatalogItem {
    std::vector<std::string> formats;
    std::string vendor_id;

    CameraModelItem() = default;
    explicit CameraModelItem(const nlohmann::json& object);

    bool operator==(const CameraModelItem&) const = default;
};

// JSON library conversion hooks (every field is written, always).
void to_json(nlohmann::json& object, const ProfileRecord& record);
void to_json(nlohmann::json& object, const CameraCatalogItem& item);
void to_json(nlohmann::json& object, const CameraModelItem& item);
void from_json(const nlohmann::json& object, ProfileRecord& record);
void from_json(const nlohmann::json& object, CameraProfileRecord& record);
void from_json(const nlohmann::json& object, CameraCatalogItem& item);
void from_json(const nlohmann::json& object, CameraModelItem& item);

}  // namespace vantelor
