/*
 * Wraps host parameters in typed C++ objects of two families: descriptors, which set properties
 * while a parameter is being defined, and instances, which also read and write its values.
 * Properties go through a PropertySet, while values and keyframes go through the parameter suite,
 * with check handling the returned statuses. String choices are the intricate part. Where the host
 * made the parameter a plain choice, its value is just an index, so the ids are kept in a shared
 * static table that descriptors fill and instances search by parameter name and labels.
 */
#include "ofxsParam.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace OFX {

namespace {

// The switch has no default label, so a compiler can warn when an enumerator is added without a
// case. The return after it covers values outside the enum, which are treated as plain.
const char* doubleTypeString(DoubleTypeEnum type)
{
    switch (type) {
    case eDoubleTypePlain: return kOfxParamDoubleTypePlain;
    case eDoubleTypeAngle: return kOfxParamDoubleTypeAngle;
    case eDoubleTypeScale: return kOfxParamDoubleTypeScale;
    case eDoubleTypeTime: return kOfxParamDoubleTypeTime;
    case eDoubleTypeAbsoluteTime: return kOfxParamDoubleTypeAbsoluteTime;
    case eDoubleTypeX: return kOfxParamDoubleTypeX;
    case eDoubleTypeXAbsolute: return kOfxParamDoubleTypeXAbsolute;
    case eDoubleTypeY: return kOfxParamDoubleTypeY;
    case eDoubleTypeYAbsolute: return kOfxParamDoubleTypeYAbsolute;
    case eDoubleTypeXY: return kOfxParamDoubleTypeXY;
    case eDoubleTypeXYAbsolute: return kOfxParamDoubleTypeXYAbsolute;
    }
    return kOfxParamDoubleTypePlain;
}

// Any value other than normalised gives canonical.
const char* coordinateString(CoordinateSystemEnum system)
{
    return system == eCoordinatesNormalised ? kOfxParamCoordinatesNormalised : kOfxParamCoordinatesCanonical;
}

// Follows the scheme of doubleTypeString, with single line as the fallback.
const char* stringTypeString(StringTypeEnum type)
{
    switch (type) {
    case eStringTypeSingleLine: return kOfxParamStringIsSingleLine;
    case eStringTypeMultiLine: return kOfxParamStringIsMultiLine;
    case eStringTypeFilePath: return kOfxParamStringIsFilePath;
    case eStringTypeDirectoryPath: return kOfxParamStringIsDirectoryPath;
    case eStringTypeLabel: return kOfxParamStringIsLabel;
    }
    return kOfxParamStringIsSingleLine;
}

void setLabelsOn(PropertySet& props, const std::string& label, const std::string& shortLabel,
                 const std::string& longLabel)
{
    props.propSetString(kOfxPropLabel, label);
    props.propSetString(kOfxPropShortLabel, shortLabel);
    props.propSetString(kOfxPropLongLabel, longLabel);
}

// Index 0 holds x and index 1 holds y, the order in which Double2DParam::getDefault reads them
// back.
void setPair(PropertySet& props, const char* name, double x, double y)
{
    props.propSetDouble(name, x, 0);
    props.propSetDouble(name, y, 1);
}

// Writes at the index equal to the current count, which is one past the last entry: with two
// options present the new one goes to index 2, and an empty property starts at 0.
void appendString(PropertySet& props, const char* name, const std::string& value)
{
    props.propSetString(name, value, props.propGetDimension(name));
}

// Every suite call for values and keys in the classes below goes through here, so a failing status
// leaves the method by exception before its result is used.
void check(OfxStatus status)
{
    throwSuiteStatusException(status);
}

// Asks the property set for the type the host really gave the parameter, since a string choice can
// be backed by a plain choice. One side is a std::string, so the comparison is of text and not of
// addresses.
bool isPlain(const PropertySet& props)
{
    return props.propGetString(kOfxParamPropType) == kOfxParamTypeChoice;
}

// The option ids of string choices declared as plain choices, by parameter name and option labels: an
// instance finds the ids its descriptor appended in the same binary.
struct ChoiceIds {
    // Guards ids against concurrent calls of put and get.
    std::mutex mutex;
    // Each vector is in option order, so its element i is the id of the option with index i.
    std::map<std::string, std::vector<std::string>> ids;

