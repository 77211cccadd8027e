#pragma once
// Live objects of one kind, so that a handle from a plug-in is checked before it is used.

#include <mutex>
#include <set>

namespace vantelor::ofxhost {

template <class T>
class Registry {
public:
    static void add(T* object)
    {
        std::lock_guard lock(mutex());
        objects().insert(object);
    }
    static void remove(T* object)
    {
        std::lock_guard lock(mutex());
        objects().erase(object);
    }
    static T* find(const void* handle)
    {
        std::lock_guard lock(mutex());
        auto it = objects().find(static_cast<T*>(const_cast<void*>(handle)));
        return it == objects().end() ? nullptr : *it;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::set<T*>& objects()
    {
        static std::set<T*> s;
        return s;
    }
};

}  // namespace vantelor::ofxhost
