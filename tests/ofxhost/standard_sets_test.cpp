// The host's property sets against the standard's table of property sets: every property a set must hold
// (not host-optional) is there, whatever the plug-in did or did not set.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "gain_fixture.h"
#include "standard_tables.h"
#include "vantelor/ofxhost/overlay.h"

namespace vantelor::ofxhost {
namespace {

using testing::GainInstance;

// The parameter types whose descriptors each parameter set of the table describes.
const std::map<std::string, std::vector<const char*>> kParamSets = {
    {"ParamDouble1D", {kOfxParamTypeDouble}},
    {"ParamsDouble2D3D", {kOfxParamTypeDouble2D, kOfxParamTypeDouble3D}},
    {"ParamsNormalizedSpatial", {kOfxParamTypeDouble, kOfxParamTypeDouble2D}},
    {"ParamsInt2D3D", {kOfxParamTypeInteger2D, kOfxParamTypeInteger3D}},
    // The table's integer-valued set: the min and max of an integer and no increment or digits.
    {"ParamsByte", {kOfxParamTypeInteger}},
    {"ParamsChoice", {kOfxParamTypeChoice}},
    {"ParamsStrChoice", {kOfxParamTypeStrChoice}},
    {"ParamsCustom", {kOfxParamTypeCustom}},
    {"ParamsString", {kOfxParamTypeString}},
    {"ParamsGroup", {kOfxParamTypeGroup}},
    {"ParamsPage", {kOfxParamTypePage}},
};
// Sets of features this host does not offer (it returns no parametric-parameter suite).
const std::set<std::string> kNotOffered = {"ParamsParametric"};
// Rows of the table that describe no property the standard gives that kind: the string set takes the
// range properties from a block shared with the numeric kinds, but a string has no range.
const std::set<std::pair<std::string, std::string>> kNotApplicable = {{"ParamsString", "OfxParamPropMin"},
                                                                      {"ParamsString", "OfxParamPropMax"},
                                                                      {"ParamsString", "OfxParamPropDisplayMin"},
                                                                      {"ParamsString", "OfxParamPropDisplayMax"}};

TEST(StandardSets, EveryRequiredPropertyIsHeld)
{
    GainInstance h;
    h.instance->set_source(testing::ramp({0, 0, 3, 2}));
    Clip& source = *h.instance->clip(kOfxImageEffectSimpleSourceClipName);
    ImageRecord* image = nullptr;
    ASSERT_EQ(source.get_image(0, &image), kOfxStatOK);
    auto overlay = h.instance->create_overlay();
    Effect& descriptor = h.plugin().describe_in_context(kOfxImageEffectContextFilter);
    Effect params_owner(h.plugin(), false);

    std::map<std::string, std::vector<const PropertySet*>> sets = {
        {"ImageEffectHost", {&h.host.props()}},
        {"EffectDescriptor", {&h.plugin().describe().props(), &descriptor.props()}},
        {"EffectInstance", {&h.instance->props()}},
        {"ClipDescriptor", {&descriptor.clip(kOfxImageEffectSimpleSourceClipName)->props()}},
        {"ClipInstance", {&source.props(), &h.instance->clip(kOfxImageEffectOutputClipName)->props()}},
        {"Image", {image}},
        {"ParameterSet", {&h.instance->param_set_props()}},
        {"InteractDescriptor", {&overlay->props()}},
        {"InteractInstance", {&overlay->props()}},
    };
    for (const auto& [set, types] : kParamSets)
        for (const char* type : types) {
            Param* param = nullptr;
            const std::string name = set + "_" + type;
            ASSERT_EQ(params_owner.define_param(type, name, &param), kOfxStatOK) << type;
            sets[set].push_back(&param->props());
        }

    std::set<std::string> checked;
    for (const auto& row : vantelor::test::read_table("property-sets.tsv")) {
        const std::string& set = row.at(0);
        const std::string& property = row.at(1);
        if (kNotOffered.count(set))
            continue;
        const auto it = sets.find(set);
        ASSERT_NE(it, sets.end()) << "no host object stands for the set " << set;
        checked.insert(set);
        if (row.at(2) == "yes" || kNotApplicable.count({set, property}))
            continue;
        for (const PropertySet* props : it->second)
            EXPECT_TRUE(props->has(property)) << set << " lacks " << property;
    }
    EXPECT_EQ(checked.size(), sets.size());
    source.release_image(image);
}

}  // namespace
}  // namespace vantelor::ofxhost
