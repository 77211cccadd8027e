/*
 * Implements effect parameters: a typed value, an optional curve of keys over time, and the
 * properties that describe them. A descriptor is built from a type name, which the table turns
 * into a value kind and a dimension; an instance is then built from the descriptor and starts with
 * its default. Setters check a value's shape before they lock, then change value_ and keys_ under
 * mutex_. Reads at a time use the curve once there are keys, and value_ otherwise. The methods
 * ending in _va carry values between C variable arguments and these typed calls.
 */
#include "vantelor/ofxhost/param.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <functional>

#include "ofxImageEffect.h"
#include "registry.h"
#include "vantelor/ofxhost/effect.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {

namespace {

// What the rest of the code needs to know of a type: which alternative of ParamValue holds its
// value and how many numbers that has. Groups, pages and push buttons hold no value, so their
// dimension is 0.
struct TypeInfo {
    const char* type;
    ValueKind kind;
    int dimension;
};

constexpr TypeInfo kTypes[] = {
    {kOfxParamTypeInteger, ValueKind::integer, 1},   {kOfxParamTypeBoolean, ValueKind::integer, 1},
    {kOfxParamTypeChoice, ValueKind::integer, 1},    {kOfxParamTypeInteger2D, ValueKind::integer, 2},
    {kOfxParamTypeInteger3D, ValueKind::integer, 3}, {kOfxParamTypeDouble, ValueKind::real, 1},
    {kOfxParamTypeDouble2D, ValueKind::real, 2},     {kOfxParamTypeDouble3D, ValueKind::real, 3},
    {kOfxParamTypeRGB, ValueKind::real, 3},          {kOfxParamTypeRGBA, ValueKind::real, 4},
    {kOfxParamTypeString, ValueKind::text, 1},       {kOfxParamTypeStrChoice, ValueKind::text, 1},
    {kOfxParamTypeCustom, ValueKind::text, 1},       {kOfxParamTypeGroup, ValueKind::none, 0},
    {kOfxParamTypePage, ValueKind::none, 0},         {kOfxParamTypePushButton, ValueKind::none, 0},
};

const TypeInfo* type_info(const std::string& type)
{
    for (const auto& info : kTypes)
        if (type == info.type)
            return &info;
    // Null marks an unknown type; the descriptor constructor turns it into an error.
    return nullptr;
}

bool is(const std::string& type, const char* name)
{
    return type == name;
}

// The standard's default properties of a parameter descriptor of a type.
void add_default_props(PropertySet& props, const std::string& name, const TypeInfo& info)
{
    using S = std::vector<std::string>;
    using I = std::vector<int>;
    using D = std::vector<double>;
    const std::string type = info.type;
    props.add(kOfxPropType, S{kOfxTypeParameter});
    props.add(kOfxPropName, S{name});
    props.add(kOfxPropLabel, S{name});
    props.add(kOfxPropShortLabel, S{name});
    props.add(kOfxPropLongLabel, S{name});
    props.add(kOfxPropIcon, S{"", ""});
    props.add(kOfxParamPropType, S{type});
    props.add(kOfxParamPropSecret, I{0});
    props.add(kOfxParamPropHint, S{""});
    props.add(kOfxParamPropScriptName, S{name});
    props.add(kOfxParamPropParent, S{""});
    props.add(kOfxParamPropEnabled, I{1});
    props.add(kOfxParamPropDataPtr, std::vector<void*>{nullptr});
    props.add(kOfxParamPropInteractV1, std::vector<void*>{nullptr});
    if (!is(type, kOfxParamTypeGroup) && !is(type, kOfxParamTypePage)) {
        props.add(kOfxParamPropInteractSize, D{0.0, 0.0});
        props.add(kOfxParamPropInteractSizeAspect, D{1.0});
        props.add(kOfxParamPropInteractMinimumSize, D{10.0, 10.0});
        props.add(kOfxParamPropInteractPreferedSize, I{10, 10});
    }
    props.add(kOfxParamPropHasHostOverlayHandle, I{0});
    props.add(kOfxParamPropUseHostOverlayHandle, I{0});
    if (is(type, kOfxParamTypeCustom))
        props.add(kOfxParamPropCustomInterpCallbackV1, std::vector<void*>{nullptr});
    if (is(type, kOfxParamTypeGroup))
        props.add(kOfxParamPropGroupOpen, I{1});
    if (is(type, kOfxParamTypePage))
        props.add(kOfxParamPropPageChild, S{}, true);
    // Types without a value stop here and so have no default or animation properties. Code that
    // touches those must look at the kind first, as read_default and delete_all_keys do.
    if (info.kind == ValueKind::none)
        return;

    props.add(kOfxParamPropAnimates, I{1});
    props.add(kOfxParamPropIsAnimating, I{0});
    props.add(kOfxParamPropIsAutoKeying, I{0});
    props.add(kOfxParamPropPersistant, I{1});
    props.add(kOfxParamPropEvaluateOnChange, I{1});
    props.add(kOfxParamPropPluginMayWrite, I{0});
    props.add(kOfxParamPropCanUndo, I{1});
    props.add(kOfxParamPropCacheInvalidation, S{kOfxParamInvalidateValueChange});
    const int n = info.dimension;
    if (info.kind == ValueKind::integer) {
        // The parentheses matter: I(n, 0) is n zeros, while I{n, 0} would be a list of the two
        // numbers n and 0.
        props.add(kOfxParamPropDefault, I(n, 0));
        // Booleans and choices are integers of one dimension too, but they get no range.
        if (is(type, kOfxParamTypeInteger) || n > 1) {
            props.add(kOfxParamPropMin, I(n, INT_MIN));
            props.add(kOfxParamPropMax, I(n, INT_MAX));
            props.add(kOfxParamPropDisplayMin, I(n, INT_MIN));
            props.add(kOfxParamPropDisplayMax, I(n, INT_MAX));
        }
    } else if (info.kind == ValueKind::real) {
        const bool colour = is(type, kOfxParamTypeRGB) || is(type, kOfxParamTypeRGBA);
        props.add(kOfxParamPropDefault, D(n, 0.0));
        // The lower limit is -DBL_MAX, since DBL_MIN is the smallest positive normal number and
        // not the most negative one.
        props.add(kOfxParamPropMin, D(n, colour ? 0.0 : -DBL_MAX));
        props.add(kOfxParamPropMax, D(n, colour ? 1.0 : DBL_MAX));
        props.add(kOfxParamPropDisplayMin, D(n, colour ? 0.0 : -DBL_MAX));
        props.add(kOfxParamPropDisplayMax, D(n, colour ? 1.0 : DBL_MAX));
        if (!colour) {
            props.add(kOfxParamPropIncrement, D{1.0});
            props.add(kOfxParamPropDigits, I{2});
            props.add(kOfxParamPropDoubleType, S{kOfxParamDoubleTypePlain});
            props.add(kOfxParamPropDefaultCoordinateSystem, S{kOfxParamCoordinatesCanonical});
            props.add(kOfxParamPropShowTimeMarker, I{0});
        }
    } else {
        props.add(kOfxParamPropDefault, S{""});
    }
    if (n > 1) {
        static const char* const kLabels[2][4] = {{"x", "y", "z", ""}, {"r", "g", "b", "a"}};
        const bool colour = is(type, kOfxParamTypeRGB) || is(type, kOfxParamTypeRGBA);
        S labels;
        for (int i = 0; i < n; ++i)
            labels.push_back(kLabels[colour][i]);
        props.add(kOfxParamPropDimensionLabel, labels);
    }
    if (is(type, kOfxParamTypeChoice) || is(type, kOfxParamTypeStrChoice)) {
        props.add(kOfxParamPropChoiceOption, S{}, true);
        props.add(kOfxParamPropChoiceOrder, I{}, true);
    }
    if (is(type, kOfxParamTypeStrChoice))
        props.add(kOfxParamPropChoiceEnum, S{}, true);
    if (is(type, kOfxParamTypeString)) {
        props.add(kOfxParamPropStringMode, S{kOfxParamStringIsSingleLine});
        props.add(kOfxParamPropStringFilePathExists, I{1});
    }
}

// Linear between keys for doubles, the last key at or before the time (else the first) for the others.
ParamValue interpolate(const std::map<double, ParamValue>& keys, double time)
{
    // There must be at least one key, or std::prev below would step back from the start of an
    // empty map. value_at_locked checks this before it calls.
    auto after = keys.lower_bound(time);
    // Past the last key the curve holds the last value.
    if (after == keys.end())
        return std::prev(after)->second;
    // An exact hit returns the key's own value without arithmetic. Before the first key there is
    // nothing to blend with, so the first value holds.
    if (after->first == time || after == keys.begin())
        return after->second;
    auto before = std::prev(after);
    const auto* a = std::get_if<std::vector<double>>(&before->second);
    const auto* b = std::get_if<std::vector<double>>(&after->second);
    if (!a || !b)
        return before->second;
    // Keys in a map are distinct, so the divisor isn't 0. With 10 at time 0 and 20 at time 10,
    // time 2.5 gives t = 0.25 and a result of 12.5.
    const double t = (time - before->first) / (after->first - before->first);
    std::vector<double> result(a->size());
    for (std::size_t i = 0; i < a->size(); ++i)
        result[i] = (*a)[i] + t * ((*b)[i] - (*a)[i]);
    return result;
}

ParamValue read_default(const PropertySet& props, ValueKind kind, int dimension)
{
    // For a kind without a value this is returned as it was constructed, in the first alternative
    // of ParamValue.
    ParamValue value;
    if (kind == ValueKind::integer) {
        std::vector<int> v(dimension);
        for (int i = 0; i < dimension; ++i)
            v[i] = props.get_int(kOfxParamPropDefault, i);
        value = v;
    } else if (kind == ValueKind::real) {
        std::vector<double> v(dimension);
        for (int i = 0; i < dimension; ++i)
            v[i] = props.get_double(kOfxParamPropDefault, i);
        value = v;
    } else if (kind == ValueKind::text) {
        value = props.get_string(kOfxParamPropDefault);
    }
    return value;
}

}  // namespace

