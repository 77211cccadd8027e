/*
 * Declares two parallel class families for effect parameters. While an effect is described,
 * ImageEffectDescriptor's define methods hand out descriptors, whose setters tell the host a
 * parameter's type, default, limits and appearance. Once an effect instance exists, ImageEffect's
 * fetch methods hand out the matching instance classes, which read and write values through the
 * host's parameter handle. Descriptors belong to the effect descriptor and instances to the
 * effect, so callers keep plain pointers and delete neither. The string choice classes on both
 * sides also bridge hosts that only know index-based choices.
 */
#pragma once
// Parameter descriptors (describe side) and parameter instances (effect side) of the support layer.

#include <string>
#include <vector>

#include "ofxsCore.h"

namespace OFX {

// Each concrete class below passes its own tag to its base constructor, so a new kind needs a
// value here, a string in mapParamTypeEnumToString and a class on both sides.
enum ParamTypeEnum {
    eDummyParam,
    eStringParam,
    eIntParam,
    eDoubleParam,
    eBooleanParam,
    eChoiceParam,
    eStrChoiceParam,
    eDouble2DParam,
    eGroupParam,
    ePageParam,
    ePushButtonParam,
};

// Tells the host what the number measures, so that it can pick a suitable control and scaling. The
// X, Y and XY kinds are sizes; their Absolute forms are positions.
enum DoubleTypeEnum {
    eDoubleTypePlain,
    eDoubleTypeAngle,
    eDoubleTypeScale,
    eDoubleTypeTime,
    eDoubleTypeAbsoluteTime,
    eDoubleTypeX,
    eDoubleTypeXAbsolute,
    eDoubleTypeY,
    eDoubleTypeYAbsolute,
    eDoubleTypeXY,
    eDoubleTypeXYAbsolute,
};

// Concerns how a default is given, not the values read later: a normalised default of 0.5 for an X
// size is half the project width, so 960 in a project 1920 wide.
enum CoordinateSystemEnum { eCoordinatesCanonical, eCoordinatesNormalised };

enum StringTypeEnum {
    eStringTypeSingleLine,
    eStringTypeMultiLine,
    eStringTypeFilePath,
    eStringTypeDirectoryPath,
    eStringTypeLabel
};

// The C type string of a parameter kind ("OfxParamTypeDouble", ...).
const char* mapParamTypeEnumToString(ParamTypeEnum type);

// Declared ahead because setParent in the base class refers to a class that itself derives from
// that base.
class GroupParamDescriptor;

// ---------------------------------------------------------------------------------------------------
// Descriptors

class ParamDescriptor {
public:
    ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);
    // Virtual because ImageEffectDescriptor owns every kind through a unique_ptr to this base.
    virtual ~ParamDescriptor() = default;
    ParamDescriptor(const ParamDescriptor&) = delete;
    ParamDescriptor& operator=(const ParamDescriptor&) = delete;

    const std::string& getName() const { return name_; }
    ParamTypeEnum getType() const { return type_; }
    PropertySet& getPropertySet() { return props_; }

    void setLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
    void setHint(const std::string& hint);
    void setScriptName(const std::string& name);
    void setIsSecret(bool secret);
    void setEnabled(bool enabled);
    // Membership is stated by the child; a group keeps no list of its members. Pages work the
    // other way round, through addChild.
    void setParent(const GroupParamDescriptor& group);
    // Whether the host reported that it draws its own overlay handle for this parameter.
    bool getHostHasNativeOverlayHandle() const;
    // Pays off where getHostHasNativeOverlayHandle() is true; elsewhere the effect has to draw a
    // handle in its own overlay interact.
    void setUseHostNativeOverlayHandle(bool use);

protected:
    std::string name_;
    ParamTypeEnum type_;
    PropertySet props_;
};

// Settings that only make sense for a parameter holding a value. Push buttons, groups and pages
// derive from ParamDescriptor directly and so do not offer them.
class ValueParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setAnimates(bool animates);
    void setIsPersistant(bool persistant);
    // Pass false for a parameter that does not affect the image, so that changing it need not
    // cause a new render.
    void setEvaluateOnChange(bool evaluate);
    void setCanUndo(bool canUndo);
};

class DoubleParamDescriptor : public ValueParamDescriptor {
public:
    DoubleParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eDoubleParam, props)
    {}
    void setDefault(double value);
    // The range limits the value, the display range only the span of the host's slider: with a
    // range of 0 to 100 and a display range of 0 to 10, 50 is still a legal value.
    void setRange(double min, double max);
    void setDisplayRange(double min, double max);
    void setIncrement(double increment);
    void setDigits(int digits);
    void setDoubleType(DoubleTypeEnum type);
    void setDefaultCoordinateSystem(CoordinateSystemEnum system);
};

