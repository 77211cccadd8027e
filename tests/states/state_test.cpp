// The State aggregate: presence and enabled defaults of its records, its version gates, and its copy,
// assignment and move rules for profile references.

#include "json_helpers.h"

#include <vantelor/states/state.h>

#include <gtest/gtest.h>

#include <utility>

using namespace vantelor;
using test::keys;
using test::to_json_at;
using Keys = std::vector<std::string>;

namespace {

// Vector equality compares position by position, so the order here counts as well as the spelling.
// film_breath and gate_weave belong to the list although a default State reports both as not
// present.
const Keys v1_keys = {"enabled",          "input",         "film",          "expand",
                      "print_options",    "grain_options", "bloom_options", "halation_options",
                      "vignette_options", "film_breath",   "gate_weave",    "output",
                      "export_options"};

using test::plus;

/// A State whose three profile references carry hashes that do not match their ids.
State state_with_stale_hashes()
{
    State s;
    s.film.profile.id = "film_stock";
    s.print_options.print_media.profile.id = "print_stock";
    s.input.camera.profile.id = "camera";
    // Going through pointers changes the fields inside s itself. Writing the member directly
    // leaves id and hash out of step, and it is this mismatch that lets the tests below tell a
    // kept hash (42) from a recomputed one.
    for (ProfileReference* r : {&s.film.profile, &s.print_options.print_media.profile, &s.input.camera.profile})
        r->id_hash = 42;
    return s;
}

// The pointers refer into s and own nothing, so pass a named State that outlives their use; with a
// temporary they would dangle once the calling expression ends.
std::vector<const ProfileReference*> references(const State& s)
{
    return {&s.film.profile, &s.print_options.print_media.profile, &s.input.camera.profile};
}

}  // namespace

TEST(State, PresenceAndEnabledDefaults)
{
    const State s;
    // The flags are read into plain bools when the table is built, so a failing row can only be
    // identified by the record text streamed with it.
    struct Row {
        const char* record;
        bool present;
        bool enabled;
        bool expected_enabled;
    };
    const Row rows[] = {
        {"input", s.input.present, s.input.enabled, false},
        {"film", s.film.present, s.film.enabled, true},
        {"film_compression", s.film_compression.present, s.film_compression.enabled, false},
        {"expand", s.expand.present, s.expand.enabled, true},
        {"print_options", s.print_options.present, s.print_options.enabled, true},
        {"input.camera", s.input.camera.present, s.input.camera.enabled, true},
        {"input.ca_reduction", s.input.ca_reduction.present, s.input.ca_reduction.enabled, false},
        {"input.developer", s.input.developer.present, s.input.developer.enabled, false},
        {"print_media", s.print_options.print_media.present, s.print_options.print_media.enabled, true},
        {"color_head", s.print_options.color_head.present, s.print_options.color_head.enabled, false},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(row.present) << row.record;
        EXPECT_EQ(row.enabled, row.expected_enabled) << row.record;
    }
    EXPECT_TRUE(s.enabled);
    // For these four records only presence is checked; their enabled defaults are not pinned here.
    EXPECT_FALSE(s.film_breath.present);
    EXPECT_FALSE(s.gate_weave.present);
    EXPECT_FALSE(s.blur.present);
    EXPECT_FALSE(s.color_checker.present);
    EXPECT_TRUE(s.input.precision_half);
}

TEST(State, KeysByVersion)
{
    const State s;
    struct Case {
        std::uint32_t version;
        Keys expected;
    };
    // Rows sit on both sides of the later gates: version 5 still expects the 14 keys of version 2,
    // version 6 expects 15 and version 7 expects 16. A gate that opened one version early would
    // fail the row before it.
    const Case cases[] = {
        {1, v1_keys},
        {2, plus(v1_keys, {"film_compression"})},
        {5, plus(v1_keys, {"film_compression"})},
        {6, plus(v1_keys, {"film_compression", "film_damage"})},
        {7, plus(v1_keys, {"film_compression", "film_damage", "overscan"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys(to_json_at(s, c.version)), c.expected) << "version " << c.version;
}

TEST(State, CopyKeepsStoredHashesAssignmentRecomputesThem)
{
    const State source = state_with_stale_hashes();

    const State copy(source);
    for (const ProfileReference* r : references(copy))
        EXPECT_EQ(r->id_hash, 42u) << r->id;

    // Declaring and assigning must stay separate statements, since State assigned = source would
    // run the copy constructor and never reach operator=.
    State assigned;
    assigned = source;
    for (const ProfileReference* r : references(assigned)) {
        EXPECT_EQ(r->id_hash, string_hash(r->id)) << r->id;
        // The hash check compares two fields of the same reference, so on its own it would not
        // notice an id lost during assignment.
        EXPECT_NE(r->id, "");
    }
}

TEST(State, MoveAssignmentMovesColourSpaceNamesAndLeavesAValidSource)
{
    State source = state_with_stale_hashes();
    source.input.space.id = "arri_logc_like";
    source.input.space.name = "Camera Log";
    source.halation_options.power.value = 77;
    source.overscan.id = "moved_gate";

    // Built first so that the next line runs move assignment rather than the move constructor.
    State target;
    target = std::move(source);
    EXPECT_EQ(target.input.space.id, "arri_logc_like");
    EXPECT_EQ(target.input.space.name, "Camera Log");
    EXPECT_EQ(target.halation_options.power.value, 77);
    EXPECT_EQ(target.overscan.id, "moved_gate");
    for (const ProfileReference* r : references(target))
        EXPECT_EQ(r->id_hash, string_hash(r->id)) << "references are assigned, not moved";

    // The source stays usable: it can be copied, assigned and written.
    EXPECT_EQ(source.overscan.id, "moved_gate") << "locking records are copied";
    // Copying from the moved-from object and then overwriting the result exercises both paths
    // after a move. The source's colour space strings are not asserted, because a moved-from
    // string has an unspecified value.
    State again(source);
    again = target;
    EXPECT_EQ(again.input.space.id, "arri_logc_like");
}

TEST(State, SelfAssignmentKeepsTheState)
{
    State s = state_with_stale_hashes();
    s.film_damage.enabled = true;
    s.overscan.flip = true;
    // The alias puts one object on both sides without spelling s = s, which some compilers warn
    // about.
    State& same = s;
    s = same;
    EXPECT_TRUE(s.film_damage.enabled);
    EXPECT_TRUE(s.overscan.flip);
    // Self-assignment is not a no-op: the stored 42 is replaced by the hash of the id. An early
    // return for equal addresses in operator= would leave 42 and fail here.
    EXPECT_EQ(s.film.profile.id_hash, string_hash(s.film.profile.id));
}

TEST(State, ProfilesAreReportedUnavailable)
{
    State s = state_with_stale_hashes();
    const Error e = State::update_profiles(s, nullptr, nullptr);
    EXPECT_TRUE(e);
    EXPECT_EQ(e.code.value(), 602);
    // Only this fragment has to appear, so the wording around it can change freely.
    EXPECT_NE(e.message().find("not available"), std::string::npos) << e.message();
    EXPECT_EQ(s.film.profile.id_hash, 42u) << "nothing is changed";
}