Param::Param(const std::string& name, const std::string& type, Effect& owner) : name_(name), type_(type), owner_(owner)
{
    const TypeInfo* info = type_info(type);
    // Thrown before the registration below, so a failed descriptor leaves no entry behind.
    if (!info)
        throw HostError("unknown parameter type " + type, kOfxStatErrUnknown);
    kind_ = info->kind;
    dimension_ = info->dimension;
    add_default_props(props_, name, *info);
    Registry<Param>::add(this);
}

Param::Param(const Param& descriptor, Effect& owner)
    : name_(descriptor.name_),
      type_(descriptor.type_),
      kind_(descriptor.kind_),
      dimension_(descriptor.dimension_),
      owner_(owner),
      props_(descriptor.props_)
{
    // The properties come from the descriptor, so the type must be changed to tell an instance
    // from it.
    props_.put(kOfxPropType, std::vector<std::string>{kOfxTypeParameterInstance});
    // The default is read once, here: changing the property on the instance later doesn't change
    // its value.
    value_ = read_default(props_, kind_, dimension_);
    Registry<Param>::add(this);
}

Param::~Param()
{
    Registry<Param>::remove(this);
}

Param* Param::from(OfxParamHandle handle)
{
    return Registry<Param>::find(handle);
}

// Returns the stored value and ignores the keys; value_at is the call that follows the curve.
ParamValue Param::value() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

