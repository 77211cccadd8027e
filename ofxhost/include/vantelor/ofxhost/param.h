#pragma once
// Host-side parameters: descriptors and instances share one class; an instance holds a value and keys.

#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ofxParam.h"
#include "vantelor/ofxhost/property_set.h"

namespace vantelor::ofxhost {

class Effect;

// What a parameter holds: integers (integer, boolean, choice kinds), doubles (double, 2D, 3D, colour
// kinds), a text (string, string choice, custom) or nothing (group, page, push button).
enum class ValueKind { none, integer, real, text };
using ParamValue = std::variant<std::monostate, std::vector<int>, std::vector<double>, std::string>;

class Param {
public:
    // A descriptor of a known type with the standard's default properties; HostError for an unknown type.
    Param(const std::string& name, const std::string& type, Effect& owner);
    // An instance made from a descriptor: its properties, with the value set to the default.
    Param(const Param& descriptor, Effect& owner);
    ~Param();
    Param(const Param&) = delete;

    OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
    // Null for a handle that is no live parameter.
    static Param* from(OfxParamHandle handle);

    const std::string& name() const { return name_; }
    const std::string& type() const { return type_; }
    ValueKind kind() const { return kind_; }
    int dimension() const { return dimension_; }
    PropertySet& props() { return props_; }
    const PropertySet& props() const { return props_; }
    Effect& owner() { return owner_; }

    ParamValue value() const;
    ParamValue value_at(double time) const;
    // Checks kind and dimension (kOfxStatErrValue). Sets the value, and the key at the time when the
    // parameter already has keys. `changed` tells whether anything differs afterwards.
    OfxStatus set_value(const ParamValue& value, double time, bool* changed = nullptr);
    OfxStatus set_value_at(double time, const ParamValue& value, bool* changed = nullptr);
    std::vector<double> key_times() const;
    OfxStatus delete_key(double time);
    void delete_all_keys();
    // Copies value and keys of a parameter of the same type, keys shifted by offset and limited to range.
    OfxStatus copy_from(const Param& other, double offset, const OfxRangeD* range);

    // The variadic parts of the parameter suite: C types per kind are double, int and char*.
    OfxStatus get_va(double time, va_list args) const;
    OfxStatus set_va(double time, bool keyed, va_list args, bool* changed);
    OfxStatus derivative_va(double time, va_list args) const;
    OfxStatus integral_va(double time1, double time2, va_list args) const;

private:
    ParamValue value_at_locked(double time) const;
    OfxStatus check(const ParamValue& value) const;

    std::string name_;
    std::string type_;
    ValueKind kind_ = ValueKind::none;
    int dimension_ = 0;
    Effect& owner_;
    PropertySet props_;
    mutable std::mutex mutex_;
    ParamValue value_;
    std::map<double, ParamValue> keys_;
};

}  // namespace vantelor::ofxhost
