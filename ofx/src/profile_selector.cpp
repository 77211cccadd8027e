/*
 * Carries a record's number, held as a double, into an OFX parameter of whatever type it has, as
 * its default or its value. dynamic_cast picks the type: doubles take the number unchanged,
 * integers lose the fraction, booleans become true for anything but zero, and choices are held
 * within their options. A parameter of another type is left untouched by both setters.
 */
#include "vantelor/ofx/profile_selector.h"

#include "vantelor/ofx/param_definitions.h"

#include <algorithm>
#include <cmath>

namespace vantelor::ofx {

namespace {

// A record's number as one of the choice's options, by the one clamping rule of choice indices.
int choice_option(const OFX::ChoiceParam& param, double value)
{
    // With four options, 2.9 selects index 2, and NaN counts as 0 through truncated. The count is
    // at least 1, as in choice_index.
    return option_index(truncated(value), static_cast<std::size_t>(std::max(param.getNOptions(), 1)));
}

}  // namespace

void set_default_from(OFX::ValueParam& param, double value)
{
    if (auto* d = dynamic_cast<OFX::DoubleParam*>(&param))
        d->setDefault(value);
    else if (auto* i = dynamic_cast<OFX::IntParam*>(&param))
        i->setDefault(truncated(value));
    else if (auto* b = dynamic_cast<OFX::BooleanParam*>(&param))
        b->setDefault(value != 0);
    else if (auto* c = dynamic_cast<OFX::ChoiceParam*>(&param))
        c->setDefault(choice_option(*c, value));
}

void set_value_from(OFX::ValueParam& param, double value)
{
    if (auto* d = dynamic_cast<OFX::DoubleParam*>(&param))
        d->setValue(value);
    else if (auto* i = dynamic_cast<OFX::IntParam*>(&param))
        i->setValue(truncated(value));
    else if (auto* b = dynamic_cast<OFX::BooleanParam*>(&param))
        b->setValue(value != 0);
    else if (auto* c = dynamic_cast<OFX::ChoiceParam*>(&param))
        c->setValue(choice_option(*c, value));
}

// Doubles are compared exactly, so even a tiny edit counts as a change.
bool holds_default(const OFX::ValueParam& param)
{
    if (auto* d = dynamic_cast<const OFX::DoubleParam*>(&param))
        return d->getValue() == d->getDefault();
    if (auto* i = dynamic_cast<const OFX::IntParam*>(&param))
        return i->getValue() == i->getDefault();
    if (auto* b = dynamic_cast<const OFX::BooleanParam*>(&param))
        return b->getValue() == b->getDefault();
    if (auto* c = dynamic_cast<const OFX::ChoiceParam*>(&param))
        return c->getValue() == c->getDefault();
    // A type that the setters above ignore counts as still holding its default.
    return true;
}

}  // namespace vantelor::ofx
