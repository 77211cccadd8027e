// The host's property sets against the standard's table of property sets: every property a set must hold
// (not host-optional) is there, whatever the plug-in did or did not set, and every property has the
// standard's type.
#include <gtest/gtest.h>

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
// The type of the value of each parameter set's kind (default, minimum and maximum take it).
const std::map<std::string, std::string> kValueTypes = {
    {"ParamDouble1D", "double"},    {"ParamsDouble2D3D", "double"}, {"ParamsNormalizedSpatial", "double"},
    {"ParamsInt2D3D", "int"},       {"ParamsByte", "int"},          {"ParamsChoice", "int"},
    {"ParamsStrChoice", "string"},  {"ParamsCustom", "string"},     {"ParamsString", "string"},
    {"ParamsParametric", "double"},
};
// Sets of features this host does not offer (it returns no parametric-parameter suite).
const std::set<std::string> kNotOffered = {"ParamsParametric"};
// Rows of the table that describe no property the standard gives that kind: the string set takes the
// range properties from a block shared with the numeric kinds, but a string has no range.
const std::set<std::pair<std::string, std::string>> kNotApplicable = {{"ParamsString", "OfxParamPropMin"},
                                                                      {"ParamsString", "OfxParamPropMax"},
                                                                      {"ParamsString", "OfxParamPropDisplayMin"},
                                                                      {"ParamsString", "OfxParamPropDisplayMax"}};

// One host object, or several, for each property set of the table: the host's, the effect's descriptors
// and instance, clips, an image, the parameter set, an interact and a descriptor of each parameter kind.
class HostSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        h_.instance->set_source(testing::ramp({0, 0, 3, 2}));
        ASSERT_EQ(source().get_image(0, &image_), kOfxStatOK);
        overlay_ = h_.instance->create_overlay();
        Effect& descriptor = h_.plugin().describe_in_context(kOfxImageEffectContextFilter);
        sets_ = {
            {"ImageEffectHost", {&h_.host.props()}},
            {"EffectDescriptor", {&h_.plugin().describe().props(), &descriptor.props()}},
            {"EffectInstance", {&h_.instance->props()}},
            {"ClipDescriptor", {&descriptor.clip(kOfxImageEffectSimpleSourceClipName)->props()}},
            {"ClipInstance", {&source().props(), &h_.instance->clip(kOfxImageEffectOutputClipName)->props()}},
            {"Image", {image_}},
            {"ParameterSet", {&h_.instance->param_set_props()}},
            {"InteractDescriptor", {&overlay_->props()}},
            {"InteractInstance", {&overlay_->props()}},
        };
        for (const auto& [set, types] : kParamSets)
            for (const char* type : types) {
                Param* param = nullptr;
                const std::string name = set + "_" + type;
                ASSERT_EQ(params_owner_.define_param(type, name, &param), kOfxStatOK) << type;
                sets_[set].push_back(&param->props());
            }
    }
    void TearDown() override { source().release_image(image_); }
    Clip& source() { return *h_.instance->clip(kOfxImageEffectSimpleSourceClipName); }

    GainInstance h_;
    ImageRecord* image_ = nullptr;
    std::unique_ptr<Overlay> overlay_;
    Effect params_owner_{h_.plugin(), false};
    std::map<std::string, std::vector<const PropertySet*>> sets_;
};

TEST_F(HostSets, EveryRequiredPropertyIsHeld)
{
    std::set<std::string> checked;
    for (const auto& row : vantelor::test::read_table("property-sets.tsv")) {
        const std::string& set = row.at(0);
        const std::string& property = row.at(1);
        if (kNotOffered.count(set))
            continue;
        const auto it = sets_.find(set);
        ASSERT_NE(it, sets_.end()) << "no host object stands for the set " << set;
        checked.insert(set);
        if (row.at(2) == "yes" || kNotApplicable.count({set, property}))
            continue;
        for (const PropertySet* props : it->second)
            EXPECT_TRUE(props->has(property)) << set << " lacks " << property;
    }
    EXPECT_EQ(checked.size(), sets_.size());
}

// Every property of every set has the type the standard gives it.
TEST_F(HostSets, EveryPropertyHasTheStandardsType)
{
    const auto types = vantelor::test::property_types();
    std::size_t compared = 0;
    for (const auto& row : vantelor::test::read_table("property-sets.tsv")) {
        const std::string& set = row.at(0);
        const std::string& property = row.at(1);
        const auto type = types.find(property);
        ASSERT_NE(type, types.end()) << property << " has no type in property-types.tsv";
        const std::string expected = type->second == "value" ? kValueTypes.at(set) : type->second;
        if (kNotOffered.count(set))
            continue;
        for (const PropertySet* props : sets_.at(set))
            if (props->has(property)) {
                EXPECT_EQ(props->type_name(property), expected) << set << " " << property;
                ++compared;
            }
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace vantelor::ofxhost