    // Joins the parameter name and its labels with newlines: a parameter size with labels Small
    // and Large gives "size", "Small" and "Large" on three lines. The key changes whenever an
    // option is added, so callers must look ids up before they change the labels and store them
    // afterwards.
    static std::string key(const std::string& name, const PropertySet& props)
    {
        std::string key = name;
        for (int i = 0, n = props.propGetDimension(kOfxParamPropChoiceOption); i < n; ++i)
            key += '\n' + props.propGetString(kOfxParamPropChoiceOption, i);
        return key;
    }
    // The labels must already be in props, as the key is built from them. An entry with the same
    // key is replaced.
    void put(const std::string& name, const PropertySet& props, const std::vector<std::string>& enums)
    {
        std::lock_guard lock(mutex);
        ids[key(name, props)] = enums;
    }
    // Returns a copy, so the caller's vector stays valid after the lock is released and other
    // threads change the map. A missing entry gives an empty vector, which StrChoiceParam::enums
    // then fills with labels.
    std::vector<std::string> get(const std::string& name, const PropertySet& props)
    {
        std::lock_guard lock(mutex);
        auto it = ids.find(key(name, props));
        return it == ids.end() ? std::vector<std::string>() : it->second;
    }
};

// A function-local static is built on first use, and only once even when threads race to it, so
// the table does not depend on the initialisation order of globals.
ChoiceIds& choiceIds()
{
    static ChoiceIds ids;
    return ids;
}

}  // namespace

const char* mapParamTypeEnumToString(ParamTypeEnum type)
{
    switch (type) {
    case eStringParam: return kOfxParamTypeString;
    case eIntParam: return kOfxParamTypeInteger;
    case eDoubleParam: return kOfxParamTypeDouble;
    case eBooleanParam: return kOfxParamTypeBoolean;
    case eChoiceParam: return kOfxParamTypeChoice;
    case eStrChoiceParam: return kOfxParamTypeStrChoice;
    case eDouble2DParam: return kOfxParamTypeDouble2D;
    case eGroupParam: return kOfxParamTypeGroup;
    case ePageParam: return kOfxParamTypePage;
    case ePushButtonParam: return kOfxParamTypePushButton;
    // Leaves the switch to share the final return with values outside the enum.
    case eDummyParam: break;
    }
    return "";
}

// ---------------------------------------------------------------------------------------------------
// Descriptors

ParamDescriptor::ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props)
    : name_(name),
      type_(type),
      props_(props)
{}

void ParamDescriptor::setLabel(const std::string& label)
{
    props_.propSetString(kOfxPropLabel, label);
}

void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel)
{
    setLabelsOn(props_, label, shortLabel, longLabel);
}

void ParamDescriptor::setHint(const std::string& hint)
{
    props_.propSetString(kOfxParamPropHint, hint);
}
void ParamDescriptor::setScriptName(const std::string& name)
{
    props_.propSetString(kOfxParamPropScriptName, name);
}
// Flags are stored as int properties, so true becomes 1 and false becomes 0, here and in the other
// setters that take a bool.
void ParamDescriptor::setIsSecret(bool secret)
{
    props_.propSetInt(kOfxParamPropSecret, secret);
}
void ParamDescriptor::setEnabled(bool enabled)
{
    props_.propSetInt(kOfxParamPropEnabled, enabled);
}
// The link is made by name: the group's name is written as a string and no reference to the group
// object is kept.
void ParamDescriptor::setParent(const GroupParamDescriptor& group)
{
    props_.propSetString(kOfxParamPropParent, group.getName());
}
// The last argument asks the lookup not to throw on failure, so the question can be put to a host
// that does not know the property.
bool ParamDescriptor::getHostHasNativeOverlayHandle() const
{
    return props_.propGetInt(kOfxParamPropHasHostOverlayHandle, 0, false) != 0;
}
void ParamDescriptor::setUseHostNativeOverlayHandle(bool use)
{
    props_.propSetInt(kOfxParamPropUseHostOverlayHandle, use);
}

void ValueParamDescriptor::setAnimates(bool animates)
{
    props_.propSetInt(kOfxParamPropAnimates, animates);
}
void ValueParamDescriptor::setIsPersistant(bool persistant)
{
    props_.propSetInt(kOfxParamPropPersistant, persistant);
}
void ValueParamDescriptor::setEvaluateOnChange(bool evaluate)
{
    props_.propSetInt(kOfxParamPropEvaluateOnChange, evaluate);
}
void ValueParamDescriptor::setCanUndo(bool canUndo)
{
    props_.propSetInt(kOfxParamPropCanUndo, canUndo);
}

