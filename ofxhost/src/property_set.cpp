/*
 * Stores named lists of int, double, string or pointer values, each with its defaults and a flag
 * that lets its length vary. The template setters and getters take C types and report failure as
 * an OfxStatus, while the named getters return copies and throw HostError. Both sides share one
 * map under the object's mutex; lookup() and host_values() take no lock themselves and rely on the
 * caller holding it. Construction enters the object in the registry and destruction takes it out,
 * which is how from() tells a live handle from a stale one.
 */
#include "vantelor/ofxhost/property_set.h"

#include <algorithm>
#include <cstdint>

#include "registry.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {

namespace {

// The stored element type of each suite argument type.
template <class T>
struct Stored {
    using type = T;
};
template <>
struct Stored<const char*> {
    using type = std::string;
};
template <>
struct Stored<char*> {
    using type = std::string;
};

// Strings are copied, so the caller's buffer need not outlive the call, and a null string is
// stored as an empty one, since std::string cannot be built from null.
template <class T>
auto stored(T value)
{
    if constexpr (std::is_same_v<typename Stored<T>::type, std::string>)
        return std::string(value ? value : "");
    else
        return value;
}

// A string goes out as a pointer into the stored std::string, not as a copy. It holds only until
// that value is changed or its property is removed or destroyed.
template <class T>
T exported(const typename Stored<T>::type& value)
{
    if constexpr (std::is_same_v<T, char*>)
        return const_cast<char*>(value.c_str());
    else
        return value;
}

}  // namespace

PropertySet::PropertySet()
{
    Registry<PropertySet>::add(this);
}

PropertySet::PropertySet(const PropertySet& other)
{
    {
        // Only the source needs locking: the new object is not registered yet, so no handle leads
        // to it while it is being filled. The mutex is not copied; each set has its own.
        std::lock_guard lock(other.mutex_);
        properties_ = other.properties_;
    }
    Registry<PropertySet>::add(this);
}

PropertySet::~PropertySet()
{
    // This runs before the members are destroyed, so the handle stops being found while the
    // properties still exist.
    Registry<PropertySet>::remove(this);
}

PropertySet* PropertySet::from(OfxPropertySetHandle handle)
{
    return Registry<PropertySet>::find(handle);
}

void PropertySet::add(const std::string& name, PropertyValues defaults, bool variable)
{
    std::lock_guard lock(mutex_);
    // A property of the same name is replaced whole, with its defaults, its type and its variable
    // flag.
    properties_[name] = Property{defaults, defaults, variable};
}

void PropertySet::add_all(const PropertySet& other)
{
    // Without this test a set added to itself would lock the same mutex twice.
    if (&other == this)
        return;
    // scoped_lock takes both mutexes without deadlock, even when two threads merge the same two
    // sets in opposite directions.
    std::scoped_lock lock(mutex_, other.mutex_);
    for (const auto& [name, property] : other.properties_)
        properties_[name] = property;
}

void PropertySet::remove(const std::string& name)
{
    std::lock_guard lock(mutex_);
    properties_.erase(name);
}

bool PropertySet::has(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return properties_.count(name) != 0;
}

// The values of a property as stored type S, or the status that says why there are none.
template <class S>
OfxStatus PropertySet::lookup(const char* name, std::vector<S>*& values, bool& variable) const
{
    if (!name)
        return kOfxStatErrUnknown;
    auto it = properties_.find(name);
    if (it == properties_.end())
        return kOfxStatErrUnknown;
    // get_if gives null when the property holds another type, which becomes kOfxStatErrValue
    // below. The const is cast away because the setters write through the same pointer.
    values = const_cast<std::vector<S>*>(std::get_if<std::vector<S>>(&it->second.values));
    variable = it->second.variable;
    return values ? kOfxStatOK : kOfxStatErrValue;
}

