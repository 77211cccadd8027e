/*
 * Converts profile and camera catalogue records from and to JSON. The constructors do the reading,
 * through helpers that fill only the members present, and the from_json overloads at the end hand
 * over to them so that the JSON library can convert these types by itself. ProfileRecord alone has
 * required members; the camera types accept an object with none of their keys. Writing is offered
 * for profile records, catalogue items and camera models.
 */
#include "vantelor/profiles/profile_records.h"

#include <nlohmann/json.hpp>

namespace vantelor {

namespace {

// A missing key leaves the field at the value it already had. A key that is present must convert:
// a wrong type, or null for a string or number, makes get_to() throw instead of counting as
// missing.
template <class T>
void read_optional(const nlohmann::json& object, const char* key, T& field)
{
    if (const auto member = object.find(key); member != object.end())
        member->get_to(field);
}

void read_base_optional(const nlohmann::json& object, ProfileRecordBase& record)
{
    // The first pair fixes the type of the braced ones after it, so this list can hold only fields
    // of the same type as record.id. Fields of other types are read one by one below.
    for (auto [key, field] : {std::pair{"id", &record.id},
                              {"url", &record.url},
                              {"local_path", &record.local_path},
                              {"caption", &record.caption},
                              {"description", &record.description},
                              {"author", &record.author},
                              {"maintainer", &record.maintainer},
                              {"tags", &record.tags}})
        read_optional(object, key, *field);
    read_optional(object, "file_size", record.file_size);
    read_optional(object, "revision", record.revision);
    read_optional(object, "updated_at", record.updated_at);
    read_optional(object, "is_published", record.is_published);
    read_optional(object, "is_photo_enabled", record.is_photo_enabled);
    read_optional(object, "is_video_enabled", record.is_video_enabled);
}

void read_catalog_item(const nlohmann::json& object, CameraCatalogItem& item)
{
    read_optional(object, "id", item.id);
    read_optional(object, "name", item.name);
    read_optional(object, "caption", item.caption);
    read_optional(object, "description", item.description);
}

}  // namespace

ProfileRecord::ProfileRecord(const nlohmann::json& object)
{
    // Required members first: at() raises the out-of-range error that names a missing key.
    object.at("id").get_to(id);
    // A key missing here ends construction with an exception, so no half-filled record reaches the
    // caller.
    object.at("author").get_to(author);
    object.at("caption").get_to(caption);
    object.at("maintainer").get_to(maintainer);
    object.at("revision").get_to(revision);
    object.at("url").get_to(url);
    object.at("file_size").get_to(file_size);
    object.at("datetime").get_to(datetime);

    // Reads the required members it shares with the base a second time, with the same result; the
    // call is needed for the others, such as local_path, tags and the publishing flags.
    read_base_optional(object, *this);
    read_optional(object, "download_count", download_count);
    // Without "exports" the defaults stay. With {"count": 2} alone, the count is read and then
    // at("files") throws, which abandons the whole record.
    if (const auto member = object.find("exports"); member != object.end()) {
        // Both members are required of an exports object: a half object is refused, not guessed at.
        member->at("count").get_to(exports.count);
        member->at("files").get_to(exports.files);
    }
    read_optional(object, "ISO_index", ISO_index);
    read_optional(object, "expand_mode", expand_mode);
    read_optional(object, "expand_impact", expand_impact);
    read_optional(object, "color_type", color_type);
    read_optional(object, "film_type", film_type);
}

CameraProfileRecord::CameraProfileRecord(const nlohmann::json& object)
{
    // Nothing is required here: an empty object gives a record with its default values.
    read_base_optional(object, *this);
    read_optional(object, "vendor_id", vendor_id);
    read_optional(object, "model_id", model_id);
    read_optional(object, "format_id", format_id);
}

CameraCatalogItem::CameraCatalogItem(const nlohmann::json& object)
{
    read_catalog_item(object, *this);
}

CameraModelItem::CameraModelItem(const nlohmann::json& object)
{
    read_catalog_item(object, *this);
    read_optional(object, "formats", formats);
    read_optional(object, "vendor_id", vendor_id);
}

// Writes each key that the ProfileRecord constructor requires, and the optional ones too, whatever
// their values. Output therefore reads back without a missing-key error; a member added to the
// constructor's required list must be added here as well.
void to_json(nlohmann::json& object, const ProfileRecord& record)
{
    object = nlohmann::json{
        {"id", record.id},
        {"author", record.author},
        {"caption", record.caption},
        {"url", record.url},
        {"local_path", record.local_path},
        {"maintainer", record.maintainer},
        {"description", record.description},
        {"tags", record.tags},
        {"revision", record.revision},
        {"expand_mode", record.expand_mode},
        {"color_type", record.color_type},
        {"film_type", record.film_type},
        {"file_size", record.file_size},
        {"download_count", record.download_count},
        {"ISO_index", record.ISO_index},
        {"exports", {{"count", record.exports.count}, {"files", record.exports.files}}},
        {"updated_at", record.updated_at},
        {"datetime", record.datetime},
        {"expand_impact", record.expand_impact},
        {"is_published", record.is_published},
        {"is_video_enabled", record.is_video_enabled},
        {"is_photo_enabled", record.is_photo_enabled},
    };
}

void to_json(nlohmann::json& object, const CameraCatalogItem& item)
{
    object = nlohmann::json{
        {"id", item.id}, {"name", item.name}, {"caption", item.caption}, {"description", item.description}};
}

void to_json(nlohmann::json& object, const CameraModelItem& item)
{
    // The cast selects the base overload; without it this function would call itself without end.
    // It must also come first, because the base overload assigns a whole new object and would wipe
    // out keys set earlier.
    to_json(object, static_cast<const CameraCatalogItem&>(item));
    object["formats"] = item.formats;
    object["vendor_id"] = item.vendor_id;
}

void from_json(const nlohmann::json& object, ProfileRecord& record)
{
    // The new record is complete before it is assigned. If the constructor throws, the target
    // keeps its old content; if it succeeds, optional members missing from the JSON take their
    // defaults, not the target's earlier values.
    record = ProfileRecord(object);
}
void from_json(const nlohmann::json& object, CameraProfileRecord& record)
{
    record = CameraProfileRecord(object);
}
void from_json(const nlohmann::json& object, CameraCatalogItem& item)
{
    item = CameraCatalogItem(object);
}
void from_json(const nlohmann::json& object, CameraModelItem& item)
{
    // Resets members missing from the JSON to their defaults, those of the catalogue item base
    // included.
    item = CameraModelItem(object);
}

}  // namespace vantelor