void DoubleParamDescriptor::setDefault(double value)
{
    props_.propSetDouble(kOfxParamPropDefault, value);
}
void DoubleParamDescriptor::setRange(double min, double max)
{
    props_.propSetDouble(kOfxParamPropMin, min);
    props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max)
{
    props_.propSetDouble(kOfxParamPropDisplayMin, min);
    props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParamDescriptor::setIncrement(double increment)
{
    props_.propSetDouble(kOfxParamPropIncrement, increment);
}
void DoubleParamDescriptor::setDigits(int digits)
{
    props_.propSetInt(kOfxParamPropDigits, digits);
}
void DoubleParamDescriptor::setDoubleType(DoubleTypeEnum type)
{
    props_.propSetString(kOfxParamPropDoubleType, doubleTypeString(type));
}
void DoubleParamDescriptor::setDefaultCoordinateSystem(CoordinateSystemEnum system)
{
    props_.propSetString(kOfxParamPropDefaultCoordinateSystem, coordinateString(system));
}

void Double2DParamDescriptor::setDefault(double x, double y)
{
    setPair(props_, kOfxParamPropDefault, x, y);
}
// Arguments come as both minimums and then both maximums: (0, 1, 10, 20) stores a minimum of (0,
// 1) and a maximum of (10, 20).
void Double2DParamDescriptor::setRange(double minX, double minY, double maxX, double maxY)
{
    setPair(props_, kOfxParamPropMin, minX, minY);
    setPair(props_, kOfxParamPropMax, maxX, maxY);
}
void Double2DParamDescriptor::setDisplayRange(double minX, double minY, double maxX, double maxY)
{
    setPair(props_, kOfxParamPropDisplayMin, minX, minY);
    setPair(props_, kOfxParamPropDisplayMax, maxX, maxY);
}
// Writes a single step value, not a pair as the ranges do.
void Double2DParamDescriptor::setIncrement(double increment)
{
    props_.propSetDouble(kOfxParamPropIncrement, increment);
}
void Double2DParamDescriptor::setDoubleType(DoubleTypeEnum type)
{
    props_.propSetString(kOfxParamPropDoubleType, doubleTypeString(type));
}
void Double2DParamDescriptor::setDefaultCoordinateSystem(CoordinateSystemEnum system)
{
    props_.propSetString(kOfxParamPropDefaultCoordinateSystem, coordinateString(system));
}

void IntParamDescriptor::setDefault(int value)
{
    props_.propSetInt(kOfxParamPropDefault, value);
}
void IntParamDescriptor::setRange(int min, int max)
{
    props_.propSetInt(kOfxParamPropMin, min);
    props_.propSetInt(kOfxParamPropMax, max);
}
void IntParamDescriptor::setDisplayRange(int min, int max)
{
    props_.propSetInt(kOfxParamPropDisplayMin, min);
    props_.propSetInt(kOfxParamPropDisplayMax, max);
}

void BooleanParamDescriptor::setDefault(bool value)
{
    props_.propSetInt(kOfxParamPropDefault, value);
}

void ChoiceParamDescriptor::setDefault(int index)
{
    props_.propSetInt(kOfxParamPropDefault, index);
}
void ChoiceParamDescriptor::appendOption(const std::string& label)
{
    appendString(props_, kOfxParamPropChoiceOption, label);
}
int ChoiceParamDescriptor::getNOptions() const
{
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}
void ChoiceParamDescriptor::resetOptions()
{
    props_.propReset(kOfxParamPropChoiceOption);
}

// On a plain choice the property needs an index, which may not exist yet. The id is remembered in
// default_, so the call works both before and after the options are appended. Until a matching
// option exists the property is left alone and no error is raised.
void StrChoiceParamDescriptor::setDefault(const std::string& enumString)
{
    if (!isPlain(props_))
        return props_.propSetString(kOfxParamPropDefault, enumString);
    default_ = enumString;
    const auto it = std::find(enums_.begin(), enums_.end(), enumString);
    // The distance from the start is the option index: with ids a, b and c, a default of b stores
    // 1.
    if (it != enums_.end())
        props_.propSetInt(kOfxParamPropDefault, int(it - enums_.begin()));
}
// On a string choice the id and the label go to two parallel properties. On a plain choice only
// the label goes to the host, and the id is kept in enums_ and in the shared table, where
// instances find it.
void StrChoiceParamDescriptor::appendOption(const std::string& enumString, const std::string& label)
{
    if (!isPlain(props_))
        appendString(props_, kOfxParamPropChoiceEnum, enumString);
    appendString(props_, kOfxParamPropChoiceOption, label);
    if (!isPlain(props_))
        return;
    enums_.push_back(enumString);
    // Must follow the append of the label, because the key includes it. Each call adds an entry
    // for the list so far: after options A and B there is one for A alone and one for A with B.
    choiceIds().put(name_, props_, enums_);
    // Completes a setDefault that was made before this option existed. The new option is the last,
    // so the third one appended gives index 2.
    if (enumString == default_)
        props_.propSetInt(kOfxParamPropDefault, int(enums_.size()) - 1);
}
int StrChoiceParamDescriptor::getNOptions() const
{
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}
// The ids are cleared together with the labels so that their positions keep matching. The
// remembered default_ stays, so appending an option with that id again sets the default index
// anew.
void StrChoiceParamDescriptor::resetOptions()
{
    if (!isPlain(props_))
        props_.propReset(kOfxParamPropChoiceEnum);
    props_.propReset(kOfxParamPropChoiceOption);
    enums_.clear();
}

void StringParamDescriptor::setDefault(const std::string& value)
{
    props_.propSetString(kOfxParamPropDefault, value);
}
void StringParamDescriptor::setStringType(StringTypeEnum type)
{
    props_.propSetString(kOfxParamPropStringMode, stringTypeString(type));
}

void GroupParamDescriptor::setOpen(bool open)
{
    props_.propSetInt(kOfxParamPropGroupOpen, open);
}

// Adds the parameter by name after the existing children, so the order of calls is the order on
// the page.
void PageParamDescriptor::addChild(const ParamDescriptor& param)
{
    appendString(props_, kOfxParamPropPageChild, param.getName());
}

// ---------------------------------------------------------------------------------------------------
// Instances

Param::Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle, OfxPropertySetHandle props)
    : name_(name),
      type_(type),
      handle_(handle),
      props_(props)
{}

