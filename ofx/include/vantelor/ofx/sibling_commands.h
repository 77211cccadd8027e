#pragma once
// The commands that start a sibling application of the bundle and wait for it to end: the LUT generator,
// which reads an instance's settings from an effect-state file, and the profile fetcher, which fills the
// user's profile databases. Each failure ends in one report to the user; nothing is thrown.

#include <vantelor/states/state.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantelor::platform {
class UserHolder;
}

namespace vantelor::ofx {

/// What the commands take from the effect instance.
struct SiblingCommandContext {
    /// The bundle folder that holds the applications and the kernel module.
    std::string bundle_folder;
    /// The folder of the effect-state files, ending in a separator; made when missing.
    std::string temp_folder;
    std::shared_ptr<platform::UserHolder> user;
    std::uint32_t feature_mask = 0;
    /// The instance's title, shown by the profile fetcher.
    std::string title;
    /// Shows an error to the user.
    std::function<void(const std::string&)> report;
};

/// Writes `state` to a new effect-state file named after the user holder's identifier, the time and a
/// unique part, runs the LUT generator on it and removes the file when the generator ends. A missing
/// application or user holder, a folder that cannot be made or a file that cannot be written is
/// reported and the generator is not started.
void open_lut_generator(const SiblingCommandContext& context, const State& state);

/// Runs the profile fetcher, then empties the camera and film profile caches so that profiles are read
/// again from the refreshed databases. Without a user holder it does nothing.
void open_profile_fetcher(const SiblingCommandContext& context);

}  // namespace vantelor::ofx