class Double2DParamDescriptor : public ValueParamDescriptor {
public:
    Double2DParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eDouble2DParam, props)
    {}
    void setDefault(double x, double y);
    // Both minima come before both maxima: setRange(0, 0, 1, 2) limits x to 0..1 and y to 0..2.
    void setRange(double minX, double minY, double maxX, double maxY);
    void setDisplayRange(double minX, double minY, double maxX, double maxY);
    void setIncrement(double increment);
    void setDoubleType(DoubleTypeEnum type);
    void setDefaultCoordinateSystem(CoordinateSystemEnum system);
};

class IntParamDescriptor : public ValueParamDescriptor {
public:
    IntParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eIntParam, props)
    {}
    void setDefault(int value);
    void setRange(int min, int max);
    void setDisplayRange(int min, int max);
};

class BooleanParamDescriptor : public ValueParamDescriptor {
public:
    BooleanParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eBooleanParam, props)
    {}
    void setDefault(bool value);
};

// The value is the zero-based position of an option in the order of the appendOption calls.
// Inserting an option before others therefore changes what an index saved in a project stands for.
class ChoiceParamDescriptor : public ValueParamDescriptor {
public:
    ChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eChoiceParam, props)
    {}
    void setDefault(int index);
    void appendOption(const std::string& label);
    int getNOptions() const;
    void resetOptions();
};

// A choice whose value is the enum string of the chosen option (OpenFX 1.5). In a host that does not
// report string choices it is declared as a plain choice with the same options, and the option ids are
// mapped to and from the plain choice's indices: the effect's code stays the same.
class StrChoiceParamDescriptor : public ValueParamDescriptor {
public:
    // The tag is eStrChoiceParam even where the host holds a plain choice, so getType() does not
    // tell the two apart.
    StrChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eStrChoiceParam, props)
    {}
    // May come before the option it names: on a plain choice the id waits in default_, because it
    // has no index yet. With options "a" and "b" and the default "b", the index 1 is known only
    // once "b" is appended.
    void setDefault(const std::string& enumString);
    // The enum string is the value that effects compare and projects store, so keep it stable and
    // unique; the label is display text and may be reworded.
    void appendOption(const std::string& enumString, const std::string& label);
    int getNOptions() const;
    void resetOptions();

private:
    // Positions must match the host's option list one for one, since the position of an id here is
    // its index there.
    std::vector<std::string> enums_;  // the option ids, on a plain choice
    std::string default_;             // the default id, on a plain choice until its option is appended
};

class StringParamDescriptor : public ValueParamDescriptor {
public:
    StringParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eStringParam, props)
    {}
    void setDefault(const std::string& value);
    void setStringType(StringTypeEnum type);
};

// Has no value to read: a press reaches the effect as a changedParam call with the button's name.
class PushButtonParamDescriptor : public ParamDescriptor {
public:
    PushButtonParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ParamDescriptor(name, ePushButtonParam, props)
    {}
};

class GroupParamDescriptor : public ParamDescriptor {
public:
    GroupParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ParamDescriptor(name, eGroupParam, props)
    {}
    void setOpen(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
public:
    PageParamDescriptor(const std::string& name, OfxPropertySetHandle props) : ParamDescriptor(name, ePageParam, props)
    {}
    void addChild(const ParamDescriptor& param);
};

// ---------------------------------------------------------------------------------------------------
// Instances

class Param {
public:
    // The two handles serve different suites: handle goes to parameter suite calls for values and
    // keys, props to property suite calls for labels, hints and flags.
    Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle, OfxPropertySetHandle props);
    virtual ~Param() = default;
    // Not copyable: the effect caches one object per name and returns the same pointer on each
    // fetch.
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const std::string& getName() const { return name_; }
    ParamTypeEnum getType() const { return type_; }
    OfxParamHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }

    std::string getLabel() const;
    // Changes made here affect this instance while it lives, whereas the descriptor's setters give
    // the state that new instances start from.
    void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
    std::string getHint() const;
    void setHint(const std::string& hint);
    bool getIsSecret() const;
    void setIsSecret(bool secret);
    bool getIsEnable() const;
    void setEnabled(bool enabled);
    bool getHostHasNativeOverlayHandle() const;

protected:
    std::string name_;
    ParamTypeEnum type_;
    OfxParamHandle handle_;
    PropertySet props_;
};

// A parameter with a value that may be animated.
class ValueParam : public Param {
public:
    using Param::Param;
    bool getIsAnimating() const;
    unsigned int getNumKeys() const;
    // nthKey counts from 0, so the last valid key is getNumKeys() - 1; with no keys there is no
    // valid argument.
    double getKeyTime(unsigned int nthKey) const;
    void deleteKeyAtTime(double time);
    void deleteAllKeys();
};