ParamValue Param::value_at(double time) const
{
    std::lock_guard lock(mutex_);
    return value_at_locked(time);
}

// Expects the caller to hold mutex_ already and so doesn't lock it itself.
ParamValue Param::value_at_locked(double time) const
{
    return keys_.empty() ? value_ : interpolate(keys_, time);
}

OfxStatus Param::check(const ParamValue& value) const
{
    // The kind is compared with the variant's index, so the order of ValueKind must match the
    // order of alternatives in ParamValue. The two tests below then compare the number of elements
    // with the dimension.
    if (value.index() != static_cast<std::size_t>(kind_))
        return kOfxStatErrValue;
    if (const auto* v = std::get_if<std::vector<int>>(&value); v && int(v->size()) != dimension_)
        return kOfxStatErrValue;
    if (const auto* v = std::get_if<std::vector<double>>(&value); v && int(v->size()) != dimension_)
        return kOfxStatErrValue;
    return kOfxStatOK;
}

// Sets the value and, if the parameter is animated, also a key at the given time, since the curve
// would otherwise hide the change. A rejected value leaves both the parameter and *changed
// untouched.
OfxStatus Param::set_value(const ParamValue& value, double time, bool* changed)
{
    if (OfxStatus status = check(value); status != kOfxStatOK)
        return status;
    std::lock_guard lock(mutex_);
    const ParamValue before = value_at_locked(time);
    value_ = value;
    if (!keys_.empty())
        keys_[time] = value;
    // Compares with what the curve gave at this time, not with the old value_. With keys 0 at time
    // 0 and 10 at time 10, setting 5 at time 5 adds a key but reports no change.
    if (changed)
        *changed = before != value;
    return kOfxStatOK;
}

