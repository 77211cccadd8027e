/*
 * Drives one instance of the test gain plug-in from the host's side and checks the outcome through
 * the parameters, statuses and messages it reads back. Each test makes its own GainInstance, so no
 * value, key or message carries over. Changes reach the plug-in through set_value, which stores a
 * value first, or through changed, which only announces one; the string parameter `history` then
 * shows them as `name:reason;` entries in order of arrival.
 */
#include <gtest/gtest.h>

#include "gain_fixture.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {
namespace {

using testing::GainInstance;

TEST(Instance, StartsWithTheDefaults)
{
    GainInstance h;
    Instance& i = *h.instance;
    EXPECT_EQ(i.get_double("gain"), 1.0);
    EXPECT_EQ(i.get_int("repeat"), 1);
    EXPECT_EQ(i.get_int("invert"), 0);
    // A choice is read as the index of its option, while the string choice `precision` gives the
    // option's text.
    EXPECT_EQ(i.get_int("channels"), 0);
    EXPECT_EQ(i.get_string("precision"), "full");
    // The normalised default, in canonical coordinates of the default project (1920 x 1080).
    EXPECT_EQ(i.get_double("center", 0), 960.0);
    EXPECT_EQ(i.get_double("center", 1), 540.0);
    // Making the instance must not itself count as a change.
    EXPECT_EQ(i.get_string("history"), "");
}

TEST(Instance, ChangesArriveWithTheirReason)
{
    GainInstance h;
    Instance& i = *h.instance;
    EXPECT_EQ(i.set_value("gain", 2.5), kOfxStatOK);
    EXPECT_EQ(i.set_value("invert", true), kOfxStatOK);
    EXPECT_EQ(i.set_value("precision", "half"), kOfxStatOK);
    // Announces gain without a new value, so the history gains an entry while the 2.5 set above
    // stays.
    EXPECT_EQ(i.changed("gain", ChangeReason::time), kOfxStatOK);
    EXPECT_EQ(i.set_value("repeat", ParamValue(std::vector<int>{2}), ChangeReason::plugin), kOfxStatOK);
    EXPECT_EQ(i.get_string("history"), "gain:user;invert:user;precision:user;gain:time;repeat:plugin;");
    EXPECT_EQ(i.get_double("gain"), 2.5);
    EXPECT_EQ(i.get_string("precision"), "half");
}

// The plug-in's own edits inside its change action arrive nested, as plug-in edits, and only when they
// change a value.
TEST(Instance, NestedPluginEditsAreDelivered)
{
    GainInstance h;
    Instance& i = *h.instance;
    i.set_value("gain", 3.0);
    // The press is recorded before the edit it causes, hence `reset:user` ahead of `gain:plugin`
    // below.
    i.changed("reset");
    EXPECT_EQ(i.get_double("gain"), 1.0);
    EXPECT_EQ(i.get_string("history"), "gain:user;reset:user;gain:plugin;");

    i.changed("reset");  // gain is 1 already: nothing changes, nothing is delivered
    EXPECT_EQ(i.get_string("history"), "gain:user;reset:user;gain:plugin;reset:user;");

    i.set_value("gain", 3.0);
    i.changed("reset", ChangeReason::plugin);  // the plug-in resets on user presses only
    EXPECT_EQ(i.get_double("gain"), 3.0);
}

TEST(Instance, ExceptionsOfAnActionBecomeItsStatus)
{
    const struct {
        const char* fault;
        OfxStatus status;
    } cases[] = {
        {"", kOfxStatOK},
        {"suite", kOfxStatErrUnsupported},
        {"memory", kOfxStatErrMemory},
        {"runtime", kOfxStatFailed},
        {"property", kOfxStatErrMissingHostFeature},
        {"value", kOfxStatErrValue},
        {"param", kOfxStatErrUnknown},
        {"type", kOfxStatFailed},
    };
    GainInstance h;
    for (const auto& c : cases) {
        // Chooses the error that the `trigger` change below raises. One instance serves all the
        // rows, so each row also shows that it still answers after the failures before it.
        h.instance->set_value("fault", c.fault);
        EXPECT_EQ(h.instance->changed("trigger"), c.status) << c.fault;
    }
}

TEST(Instance, MessageTextsPassThroughUnchanged)
{
    GainInstance h;
    // The percent signs would be altered if the text were ever used as a printf format on its way
    // to the host.
    const std::string text = "100% done, %s %d %n left";
    h.instance->set_value("say", text);
    const auto messages = h.instance->messages();
    // Stops the test here when the count is wrong, as the lines below index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kOfxMessageWarning);
    EXPECT_EQ(messages[0].id, "say");
    EXPECT_EQ(messages[0].text, text);
}

TEST(Instance, HostSideMisuseIsReported)
{
    GainInstance h;
    EXPECT_THROW(h.instance->set_value("nope", 1.0), HostError);
    EXPECT_THROW(h.instance->set_value("gain", "text"), HostError);
    EXPECT_THROW(h.instance->set_value("center", 1.0), HostError);  // one value for two dimensions
    // Reading is as strict about the type as writing: a double is not turned into text.
    EXPECT_THROW(h.instance->get_string("gain"), HostError);
}

TEST(Instance, KeysInterpolateDoublesAndStepIntegers)
{
    GainInstance h;
    Instance& i = *h.instance;
    i.set_key("gain", 0, std::vector<double>{1.0});
    i.set_key("gain", 10, std::vector<double>{3.0});
    i.set_key("repeat", 0, std::vector<int>{1});
    i.set_key("repeat", 10, std::vector<int>{3});
    // Between keys gain is linear: at time 5 it is 1 + (3 - 1) * 5 / 10 = 2, while repeat holds 1
    // until its key at 10. Before the first key and after the last, the nearest key's value holds.
    const struct {
        double time, gain;
        int repeat;
    } cases[] = {{-5, 1.0, 1}, {0, 1.0, 1}, {5, 2.0, 1}, {10, 3.0, 3}, {20, 3.0, 3}};
    for (const auto& c : cases) {
        // The getters take no time of their own and answer for the one set here.
        i.set_time(c.time);
        EXPECT_DOUBLE_EQ(i.get_double("gain"), c.gain) << c.time;
        EXPECT_EQ(i.get_int("repeat"), c.repeat) << c.time;
    }
    EXPECT_EQ(i.param("gain")->key_times(), (std::vector<double>{0, 10}));
}

}  // namespace
}  // namespace vantelor::ofxhost