std::string Param::getLabel() const
{
    return props_.propGetString(kOfxPropLabel);
}
void Param::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel)
{
    setLabelsOn(props_, label, shortLabel, longLabel);
}
std::string Param::getHint() const
{
    return props_.propGetString(kOfxParamPropHint);
}
void Param::setHint(const std::string& hint)
{
    props_.propSetString(kOfxParamPropHint, hint);
}
bool Param::getIsSecret() const
{
    return props_.propGetInt(kOfxParamPropSecret) != 0;
}
void Param::setIsSecret(bool secret)
{
    props_.propSetInt(kOfxParamPropSecret, secret);
}
bool Param::getIsEnable() const
{
    return props_.propGetInt(kOfxParamPropEnabled) != 0;
}
void Param::setEnabled(bool enabled)
{
    props_.propSetInt(kOfxParamPropEnabled, enabled);
}
bool Param::getHostHasNativeOverlayHandle() const
{
    return props_.propGetInt(kOfxParamPropHasHostOverlayHandle, 0, false) != 0;
}

bool ValueParam::getIsAnimating() const
{
    return props_.propGetInt(kOfxParamPropIsAnimating, 0, false) != 0;
}

// The suite's return value is a status, so the count comes back through a pointer to a local
// variable.
unsigned int ValueParam::getNumKeys() const
{
    unsigned int count = 0;
    check(Private::gParamSuite->paramGetNumKeys(handle_, &count));
    return count;
}

// An index that the host rejects surfaces as an exception from check, not as a time of 0.
double ValueParam::getKeyTime(unsigned int nthKey) const
{
    double time = 0;
    check(Private::gParamSuite->paramGetKeyTime(handle_, nthKey, &time));
    return time;
}

void ValueParam::deleteKeyAtTime(double time)
{
    check(Private::gParamSuite->paramDeleteKey(handle_, time));
}
void ValueParam::deleteAllKeys()
{
    check(Private::gParamSuite->paramDeleteAllKeys(handle_));
}

// Value access goes through the variadic suite functions with the C types of each parameter kind:
// double for doubles, int for integers, booleans and choices, char* for strings and string choices.