// Sets a key and leaves value_ alone. The first key makes the parameter animated, and alone it
// gives its value at every time.
OfxStatus Param::set_value_at(double time, const ParamValue& value, bool* changed)
{
    if (OfxStatus status = check(value); status != kOfxStatOK)
        return status;
    if (props_.get_int(kOfxParamPropAnimates) == 0)
        return kOfxStatErrUnsupported;
    std::lock_guard lock(mutex_);
    const ParamValue before = value_at_locked(time);
    keys_[time] = value;
    props_.put(kOfxParamPropIsAnimating, std::vector<int>{1});
    if (changed)
        *changed = before != value;
    return kOfxStatOK;
}

// The times come out in ascending order, as the map keeps them; integral_va builds on that.
std::vector<double> Param::key_times() const
{
    std::lock_guard lock(mutex_);
    std::vector<double> times;
    for (const auto& [time, value] : keys_)
        times.push_back(time);
    return times;
}

OfxStatus Param::delete_key(double time)
{
    std::lock_guard lock(mutex_);
    // The time must match a key exactly; there is no tolerance for rounding.
    auto it = keys_.find(time);
    if (it == keys_.end())
        return kOfxStatErrBadIndex;
    if (keys_.size() == 1)
        value_ = it->second;  // the last key's value stays as the value
    keys_.erase(it);
    if (keys_.empty())
        props_.put(kOfxParamPropIsAnimating, std::vector<int>{0});
    return kOfxStatOK;
}

void Param::delete_all_keys()
{
    std::lock_guard lock(mutex_);
    keys_.clear();
    // Kinds without a value never got this property, so there is nothing to reset. value_ stays as
    // it is and is what value_at returns from now on.
    if (kind_ != ValueKind::none)
        props_.put(kOfxParamPropIsAnimating, std::vector<int>{0});
}

OfxStatus Param::copy_from(const Param& other, double offset, const OfxRangeD* range)
{
    // Needed before the lock below, which would otherwise be given the same mutex twice.
    if (&other == this)
        return kOfxStatOK;
    if (other.type_ != type_)
        return kOfxStatErrValue;
    // Takes both mutexes without deadlock, even if another thread copies in the opposite direction
    // at the same time.
    std::scoped_lock lock(mutex_, other.mutex_);
    value_ = other.value_;
    keys_.clear();
    for (const auto& [time, value] : other.keys_)
        if (!range || (time >= range->min && time <= range->max))
            keys_[time + offset] = value;
    return kOfxStatOK;
}