template <class T>
OfxStatus PropertySet::set(const char* name, int index, T value)
{
    std::lock_guard lock(mutex_);
    std::vector<typename Stored<T>::type>* values = nullptr;
    bool variable = false;
    if (OfxStatus status = lookup(name, values, variable); status != kOfxStatOK)
        return status;
    // Writing one past the end appends, for variable properties only. With two values stored,
    // index 2 adds a third or is refused, and index 3 is refused either way.
    const auto size = static_cast<int>(values->size());
    if (index >= 0 && index < size)
        (*values)[index] = stored(value);
    else if (index == size && variable)
        values->push_back(stored(value));
    else
        return kOfxStatErrBadIndex;
    return kOfxStatOK;
}

template <class T>
OfxStatus PropertySet::set_n(const char* name, int count, const T* source)
{
    std::lock_guard lock(mutex_);
    std::vector<typename Stored<T>::type>* values = nullptr;
    bool variable = false;
    if (OfxStatus status = lookup(name, values, variable); status != kOfxStatOK)
        return status;
    // A fixed property may be set in part: a count of 2 on four values changes the first two and
    // keeps the rest. A variable one takes on exactly the given count, and 0 empties it.
    if (count < 0 || (!variable && count > static_cast<int>(values->size())))
        return kOfxStatErrBadIndex;
    // The source may point into the stored strings (a plug-in setting back what it read): copy it all
    // before the stored values move or change.
    std::vector<typename Stored<T>::type> copy;
    for (int i = 0; i < count; ++i)
        copy.push_back(stored(source[i]));
    if (variable)
        values->resize(count);
    std::move(copy.begin(), copy.end(), values->begin());
    return kOfxStatOK;
}

template <class T>
OfxStatus PropertySet::get(const char* name, int index, T* value) const
{
    return get_n_from(name, index, 1, value);
}

template <class T>
OfxStatus PropertySet::get_n(const char* name, int count, T* target) const
{
    return get_n_from(name, 0, count, target);
}

// All or nothing: type and range are checked before the first write, so a failing call leaves the
// target untouched.
template <class T>
OfxStatus PropertySet::get_n_from(const char* name, int first, int count, T* target) const
{
    if (!target)
        return kOfxStatErrUnknown;
    std::lock_guard lock(mutex_);
    std::vector<typename Stored<T>::type>* values = nullptr;
    bool variable = false;
    if (OfxStatus status = lookup(name, values, variable); status != kOfxStatOK)
        return status;
    // In 64 bits: an index near INT_MAX must not wrap round into range.
    if (first < 0 || count < 0 || std::int64_t(first) + count > std::int64_t(values->size()))
        return kOfxStatErrBadIndex;
    for (int i = 0; i < count; ++i)
        target[i] = exported<T>((*values)[first + i]);
    return kOfxStatOK;
}

// The template bodies are in this source file, so each type used from elsewhere needs its
// instantiation here. Strings are set as const char* and read as char*, which is why Stored maps
// both to std::string.
template OfxStatus PropertySet::set<int>(const char*, int, int);
template OfxStatus PropertySet::set<double>(const char*, int, double);
template OfxStatus PropertySet::set<const char*>(const char*, int, const char*);
template OfxStatus PropertySet::set<void*>(const char*, int, void*);
template OfxStatus PropertySet::set_n<int>(const char*, int, const int*);
template OfxStatus PropertySet::set_n<double>(const char*, int, const double*);
template OfxStatus PropertySet::set_n<const char*>(const char*, int, const char* const*);
template OfxStatus PropertySet::set_n<void*>(const char*, int, void* const*);
template OfxStatus PropertySet::get<int>(const char*, int, int*) const;
template OfxStatus PropertySet::get<double>(const char*, int, double*) const;
template OfxStatus PropertySet::get<char*>(const char*, int, char**) const;
template OfxStatus PropertySet::get<void*>(const char*, int, void**) const;
template OfxStatus PropertySet::get_n<int>(const char*, int, int*) const;
template OfxStatus PropertySet::get_n<double>(const char*, int, double*) const;
template OfxStatus PropertySet::get_n<char*>(const char*, int, char**) const;
template OfxStatus PropertySet::get_n<void*>(const char*, int, void**) const;

