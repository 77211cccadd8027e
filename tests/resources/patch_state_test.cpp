/*
 * Checks one PatchState on its own: its defaults and how some of them map through scale_to_range,
 * then copying and a JSON round trip. Each test builds its own records and streams, so none
 * depends on another having run. The two JSON tests write through a cereal archive, one to inspect
 * the text and the other to read it into a second record.
 */
#include "vantelor/resources/patch_state.h"

#include <cereal/archives/json.hpp>
#include <gtest/gtest.h>

#include <sstream>

using namespace vantelor;

TEST(PatchState, DefaultsCopyAndRangeMapping)
{
    states::PatchState a;
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(a.name.empty() && a.id.empty());
    EXPECT_EQ(a.amount_scale, 1.f);
    EXPECT_EQ(a.reference_width, 3840u);
    EXPECT_EQ(scale_to_range(a.amount), 4.f);
    EXPECT_EQ(scale_to_range(a.scale), 1.f);
    EXPECT_EQ(scale_to_range(a.size_balance, true), 0.5f);

    a.id = "dust";
    a.name = "Dust";
    a.variations.random_rotation = 0;
    a.opacity.value = 25;
    states::PatchState b(a);
    states::PatchState c;
    c = a;
    for (const auto* copy : {&b, &c}) {
        EXPECT_EQ(copy->id, "dust");
        EXPECT_EQ(copy->name, "Dust");
        EXPECT_EQ(copy->variations.random_rotation, 0);
        EXPECT_EQ(copy->opacity.value, 25.f);
    }
}

TEST(PatchState, WritesItsKeysIdBeforeNameWithoutTheUnsavedFields)
{
    states::PatchState state;
    state.id = "hairs";
    state.name = "Hairs";
    std::ostringstream out;
    {
        // cereal's JSON archive closes the document in its destructor, so this block must end
        // before the text is read.
        cereal::JSONOutputArchive archive(out);
        archive(cereal::make_nvp("patch", state));
    }
    const std::string json = out.str();
    // The document opens with a brace, so even the first key lies beyond position 0 and passes the
    // strict comparison.
    std::size_t last = 0;
    for (const char* key :
         {"\"cereal_class_version\": 2", "\"enabled\": true", "\"id\": \"hairs\"", "\"name\": \"Hairs\"", "\"amount\"",
          "\"opacity\"", "\"scale\"", "\"size_balance\"", "\"negative_balance\"", "\"chromaticity\""}) {
        const std::size_t at = json.find(key);
        ASSERT_NE(at, std::string::npos) << key << " in " << json;
        EXPECT_GT(at, last) << key << " out of order in " << json;
        last = at;
    }
    for (const char* unsaved : {"amount_scale", "reference_width", "variations", "out_min", "out_max"})
        EXPECT_EQ(json.find(unsaved), std::string::npos) << unsaved;
}

TEST(PatchState, ReadsBackWhatItWrote)
{
    states::PatchState written;
    written.id = "scratches";
    written.name = "Scratches";
    written.enabled = false;
    // The written out_max is 1 while a fresh record has 2, so reading 2 later shows that the file
    // did not supply it.
    written.scale = {20, 0, 100, 0, 1};
    std::stringstream buffer;
    {
        cereal::JSONOutputArchive archive(buffer);
        archive(cereal::make_nvp("patch", written));
    }
    states::PatchState read;
    {
        cereal::JSONInputArchive archive(buffer);
        archive(cereal::make_nvp("patch", read));
    }
    EXPECT_FALSE(read.enabled);
    EXPECT_EQ(read.id, "scratches");
    EXPECT_EQ(read.name, "Scratches");
    EXPECT_EQ(read.scale.value, 20.f);
    EXPECT_EQ(read.scale.out_max, 2.f) << "the output range keeps its constructed value";
}
