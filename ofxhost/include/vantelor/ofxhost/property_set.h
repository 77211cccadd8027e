#pragma once
// A host-side property set: named, typed, multi-valued properties behind OfxPropertySetHandle.

#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ofxCore.h"

namespace vantelor::ofxhost {

using PropertyValues =
    std::variant<std::vector<int>, std::vector<double>, std::vector<std::string>, std::vector<void*>>;

class PropertySet {
public:
    PropertySet();
    PropertySet(const PropertySet& other);
    PropertySet& operator=(const PropertySet&) = delete;
    virtual ~PropertySet();

    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    // Null for a handle that is no live property set of this host.
    static PropertySet* from(OfxPropertySetHandle handle);

    // Declares a property with its default values. A variable property grows when the plug-in sets the
    // index just past its end; a fixed one keeps the dimension of its defaults.
    void add(const std::string& name, PropertyValues defaults, bool variable = false);
    // Copies every property of another set (values and defaults), replacing those of the same name.
    void add_all(const PropertySet& other);
    bool has(const std::string& name) const;
    void remove(const std::string& name);

    // The suite's operations, with its status codes: kOfxStatErrUnknown for an unknown name,
    // kOfxStatErrValue for a wrong type, kOfxStatErrBadIndex for an index out of range.
    template <class T>
    OfxStatus set(const char* name, int index, T value);
    template <class T>
    OfxStatus set_n(const char* name, int count, const T* values);
    // Strings come back as pointers into the set, valid until the property changes.
    template <class T>
    OfxStatus get(const char* name, int index, T* value) const;
    template <class T>
    OfxStatus get_n(const char* name, int count, T* values) const;
    OfxStatus reset(const char* name);
    OfxStatus dimension(const char* name, int* count) const;

    // Host-side access; a missing name or wrong type throws HostError.
    int get_int(const std::string& name, int index = 0) const;
    double get_double(const std::string& name, int index = 0) const;
    std::string get_string(const std::string& name, int index = 0) const;
    void* get_pointer(const std::string& name, int index = 0) const;
    std::vector<std::string> get_strings(const std::string& name) const;
    int get_dimension(const std::string& name) const;
    // The standard's name of a property's type: "int", "double", "string" or "pointer".
    std::string type_name(const std::string& name) const;
    // Sets a whole property, adding it when missing.
    void put(const std::string& name, PropertyValues values);

private:
    struct Property {
        PropertyValues values;
        PropertyValues defaults;
        bool variable = false;
    };
    template <class T>
    const std::vector<T>& host_values(const std::string& name) const;
    template <class S>
    OfxStatus lookup(const char* name, std::vector<S>*& values, bool& variable) const;
    template <class T>
    OfxStatus get_n_from(const char* name, int first, int count, T* target) const;

    mutable std::mutex mutex_;
    std::map<std::string, Property, std::less<>> properties_;
};

}  // namespace vantelor::ofxhost
