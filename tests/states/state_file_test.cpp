// The effect-state document: the default State against a reviewed golden file, the envelope and
// class-version placement, and the writer's failures.

#include "damage_fixture.h"

#include <vantelor/states/state.h>
#include <vantelor/states/state_file.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <streambuf>

using namespace vantelor;
using test::Json;

namespace {

// Whole states go through write_state_file into a string stream, and the tests check the resulting
// text or its parsed JSON; the last test gives the writer failing streams and checks the returned
// error codes. A write error in this helper is recorded as a test failure, yet the text written so
// far is still returned, so the caller runs on.
std::string written(const State& s)
{
    std::ostringstream out;
    const Error e = states::write_state_file(s, out, nullptr);
    EXPECT_FALSE(e) << e.message();
    return out.str();
}

// Binary mode keeps line ends as they are, since the comparison is byte for byte. A file that
// cannot be opened yields an empty string, which then fails the comparison.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A stream buffer that refuses every byte.
struct RefusingBuffer : std::streambuf {
    // No buffer space is ever set up, so each byte written arrives here, and the end-of-file
    // result makes the stream set its bad bit.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

}  // namespace

TEST(StateFile, DefaultStateMatchesTheGoldenFile)
{
    const std::string golden_path = VANTELOR_STATES_TEST_DATA "/default_state.json";
    const std::string actual = written(State{});
    const std::string golden = read_file(golden_path);
    if (actual != golden) {
        // Left beside the test for review; copy it over the golden file only after reading it.
        std::ofstream("default_state.actual.json", std::ios::binary) << actual;
        ADD_FAILURE() << "differs from " << golden_path << "; see default_state.actual.json";
    }
}

TEST(StateFile, EnvelopeAndVersionPlacement)
{
    State s;
    s.film_damage = test::damage_with({test::patch("dust", 1), test::patch("hairs", 2)});
    const std::string text = written(s);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text, indentation included.
    EXPECT_EQ(text.rfind("{\n    \"state\": {\n        \"cereal_class_version\": 7,\n        \"enabled\": true,\n"
                         "        \"input\": {\n            \"cereal_class_version\": 8,\n",
                         0),
              0u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '}') << "no line feed after the root";

    const Json doc = Json::parse(text);
    EXPECT_EQ(test::keys(doc), (std::vector<std::string>{"state"}));
    const Json& state = doc["state"];
    EXPECT_EQ(state["film"]["cereal_class_version"], 3);
    EXPECT_FALSE(state["print_options"]["print_media"].contains("cereal_class_version"));
    const Json& patches = state["film_damage"]["damage_types"];
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0]["cereal_class_version"], 2);
    EXPECT_FALSE(patches[1].contains("cereal_class_version"));
    EXPECT_EQ(state["film_breath"]["exposure"]["cereal_class_version"], 0);
    EXPECT_FALSE(state["film_breath"]["contrast"].contains("cereal_class_version"));
    EXPECT_FALSE(state.contains("blur"));
    EXPECT_FALSE(state.contains("color_checker"));
}

TEST(StateFile, EmptyDamageListAndNaN)
{
    State s;
    s.film_damage = test::damage_with({});
    // NaN is written as a bare word, which standard JSON does not allow, so this test searches the
    // text instead of parsing it.
    s.halation_options.power.value = std::numeric_limits<float>::quiet_NaN();
    const std::string text = written(s);
    EXPECT_NE(text.find("\"damage_types\": []"), std::string::npos);
    EXPECT_NE(text.find("\"power\": {\n                \"value\": NaN,"), std::string::npos);
}

TEST(StateFile, WritingDoesNotChangeTheState)
{
    State s;
    s.film.profile.id = "film_stock";
    // Set by hand, so a writer that stored a newly computed hash in the state would be noticed.
    s.film.profile.id_hash = 42;
    written(s);
    EXPECT_EQ(s.film.profile.id_hash, 42u);
}

TEST(StateFile, StreamFailuresAreErrors)
{
    // A failed open has already set the fail bit, which gives 605; a stream that fails only during
    // writing gives 400.
    std::ofstream unopenable("/nonexistent-folder/state.vtpreset");
    Error e = states::write_state_file(State{}, unopenable, nullptr);
    EXPECT_EQ(e.code.value(), 605) << e.message();

    std::ofstream never_opened;  // in a good state until the first write fails
    e = states::write_state_file(State{}, never_opened, nullptr);
    EXPECT_EQ(e.code.value(), 400) << e.message();

    // Declared before the two streams that point to it, so it outlives both.
    RefusingBuffer refusing;
    std::ostream full(&refusing);
    e = states::write_state_file(State{}, full, nullptr);
    EXPECT_EQ(e.code.value(), 400) << e.message();

    std::ostream throwing(&refusing);
    // The stream now throws when a write fails, and the writer must turn that into a returned
    // error with a text.
    throwing.exceptions(std::ios::badbit | std::ios::failbit);
    e = states::write_state_file(State{}, throwing, nullptr);
    EXPECT_EQ(e.code.value(), 400) << e.message();
    EXPECT_FALSE(e.text.empty());
}