OfxStatus PropertySet::reset(const char* name)
{
    if (!name)
        return kOfxStatErrUnknown;
    std::lock_guard lock(mutex_);
    auto it = properties_.find(name);
    if (it == properties_.end())
        return kOfxStatErrUnknown;
    // The defaults bring back the length too, so a variable property that has grown shrinks again.
    it->second.values = it->second.defaults;
    return kOfxStatOK;
}

OfxStatus PropertySet::dimension(const char* name, int* count) const
{
    if (!name || !count)
        return kOfxStatErrUnknown;
    std::lock_guard lock(mutex_);
    auto it = properties_.find(name);
    if (it == properties_.end())
        return kOfxStatErrUnknown;
    *count = std::visit([](const auto& v) { return static_cast<int>(v.size()); }, it->second.values);
    return kOfxStatOK;
}

// The reference is good only while the caller holds the mutex, so the getters copy out of it
// before they unlock.
template <class T>
const std::vector<T>& PropertySet::host_values(const std::string& name) const
{
    auto it = properties_.find(name);
    if (it == properties_.end())
        throw HostError("unknown property " + name, kOfxStatErrUnknown);
    const auto* values = std::get_if<std::vector<T>>(&it->second.values);
    if (!values)
        throw HostError("property " + name + " has another type", kOfxStatErrValue);
    return *values;
}

namespace {
template <class T>
T element(const std::vector<T>& values, const std::string& name, int index)
{
    if (index < 0 || index >= static_cast<int>(values.size()))
        throw HostError("index " + std::to_string(index) + " out of range for " + name, kOfxStatErrBadIndex);
    return values[index];
}
}  // namespace

int PropertySet::get_int(const std::string& name, int index) const
{
    std::lock_guard lock(mutex_);
    return element(host_values<int>(name), name, index);
}

double PropertySet::get_double(const std::string& name, int index) const
{
    std::lock_guard lock(mutex_);
    return element(host_values<double>(name), name, index);
}

std::string PropertySet::get_string(const std::string& name, int index) const
{
    std::lock_guard lock(mutex_);
    return element(host_values<std::string>(name), name, index);
}

void* PropertySet::get_pointer(const std::string& name, int index) const
{
    std::lock_guard lock(mutex_);
    return element(host_values<void*>(name), name, index);
}

std::vector<std::string> PropertySet::get_strings(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return host_values<std::string>(name);
}

int PropertySet::get_dimension(const std::string& name) const
{
    // No lock is taken here because dimension() takes it.
    int count = 0;
    if (dimension(name.c_str(), &count) != kOfxStatOK)
        throw HostError("unknown property " + name, kOfxStatErrUnknown);
    return count;
}

std::string PropertySet::type_name(const std::string& name) const
{
    // index() is the position of the held type in PropertyValues, so these names must keep the
    // order of its alternatives.
    static const char* const kTypes[] = {"int", "double", "string", "pointer"};
    std::lock_guard lock(mutex_);
    auto it = properties_.find(name);
    if (it == properties_.end())
        throw HostError("unknown property " + name, kOfxStatErrUnknown);
    return kTypes[it->second.values.index()];
}

// Unlike add(), this keeps the defaults and the variable flag of an existing property, so reset()
// still returns to the earlier defaults. A new property gets the values as its defaults and a
// fixed length. Neither type nor length is compared with what was stored.
void PropertySet::put(const std::string& name, PropertyValues values)
{
    std::lock_guard lock(mutex_);
    auto it = properties_.find(name);
    if (it == properties_.end())
        properties_[name] = Property{values, values, false};
    else
        it->second.values = std::move(values);
}

}  // namespace vantelor::ofxhost
