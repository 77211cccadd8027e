// The profile references of a State resolved against the user's storages and the print-transform list.

#include "vantelor/states/state.h"

#include <vantelor/platform/files.h>
#include <vantelor/platform/log.h>
#include <vantelor/profiles/camera/ProfileStorage.h>
#include <vantelor/profiles/film/ProfileStorage.h>
#include <vantelor/profiles/multilut_list.h>
#include <vantelor/profiles/user_holder.h>
#include <vantelor/states/stream_input.h>

#include <algorithm>
#include <exception>

namespace vantelor {

namespace {

/// A reference to the profile `id` whose file is not known: no local path, not existing, the id's hash,
/// so no stage can apply a previously resolved profile under the new id.
void point_at_unknown(ProfileReference& reference, const std::string& id)
{
    // The empty path also replaces the one left by an earlier resolution. It is fine for id to be
    // the reference's own id, as it is when update_profiles calls.
    reference.set(id, {});
    reference.is_exist = false;
}

// Fills the reference from a record found in a storage. The cache and storage folders are set
// before this call, since get_full_path is asked for right after the assignment.
template <class Record>
void point_at_record(ProfileReference& reference, const Record& record)
{
    reference.assign(record);
    // A result of zero from check_file_access counts as an existing file.
    reference.is_exist = !platform::check_file_access(reference.get_full_path(), 4);
}

Error no_user()
{
    return Error(ErrorCode::not_found, error_format("Profile storages are not available: profiles not resolved"));
}

}  // namespace

// Without a user the reference stays untouched. With one it is first pointed at an unknown file,
// so a failed lookup returns its error and leaves the new id with no path.
Error State::update_film_profile(const std::string& id, const std::shared_ptr<platform::UserHolder>& user)
{
    if (!user)
        return no_user();
    ProfileReference& reference = film.profile;
    point_at_unknown(reference, id);
    reference.set_cache_dir(user->film_lut_cache_folder());
    reference.set_storage_dir(user->container_folder());
    const auto record = user->film_storage().find_profile(id, platform::film::ProfileStorage::any_version);
    if (!record)
        return record.error();
    point_at_record(reference, *record);
    return {};
}

// Resolves the print against the transform list rather than a user storage, so a null user is no
// error here: it only leaves the folders empty. An id missing from the list also returns success,
// with is_exist false.
Error State::update_print_profile(const std::string& id, const std::shared_ptr<platform::UserHolder>& user)
{
    ProfileReference& reference = print_options.print_media.profile;
    // The old path is kept for now; the branches below replace it once an entry is found.
    reference.set(id, reference.local_path);
    const std::vector<MultilutList::Entry> list = multilut_list().entries();
    // The chosen list entry also decides settings outside the print media, among them two fields
    // of the film record.
    const auto switches = [&](const MultilutList::Entry& entry) {
        film.compensate_paper = entry.compensate_paper;
        film.profile.normalize = entry.normalize;
        print_options.cineon_print_space = entry.cineon_print_space;
    };
    // With the print disabled, the first entry of the list supplies the switches, whatever id was
    // asked for.
    if (!print_options.enabled) {
        if (!list.empty())
            switches(list.front());
        return {};
    }
    const auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
    if (entry == list.end()) {
        reference.is_exist = false;
        return {};
    }
    if (entry->built_in || entry->path.empty()) {
        // The reset drops the path and folders of an earlier file-based profile. It may also
        // overwrite the id parameter, which update_profiles passes as a reference to this same
        // field, so the id is taken from the entry afterwards.
        reference = ProfileReference{};
        reference.set(entry->id, {});
    } else {
        reference.set(entry->id, entry->path);
        reference.set_cache_dir(user ? user->print_lut_cache_folder() : std::string());
        reference.set_storage_dir(entry->in_storage && user ? user->container_folder() : std::string());
        reference.is_exist = !platform::check_file_access(reference.get_full_path(), 4);
    }
    switches(*entry);
    return {};
}

// Looks up a camera profile only when the input space is of the camera type. For other spaces it
// records the id and, given a stream list, refreshes the input space from that list.
Error State::update_camera_profile(const std::string& id, const std::shared_ptr<platform::UserHolder>& user,
                                   const std::shared_ptr<processor::StreamInput>& streams)
{
    ProfileReference& reference = input.camera.profile;
    reference.set(id, reference.local_path);
    if (input.space.type == ColorSpace::camera_type) {
        if (!user)
            return no_user();
        point_at_unknown(reference, id);
        reference.set_cache_dir(user->camera_lut_cache_folder());
        reference.set_storage_dir(user->container_folder());
        const auto record = user->camera_storage().find_profile(id, platform::camera::ProfileStorage::any_version);
        if (!record)
            return record.error();
        point_at_record(reference, *record);
        // Reached only after a successful lookup, so a failed one leaves the camera and film
        // compression switches alone.
        input.camera.enabled = true;
        film.compression_enabled = false;
        return {};
    }
    // The record always matches the current list: a space the list no longer offers becomes its default.
    if (streams)
        input.space = streams->get_space(streams->index_of_id(input.space.id));
    return {};
}

// The order matters: the print step writes film.profile.normalize after the film step has filled
// that reference. The first error ends the run, so later profiles stay unresolved while changes
// already made remain. Exceptions are logged and returned as errors.
Error State::update_profiles(State& state, const std::shared_ptr<platform::UserHolder>& user,
                             const std::shared_ptr<processor::StreamInput>& streams)
{
    try {
        if (Error error = state.update_film_profile(state.film.profile.id, user))
            return error;
        if (Error error = state.update_print_profile(state.print_options.print_media.profile.id, user))
            return error;
        if (Error error = state.update_camera_profile(state.input.camera.profile.id, user, streams))
            return error;
    } catch (const std::exception& e) {
        platform::log(platform::LogLevel::error, " **** State::update_profiles: %s", e.what());
        return Error(ErrorCode::exception, e.what());
    }
    return {};
}

}  // namespace vantelor