OfxStatus Param::get_va(double time, va_list args) const
{
    std::lock_guard lock(mutex_);
    if (kind_ == ValueKind::text) {
        // A copy of this thread's own: it stays valid while another thread sets the parameter, until this
        // thread reads the parameter again, as the standard promises.
        thread_local std::map<const Param*, std::string> texts;
        const std::string* text = &std::get<std::string>(value_);
        if (!keys_.empty()) {
            // The first key after the time, so the one before it is at or before the time. If
            // there is none before, the first key is used, the same rule interpolate follows.
            auto key = keys_.upper_bound(time);
            if (key != keys_.begin())
                key = std::prev(key);
            text = &std::get<std::string>(key->second);
        }
        // A map doesn't move its entries when others are added, so reading another parameter
        // leaves this text's address valid.
        std::string& copy = texts[this];
        copy = *text;
        *va_arg(args, char**) = copy.data();
        return kOfxStatOK;
    }
    const ParamValue value = value_at_locked(time);
    if (const auto* v = std::get_if<std::vector<int>>(&value)) {
        // The caller passes one pointer for each dimension, and they are filled in order.
        for (int x : *v)
            *va_arg(args, int*) = x;
        return kOfxStatOK;
    }
    if (const auto* v = std::get_if<std::vector<double>>(&value)) {
        for (double x : *v)
            *va_arg(args, double*) = x;
        return kOfxStatOK;
    }
    return kOfxStatErrUnsupported;
}

OfxStatus Param::set_va(double time, bool keyed, va_list args, bool* changed)
{
    // Reads one argument for each dimension, or a single text pointer, where null counts as an
    // empty text.
    ParamValue value;
    if (kind_ == ValueKind::integer) {
        std::vector<int> v(dimension_);
        for (int& x : v)
            x = va_arg(args, int);
        value = v;
    } else if (kind_ == ValueKind::real) {
        std::vector<double> v(dimension_);
        for (double& x : v)
            x = va_arg(args, double);
        value = v;
    } else if (kind_ == ValueKind::text) {
        const char* text = va_arg(args, const char*);
        value = std::string(text ? text : "");
    } else {
        return kOfxStatErrUnsupported;
    }
    return keyed ? set_value_at(time, value, changed) : set_value(value, time, changed);
}

// A central difference over 2 * h. On a straight piece it gives the slope, at a key between two
// pieces the mean of both slopes, and without keys 0. mutex_ isn't held here because value_at
// locks it for each sample.
OfxStatus Param::derivative_va(double time, va_list args) const
{
    if (kind_ != ValueKind::real)
        return kOfxStatErrUnsupported;
    constexpr double h = 1e-3;
    const auto a = std::get<std::vector<double>>(value_at(time - h));
    const auto b = std::get<std::vector<double>>(value_at(time + h));
    for (int i = 0; i < dimension_; ++i)
        *va_arg(args, double*) = (b[i] - a[i]) / (2 * h);
    return kOfxStatOK;
}

// Exact for the piecewise-linear curve: trapezoids between the ends and every key in between.
OfxStatus Param::integral_va(double time1, double time2, va_list args) const
{
    if (kind_ != ValueKind::real)
        return kOfxStatErrUnsupported;
    std::vector<double> times{time1};
    for (double t : key_times())
        if (t > std::min(time1, time2) && t < std::max(time1, time2))
            times.push_back(t);
    times.push_back(time2);
    if (time2 < time1)
        std::sort(times.begin() + 1, times.end() - 1, std::greater<>());
    std::vector<double> sum(dimension_, 0.0);
    for (std::size_t k = 1; k < times.size(); ++k) {
        const auto a = std::get<std::vector<double>>(value_at(times[k - 1]));
        const auto b = std::get<std::vector<double>>(value_at(times[k]));
        for (int i = 0; i < dimension_; ++i)
            sum[i] += (times[k] - times[k - 1]) * (a[i] + b[i]) / 2;
    }
    for (double x : sum)
        *va_arg(args, double*) = x;
    return kOfxStatOK;
}

}  // namespace vantelor::ofxhost
