// The blur tool through the host library: the gang that links the three radii on the user's edits.
#include "effect_fixture.h"

#include <array>
#include <cmath>
#include <limits>

namespace vantelor::ofx::testing {
namespace {

constexpr std::uint32_t blur_bit = 0x40000000;

using Radii = std::array<double, 3>;
const char* const radius_names[] = {"blurRRadius", "blurGRadius", "blurBRadius"};

Radii radii(EffectInstance& e)
{
    return {e->get_double(radius_names[0]), e->get_double(radius_names[1]), e->get_double(radius_names[2])};
}

bool same(const Radii& a, const Radii& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

// With the gang on, the radius the user moves takes the other two along unless all three already agree;
// the plug-in's own edits, the gang switch itself and a gang that is off link nothing. A radius a host
// sets to NaN counts as its default, so the others never take a NaN.
TEST(Blur, TheGangLinksTheRadiiOnTheUsersEdits)
{
    struct Case {
        const char* what;
        Radii before;
        bool gang;
        const char* name;
        double value;
        ChangeReason reason;
        Radii after;
    };
    const Case cases[] = {
        {"red moves all", {4, 4, 4}, true, "blurRRadius", 10, ChangeReason::user, {10, 10, 10}},
        {"green moves all", {10, 10, 10}, true, "blurGRadius", 2, ChangeReason::user, {2, 2, 2}},
        {"blue moves all", {2, 2, 2}, true, "blurBRadius", 7, ChangeReason::user, {7, 7, 7}},
        {"radii that already differ", {6, 3, 5}, true, "blurBRadius", 3, ChangeReason::user, {3, 3, 3}},
        {"gang off", {4, 4, 4}, false, "blurRRadius", 10, ChangeReason::user, {10, 4, 4}},
        {"a plug-in edit", {4, 4, 4}, true, "blurRRadius", 10, ChangeReason::plugin, {10, 4, 4}},
        {"a time change", {4, 4, 4}, true, "blurGRadius", 10, ChangeReason::time, {4, 10, 4}},
        {"a NaN spreads the default", {6, 6, 6}, true, "blurRRadius", nan, ChangeReason::user, {nan, 4, 4}},
    };
    MaskInstance e(blur_bit, no_catalogues);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(e->set_value("blurGang", ofxhost::ParamValue(std::vector<int>{c.gang}), ChangeReason::plugin),
                  kOfxStatOK);
        for (std::size_t i = 0; i < 3; ++i)
            ASSERT_EQ(e->set_value(radius_names[i], ofxhost::ParamValue(std::vector<double>{c.before[i]}),
                                   ChangeReason::plugin),
                      kOfxStatOK);
        ASSERT_TRUE(same(radii(e), c.before));
        ASSERT_EQ(e->set_value(c.name, ofxhost::ParamValue(std::vector<double>{c.value}), c.reason), kOfxStatOK);
        const Radii after = radii(e);
        EXPECT_TRUE(same(after, c.after)) << after[0] << " " << after[1] << " " << after[2];
    }
}

TEST(Blur, SwitchingTheGangOnLeavesTheRadiiAsTheyAre)
{
    MaskInstance e(blur_bit, no_catalogues);
    e->set_value("blurGang", false);
    for (std::size_t i = 0; i < 3; ++i)
        e->set_value(radius_names[i], 3.0 + static_cast<double>(i));
    e->set_value("blurGang", true);
    EXPECT_TRUE(same(radii(e), {3, 4, 5}));
    const auto record = e.render().state.at("blur");
    EXPECT_TRUE(record.at("gang").get<bool>());
    EXPECT_EQ(record.at("blue_radius").at("value"), 5);
}

}  // namespace
}  // namespace vantelor::ofx::testing