void DoubleParam::setDefault(double value)
{
    props_.propSetDouble(kOfxParamPropDefault, value);
}
double DoubleParam::getDefault() const
{
    return props_.propGetDouble(kOfxParamPropDefault);
}
void DoubleParam::setRange(double min, double max)
{
    props_.propSetDouble(kOfxParamPropMin, min);
    props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::getRange(double& min, double& max) const
{
    min = props_.propGetDouble(kOfxParamPropMin);
    max = props_.propGetDouble(kOfxParamPropMax);
}
void DoubleParam::setDisplayRange(double min, double max)
{
    props_.propSetDouble(kOfxParamPropDisplayMin, min);
    props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
// Does the suite call for the returning overload too. The host writes through a variadic argument,
// so the compiler does not check the pointer type; it must point to a double.
void DoubleParam::getValue(double& value) const
{
    check(Private::gParamSuite->paramGetValue(handle_, &value));
}
// A failing status throws out of the inner call, so the initial 0 is not returned in place of a
// value.
double DoubleParam::getValue() const
{
    double value = 0;
    getValue(value);
    return value;
}
void DoubleParam::getValueAtTime(double time, double& value) const
{
    check(Private::gParamSuite->paramGetValueAtTime(handle_, time, &value));
}
double DoubleParam::getValueAtTime(double time) const
{
    double value = 0;
    getValueAtTime(time, value);
    return value;
}
// The argument must stay a double: a variadic call would pass an int as an int, and the host would
// read the wrong type.
void DoubleParam::setValue(double value)
{
    check(Private::gParamSuite->paramSetValue(handle_, value));
}
void DoubleParam::setValueAtTime(double time, double value)
{
    check(Private::gParamSuite->paramSetValueAtTime(handle_, time, value));
}

void Double2DParam::setDefault(double x, double y)
{
    setPair(props_, kOfxParamPropDefault, x, y);
}
void Double2DParam::getDefault(double& x, double& y) const
{
    x = props_.propGetDouble(kOfxParamPropDefault, 0);
    y = props_.propGetDouble(kOfxParamPropDefault, 1);
}
// Both addresses go into one call, x first, so the two components come from the same request.
void Double2DParam::getValue(double& x, double& y) const
{
    check(Private::gParamSuite->paramGetValue(handle_, &x, &y));
}
void Double2DParam::getValueAtTime(double time, double& x, double& y) const
{
    check(Private::gParamSuite->paramGetValueAtTime(handle_, time, &x, &y));
}
void Double2DParam::setValue(double x, double y)
{
    check(Private::gParamSuite->paramSetValue(handle_, x, y));
}
void Double2DParam::setValueAtTime(double time, double x, double y)
{
    check(Private::gParamSuite->paramSetValueAtTime(handle_, time, x, y));
}

void IntParam::setDefault(int value)
{
    props_.propSetInt(kOfxParamPropDefault, value);
}
int IntParam::getDefault() const
{
    return props_.propGetInt(kOfxParamPropDefault);
}
void IntParam::setRange(int min, int max)
{
    props_.propSetInt(kOfxParamPropMin, min);
    props_.propSetInt(kOfxParamPropMax, max);
}
void IntParam::setDisplayRange(int min, int max)
{
    props_.propSetInt(kOfxParamPropDisplayMin, min);
    props_.propSetInt(kOfxParamPropDisplayMax, max);
}
void IntParam::getValue(int& value) const
{
    check(Private::gParamSuite->paramGetValue(handle_, &value));
}
int IntParam::getValue() const
{
    int value = 0;
    getValue(value);
    return value;
}
void IntParam::getValueAtTime(double time, int& value) const
{
    check(Private::gParamSuite->paramGetValueAtTime(handle_, time, &value));
}
int IntParam::getValueAtTime(double time) const
{
    int value = 0;
    getValueAtTime(time, value);
    return value;
}
void IntParam::setValue(int value)
{
    check(Private::gParamSuite->paramSetValue(handle_, value));
}
void IntParam::setValueAtTime(double time, int value)
{
    check(Private::gParamSuite->paramSetValueAtTime(handle_, time, value));
}

void BooleanParam::setDefault(bool value)
{
    props_.propSetInt(kOfxParamPropDefault, value);
}
bool BooleanParam::getDefault() const
{
    return props_.propGetInt(kOfxParamPropDefault) != 0;
}
// Reads into an int because the host writes a whole int through the pointer, and a bool can be
// smaller than that. Any nonzero number counts as true.
void BooleanParam::getValue(bool& value) const
{
    int v = 0;
    check(Private::gParamSuite->paramGetValue(handle_, &v));
    value = v != 0;
}
bool BooleanParam::getValue() const
{
    bool value = false;
    getValue(value);
    return value;
}
// Goes through an int for the same reason as getValue.
void BooleanParam::getValueAtTime(double time, bool& value) const
{
    int v = 0;
    check(Private::gParamSuite->paramGetValueAtTime(handle_, time, &v));
    value = v != 0;
}
bool BooleanParam::getValueAtTime(double time) const
{
    bool value = false;
    getValueAtTime(time, value);
    return value;
}
void BooleanParam::setValue(bool value)
{
    check(Private::gParamSuite->paramSetValue(handle_, int(value)));
}
void BooleanParam::setValueAtTime(double time, bool value)
{
    check(Private::gParamSuite->paramSetValueAtTime(handle_, time, int(value)));
}

void ChoiceParam::setDefault(int index)
{
    props_.propSetInt(kOfxParamPropDefault, index);
}
int ChoiceParam::getDefault() const
{
    return props_.propGetInt(kOfxParamPropDefault);
}
// The index counts from 0 in the order the options were appended, the same numbering that
// getOption takes.
void ChoiceParam::getValue(int& index) const
{
    check(Private::gParamSuite->paramGetValue(handle_, &index));
}
int ChoiceParam::getValue() const
{
    int index = 0;
    getValue(index);
    return index;
}
void ChoiceParam::getValueAtTime(double time, int& index) const
{
    check(Private::gParamSuite->paramGetValueAtTime(handle_, time, &index));
}
void ChoiceParam::setValue(int index)
{
    check(Private::gParamSuite->paramSetValue(handle_, index));
}
int ChoiceParam::getNOptions() const
{
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}
void ChoiceParam::appendOption(const std::string& label)
{
    appendString(props_, kOfxParamPropChoiceOption, label);
}
void ChoiceParam::getOption(int index, std::string& label) const
{
    label = props_.propGetString(kOfxParamPropChoiceOption, index);
}
void ChoiceParam::resetOptions()
{
    props_.propReset(kOfxParamPropChoiceOption);
}

bool StrChoiceParam::isPlainChoice() const
{
    return isPlain(props_);
}

// The option ids: the host's on a string choice, the descriptor's on a plain choice (or the labels, for
// options the descriptor did not give ids).
std::vector<std::string> StrChoiceParam::enums() const
{
    const char* name = isPlainChoice() ? kOfxParamPropChoiceOption : kOfxParamPropChoiceEnum;
    std::vector<std::string> ids = isPlainChoice() ? choiceIds().get(name_, props_) : std::vector<std::string>();
    // Starts after the ids already found. A plain choice with three options and three stored ids
    // adds nothing; without an entry it starts at 0 and uses the three labels. A string choice
    // also starts at 0 and reads the host's ids.
    for (int i = int(ids.size()), n = props_.propGetDimension(name); i < n; ++i)
        ids.push_back(props_.propGetString(name, i));
    return ids;
}

// Serves the writing methods, where an unknown id must not turn into some index, so it throws
// kOfxStatErrValue. With duplicate ids the first one wins.
int StrChoiceParam::indexOf(const std::string& enumString) const
{
    const auto ids = enums();
    const auto it = std::find(ids.begin(), ids.end(), enumString);
    if (it == ids.end())
        throw Exception::Suite(kOfxStatErrValue);
    return int(it - ids.begin());
}

namespace {
// Serves the reading methods, where an index outside the list gives an empty string instead of an
// exception: with three ids, both -1 and 3 do. The sign is tested before the cast to size_t, which
// would turn -1 into a huge number.
std::string idAt(const std::vector<std::string>& ids, int index)
{
    return index >= 0 && index < int(ids.size()) ? ids[std::size_t(index)] : std::string();
}
}  // namespace

// On a plain choice an unknown id throws before the property is touched, so the options must be
// there first, unlike in the descriptor's setDefault. A string choice passes the text on without
// looking it up here.
void StrChoiceParam::setDefault(const std::string& enumString)
{
    if (isPlainChoice())
        props_.propSetInt(kOfxParamPropDefault, indexOf(enumString));
    else
        props_.propSetString(kOfxParamPropDefault, enumString);
}
std::string StrChoiceParam::getDefault() const
{
    if (isPlainChoice())
        return idAt(enums(), props_.propGetInt(kOfxParamPropDefault));
    return props_.propGetString(kOfxParamPropDefault);
}
void StrChoiceParam::getValue(std::string& enumString) const
{
    // The branch decides which type of variable the host writes into: an int for a plain choice, a
    // char* for a string choice. It must match the host's type, as the variadic call cannot check
    // it.
    if (isPlainChoice()) {
        int index = 0;
        check(Private::gParamSuite->paramGetValue(handle_, &index));
        enumString = idAt(enums(), index);
        return;
    }
    char* value = nullptr;
    check(Private::gParamSuite->paramGetValue(handle_, &value));
    // The pointer comes from the host and is not freed here. The text is copied at once, and null
    // gives an empty string.
    enumString = value ? value : "";
}
std::string StrChoiceParam::getValue() const
{
    std::string value;
    getValue(value);
    return value;
}
void StrChoiceParam::getValueAtTime(double time, std::string& enumString) const
{
    if (isPlainChoice()) {
        int index = 0;
        check(Private::gParamSuite->paramGetValueAtTime(handle_, time, &index));
        // The index belongs to the requested time, but the ids are looked up from the labels as
        // they are now.
        enumString = idAt(enums(), index);
        return;
    }
    char* value = nullptr;
    check(Private::gParamSuite->paramGetValueAtTime(handle_, time, &value));
    enumString = value ? value : "";
}
// On a plain choice indexOf runs before the suite call, so an unknown id throws and the value
// stays as it was. On a string choice c_str supplies the char* that the variadic call expects,
// which a std::string would not become by itself.
void StrChoiceParam::setValue(const std::string& enumString)
{
    if (isPlainChoice())
        check(Private::gParamSuite->paramSetValue(handle_, indexOf(enumString)));
    else
        check(Private::gParamSuite->paramSetValue(handle_, enumString.c_str()));
}
int StrChoiceParam::getNOptions() const
{
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}
void StrChoiceParam::appendOption(const std::string& enumString, const std::string& label)
{
    if (!isPlainChoice()) {
        appendString(props_, kOfxParamPropChoiceEnum, enumString);
        appendString(props_, kOfxParamPropChoiceOption, label);
        return;
    }
    // The ids must be read before the label is appended, since the longer list has another key and
    // a lookup could then fall back to labels. For example, ids a and b are read under labels A
    // and B, then C is added and a, b, c are stored under A, B, C.
    auto ids = enums();
    appendString(props_, kOfxParamPropChoiceOption, label);
    ids.push_back(enumString);
    choiceIds().put(name_, props_, ids);
}
void StrChoiceParam::getOption(int index, std::string& enumString, std::string& label) const
{
    label = props_.propGetString(kOfxParamPropChoiceOption, index);
    // The id has the same index as the label. On a plain choice it comes from enums, so an option
    // without a stored id reports its label as the id.
    enumString = isPlainChoice() ? idAt(enums(), index) : props_.propGetString(kOfxParamPropChoiceEnum, index);
}
// Entries in the shared table stay. With the labels gone the key is just the parameter name, under
// which appendOption stores nothing, so the next append starts from an empty id list.
void StrChoiceParam::resetOptions()
{
    if (!isPlainChoice())
        props_.propReset(kOfxParamPropChoiceEnum);
    props_.propReset(kOfxParamPropChoiceOption);
}

void StringParam::setDefault(const std::string& value)
{
    props_.propSetString(kOfxParamPropDefault, value);
}
std::string StringParam::getDefault() const
{
    return props_.propGetString(kOfxParamPropDefault);
}
// As with string choices, the host's text is copied at once and not freed here, and null gives an
// empty string.
void StringParam::getValue(std::string& value) const
{
    char* text = nullptr;
    check(Private::gParamSuite->paramGetValue(handle_, &text));
    value = text ? text : "";
}
std::string StringParam::getValue() const
{
    std::string value;
    getValue(value);
    return value;
}
void StringParam::getValueAtTime(double time, std::string& value) const
{
    char* text = nullptr;
    check(Private::gParamSuite->paramGetValueAtTime(handle_, time, &text));
    value = text ? text : "";
}
// The pointer from c_str stays valid while value is unchanged, which covers the length of the
// call.
void StringParam::setValue(const std::string& value)
{
    check(Private::gParamSuite->paramSetValue(handle_, value.c_str()));
}

}  // namespace OFX