class DoubleParam : public ValueParam {
public:
    DoubleParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : ValueParam(name, eDoubleParam, handle, props)
    {}
    void setDefault(double value);
    double getDefault() const;
    void setRange(double min, double max);
    void getRange(double& min, double& max) const;
    void setDisplayRange(double min, double max);
    void getValue(double& value) const;
    double getValue() const;
    // Names its time explicitly. Render code should pass the time of its RenderArguments here,
    // since getValue() leaves it to the host which time is current.
    void getValueAtTime(double time, double& value) const;
    double getValueAtTime(double time) const;
    // The host can report this write back through changedParam with the reason eChangePluginEdit.
    // A handler that sets parameters should test the reason, or it may trigger itself again.
    void setValue(double value);
    // On a parameter that animates this sets a key at the time, leaving the other keys in place.
    void setValueAtTime(double time, double value);
};

class Double2DParam : public ValueParam {
public:
    Double2DParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : ValueParam(name, eDouble2DParam, handle, props)
    {}
    void setDefault(double x, double y);
    void getDefault(double& x, double& y) const;
    void getValue(double& x, double& y) const;
    void getValueAtTime(double time, double& x, double& y) const;
    void setValue(double x, double y);
    // Both coordinates go in one call, so that no one sees a new x paired with an old y.
    void setValueAtTime(double time, double x, double y);
};

class IntParam : public ValueParam {
public:
    IntParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : ValueParam(name, eIntParam, handle, props)
    {}
    void setDefault(int value);
    int getDefault() const;
    void setRange(int min, int max);
    void setDisplayRange(int min, int max);
    void getValue(int& value) const;
    int getValue() const;
    // Time is a double even for whole-number values, since a host may ask for a moment between
    // frames, such as 10.5.
    void getValueAtTime(double time, int& value) const;
    int getValueAtTime(double time) const;
    void setValue(int value);
    void setValueAtTime(double time, int value);
};

class BooleanParam : public ValueParam {
public:
    BooleanParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : ValueParam(name, eBooleanParam, handle, props)
    {}
    void setDefault(bool value);
    bool getDefault() const;
    // The C API passes booleans as int. The address of a bool must therefore not reach the host,
    // which would write a whole int into it.
    void getValue(bool& value) const;
    bool getValue() const;
    void getValueAtTime(double time, bool& value) const;
    bool getValueAtTime(double time) const;
    void setValue(bool value);
    void setValueAtTime(double time, bool value);
};

class ChoiceParam : public ValueParam {
public:
    ChoiceParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : ValueParam(name, eChoiceParam, handle, props)
    {}
    void setDefault(int index);
    int getDefault() const;
    void getValue(int& index) const;
    int getValue() const;
    void getValueAtTime(double time, int& index) const;
    void setValue(int index);
    int getNOptions() const;
    void appendOption(const std::string& label);
    // Valid indices run from 0 to getNOptions() - 1.
    void getOption(int index, std::string& label) const;
    // An index carries no label: if "a", "b", "c" are rebuilt as "b", "c", index 1 means "c" where
    // it meant "b". Read the label first and set the matching new index if the choice should
    // survive.
    void resetOptions();
};

// Reads and writes option ids on a string choice, and on the plain choice that stands for one in a host
// without string choices.
class StrChoiceParam : public ValueParam {
public:
    StrChoiceParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : ValueParam(name, eStrChoiceParam, handle, props)
    {}
    void setDefault(const std::string& enumString);
    std::string getDefault() const;
    // On a true string choice the result may be an id that is not among the current options, for
    // example from a project saved with a different list, so callers need a fallback for unknown
    // ids.
    void getValue(std::string& enumString) const;
    std::string getValue() const;
    void getValueAtTime(double time, std::string& enumString) const;
    void setValue(const std::string& enumString);
    int getNOptions() const;
    void appendOption(const std::string& enumString, const std::string& label);
    void getOption(int index, std::string& enumString, std::string& label) const;
    void resetOptions();
    // True when the host, without string choices, holds the parameter as a plain choice: its value is then
    // always one of the options, never empty.
    bool isPlainChoice() const;

private:
    // Returned by value because this class, unlike the descriptor, has no field that holds the
    // ids.
    std::vector<std::string> enums() const;
    int indexOf(const std::string& enumString) const;
};

class StringParam : public ValueParam {
public:
    StringParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : ValueParam(name, eStringParam, handle, props)
    {}
    void setDefault(const std::string& value);
    std::string getDefault() const;
    // Fills a std::string of the caller's, so the text no longer depends on the host's own buffer,
    // which a later call may change.
    void getValue(std::string& value) const;
    std::string getValue() const;
    void getValueAtTime(double time, std::string& value) const;
    void setValue(const std::string& value);
};

class PushButtonParam : public Param {
public:
    PushButtonParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : Param(name, ePushButtonParam, handle, props)
    {}
};

// Carries no value; what an effect can do with a fetched group is what Param offers, such as
// hiding it with setIsSecret or changing its label.
class GroupParam : public Param {
public:
    GroupParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : Param(name, eGroupParam, handle, props)
    {}
};

class PageParam : public Param {
public:
    PageParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
        : Param(name, ePageParam, handle, props)
    {}
};

}  // namespace OFX
