// The film profile tool through the host library: the menu's two states (an empty film storage, a
// storage with profiles), the default film stock, the developer fields of mask bit 0x80000 and the record
// the tool writes.
#include "storage_fixture.h"

#include <SQLiteCpp/Database.h>

namespace vantelor::ofx::testing {
namespace {

using nlohmann::json;

// The menu holds film ids when the storage has profiles and a single placeholder when it has none.
constexpr const char* profile_menu = "profileList";

TEST(FilmProfile, AnEmptyStorageOffersOnlyUpdateProfiles)
{
    EffectInstance e(test_effect("FilmProfile"));  // mask 0x80008, its storage never filled
    EXPECT_TRUE(e->messages().empty()) << "an empty storage is no failure: " << e->messages().front().text;
    ofxhost::PropertySet& props = e->param(profile_menu)->props();
    // A choice needs at least one option, so the placeholder is the only entry and also the
    // default. The menu is disabled, leaving the download button as the way forward.
    EXPECT_EQ(props.get_strings(kOfxParamPropChoiceEnum), Strings{"update_profiles"});
    EXPECT_EQ(props.get_strings(kOfxParamPropChoiceOption), Strings{"Update Profiles"});
    EXPECT_EQ(props.get_string(kOfxParamPropDefault), "update_profiles");
    EXPECT_EQ(props.get_string(kOfxParamPropHint), "Check updates to download profiles");
    EXPECT_EQ(props.get_int(kOfxParamPropEnabled), 0);
    EXPECT_EQ(e->param("filmDownloadButton")->props().get_int(kOfxParamPropSecret), 0) << "download offered";
    const json state = e.render().state;
    // Rendering still works without a film; the record marks the profile as one that does not
    // exist.
    EXPECT_FALSE(state["film"]["profile"]["is_exist"].get<bool>());
}

TEST(FilmProfile, ADatabaseThatCannotBeReadIsReportedToTheUser)
{
    // Damages the storage before the instance opens it and keeps the error text that is to reach
    // the user unchanged.
    const std::string error = spoil_storage<platform::film::ProfileStorage>("FilmDamagedDb");
    EffectInstance e(test_effect("FilmDamagedDb"));
    EXPECT_EQ(error_messages(e), Strings{error});
}

// Listed profiles whose records cannot be read are left out of the menu, and the user is told which.
TEST(FilmProfile, ListedProfilesThatCannotBeReadAreNamed)
{
    fill_storage<platform::film::ProfileStorage>("FilmUnreadableRows", {stored_profile("a-stock", "Stock A"),
                                                                        stored_profile("b-stock", "Stock B"),
                                                                        stored_profile("c-stock", "Stock C")});
    // Opened only to ask for the database path, which is needed twice: to alter the rows and to
    // build the expected message.
    const std::string path =
        platform::film::ProfileStorage(container_of("FilmUnreadableRows").string(), true).db_path();
    // Overwrites the data of b-stock and c-stock with a single byte but leaves their rows listed.
    // The temporary connection closes at the end of the statement, before the instance opens the
    // same file.
    SQLite::Database(path, SQLite::OPEN_READWRITE).exec("UPDATE profiles SET data = x'c1' WHERE id <> 'a-stock'");
    EffectInstance e(test_effect("FilmUnreadableRows"));
    EXPECT_EQ(e->param(profile_menu)->props().get_strings(kOfxParamPropChoiceEnum), Strings{"a-stock"});
    // The message counts the profiles left out and names them by id, not by their display names.
    const std::string text =
        "Film profiles that cannot be read from " + path + " are not offered: 2 profiles: b-stock, c-stock";
    EXPECT_EQ(error_messages(e), Strings{text + " | " + text});
}

TEST(FilmProfile, TheDeveloperFieldsOfMaskBit80000)
{
    EffectInstance e(test_effect("FilmProfile"));
    // Every field gets a different number, so a value written to the wrong field is noticed.
    e->set_value("indexISO", -1.25);
    e->set_value("developerContrastGain", 40.0);
    e->set_value("developerContrastBase", -20.0);
    e->set_value("developerContrastColor", 30.0);
    e->set_value("developerColorBoost", 10.0);
    e->set_value("developerEnabled", true);
    json state = e.render().state;
    EXPECT_EQ(state["film"]["iso_index"], -1.25);
    // The test never sets "profileEnabled", so the film is on by default, while the developer had
    // to be switched on.
    EXPECT_TRUE(state["film"]["enabled"].get<bool>());
    // A reference into state: it must not be used after state is assigned again further down.
    const json& developer = state["input"]["developer"];
    EXPECT_EQ(developer["contrast"]["value"], 40);
    // The names differ here: the "Base" parameter is written to "midtone_point".
    EXPECT_EQ(developer["midtone_point"]["value"], -20);
    EXPECT_EQ(developer["color_contrast"]["value"], 30);
    EXPECT_EQ(developer["color_boost"]["value"], 10);
    EXPECT_TRUE(developer["enabled"].get<bool>());
    EXPECT_EQ(e->param("developerContrastGain")->props().get_string(kOfxParamPropParent), "developerGroup");
    // Compared with the widened float, since the increment is not exactly the double 0.1.
    EXPECT_EQ(e->param("developerContrastGain")->props().get_double(kOfxParamPropIncrement), static_cast<double>(0.1f));

    // One press has to reach both switches, the film's and the developer's, in the parameters and
    // in the next render.
    e->changed("allDisableButton");
    EXPECT_EQ(e->get_int("profileEnabled"), 0);
    EXPECT_EQ(e->get_int("developerEnabled"), 0);
    state = e.render().state;
    EXPECT_FALSE(state["film"]["enabled"].get<bool>());
    EXPECT_FALSE(state["input"]["developer"]["enabled"].get<bool>());
}

// The one test that fills FilmStock's storage (mask 0x8: no developer).
TEST(FilmProfile, AStorageWithProfilesListsThemByIdWithTheDefaultStock)
{
    // Stored in the reverse of the expected menu order, so the test would fail if the list simply
    // followed insertion.
    fill_storage<platform::film::ProfileStorage>("FilmStock", {stored_profile("kodak-vision3-250d", "Vision3 250D"),
                                                               stored_profile("b-stock", "Stock B"),
                                                               stored_profile("a-stock", "Stock A")});
    EffectInstance e(test_effect("FilmStock"));
    ofxhost::PropertySet& props = e->param(profile_menu)->props();
    EXPECT_EQ(props.get_strings(kOfxParamPropChoiceEnum), (Strings{"a-stock", "b-stock", "kodak-vision3-250d"}));
    EXPECT_EQ(props.get_strings(kOfxParamPropChoiceOption), (Strings{"Stock A", "Stock B", "Vision3 250D"}));
    // The default is the last of the three entries, so it is picked by its id and not by its place
    // in the menu.
    EXPECT_EQ(props.get_string(kOfxParamPropDefault), "kodak-vision3-250d");
    EXPECT_EQ(props.get_int(kOfxParamPropEnabled), 1);
    EXPECT_EQ(e->get_string(profile_menu), "kodak-vision3-250d") << "a fresh instance starts on the default stock";
    // Hidden, as there is no longer an empty storage to fill.
    EXPECT_EQ(e->param("filmDownloadButton")->props().get_int(kOfxParamPropSecret), 1);
    EXPECT_EQ(e->param("developerEnabled"), nullptr) << "no developer without mask bit 0x80000";

    // A stock other than the default, so the rendered id must come from the user's choice.
    e->set_value(profile_menu, "b-stock");
    const json state = e.render().state;
    EXPECT_EQ(state["film"]["profile"]["id"], "b-stock");
    EXPECT_EQ(state["input"]["developer"]["enabled"], false) << "as it came in";
}

}  // namespace
}  // namespace vantelor::ofx::testing
