#pragma once
// The film and print profile storages of a test build, filled here as a profile fetch would fill them.
// Each build that a test fills is filled by that one test only, so that tests running at once never
// write one database together (and a process makes each database's tables only once).

#include "effect_fixture.h"

#include <vantelor/profiles/film/ProfileStorage.h>

#include <filesystem>
#include <fstream>

namespace vantelor::ofx::testing {

/// The container folder of the test build `name` (its factory's user storage).
inline std::filesystem::path container_of(const std::string& name)
{
    return std::filesystem::path(user_local()) / "vantelor" / ("org.vantelor.test." + name);
}

/// A published profile with a caption of its own.
inline ProfileRecord stored_profile(const std::string& id, const std::string& caption)
{
    ProfileRecord record;
    record.id = id;
    record.caption = caption;
    record.revision = 1;
    record.is_published = true;
    record.local_path = "/LUTs/" + id + ".xmp";
    return record;
}

/// Replaces the build's storage of kind `Storage` by one holding exactly `records`.
template <class Storage>
void fill_storage(const std::string& name, const std::vector<ProfileRecord>& records)
{
    const auto folder = container_of(name);
    std::filesystem::create_directories(folder);
    {
        const Storage probe(folder.string(), true);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(probe.db_path() + suffix);
    }
    Storage writer(folder.string(), false);
    for (const ProfileRecord& record : records) {
        const Error error = writer.update_profile(record, true);
        ASSERT_FALSE(error) << record.id << ": " << error.message();
    }
}

/// Puts a file that is no database where the build `name` keeps its storage of kind `Storage`; the error
/// message ("id | text") an instance of the build then sends.
template <class Storage>
std::string spoil_storage(const std::string& name)
{
    const auto folder = container_of(name);
    std::filesystem::create_directories(folder);
    const std::string path = Storage(folder.string(), true).db_path();
    std::ofstream(path, std::ios::binary) << std::string(8192, 'x');
    const std::string text = "Profile database " + path + " could not be read: file is not a database";
    return text + " | " + text;
}

/// "id | text" of every error message the instance has sent.
inline Strings error_messages(EffectInstance& e)
{
    Strings errors;
    for (const auto& message : e->messages())
        if (message.type == kOfxMessageError)
            errors.push_back(message.id + " | " + message.text);
    return errors;
}

}  // namespace vantelor::ofx::testing
