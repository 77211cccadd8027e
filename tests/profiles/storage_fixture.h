#pragma once
// A user's container folder made by the tests: the film and camera profile databases with the given
// rows, profile files where a test wants them, and the holder of the storages over them.

#include "database_fixture.h"
#include "scratch_folder.h"

#include <vantelor/profiles/user_holder.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vantelor::test {

class UserStorages {
public:
    /// A film database row for the profile, its file at "/LUTs/film/<id>.xmp" written with `contents`
    /// unless `contents` is null.
    void add_film(const std::string& id, const char* contents, std::int32_t db_version = 1100)
    {
        FilmRow row(film_record(id, 1));
        row.db_version = db_version;
        insert(film_, row);
        if (contents)
            write(film_record(id, 1).local_path, contents);
    }

    /// A camera database row whose file lies at "/LUTs/camera/<id>.xmp", written unless `contents` is null.
    void add_camera(const std::string& id, const char* contents, std::int32_t db_version = 1100)
    {
        const std::string local_path = "/LUTs/camera/" + id + ".xmp";
        camera_.profile({.id = id, .caption = "Camera " + id, .db_version = db_version, .local_path = local_path});
        if (contents)
            write(local_path, contents);
    }

    /// Writes a file below the container folder.
    void write(const std::string& local_path, const std::string& contents) const
    {
        const std::filesystem::path file = container_ + local_path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
    }

    /// The holder, made on first use over the databases as they are then (read-only storages).
    const std::shared_ptr<platform::UserHolder>& user()
    {
        if (!user_)
            user_ = std::make_shared<platform::UserHolder>("plugin", 12);
        return user_;
    }

    const std::string& container() const { return container_; }

private:
    static std::string made(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        return folder;
    }

    ScratchFolder base_;
    ScopedEnv local_{"VANTELOR_USER_LOCAL", base_.str().c_str()};
    std::string container_ = made(base_.str() + "/vantelor/plugin");
    SQLite::Database film_ = create_film_db(container_ + "/film_profiles_1_4.db");
    CameraDb camera_{container_ + "/camera_profile_1_4.db"};
    std::shared_ptr<platform::UserHolder> user_;
};

}  // namespace vantelor::test
