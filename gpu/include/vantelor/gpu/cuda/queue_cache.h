#pragma once
// What a process-wide cache keeps per command queue: GPU objects made on a queue, keyed on the queue's
// context, the queue and the cache's own key, and dropped when the queue's state is released.

#include "vantelor/gpu/cuda/context.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace vantelor::cuda {

/// Values by (the queue's context, the queue, Key). The context is asked of the driver on every lookup, so
/// a value is never served to another stream that later has the queue's address. A value is built once per
/// key: concurrent asks for one key wait for its one build, while asks for other keys go on. Only values
/// that convert to true are kept; an empty one, or a build that throws, keeps nothing, so the next ask
/// builds again. With a bound, the least recently asked values beyond it are dropped. Dropped values are
/// destroyed without the cache's lock held.
template <class Key, class Value>
class QueueCache {
public:
    /// `bound` 0 keeps every value until its queue is released or the cache is cleared.
    explicit QueueCache(std::size_t bound = 0)
        : bound_(bound),
          subscription_([this](const void* command_queue) { release(command_queue); })
    {}

    /// The value kept for the key on the queue, else the one `build()` makes. A build that began before
    /// the queue's release or a clear() is not kept.
    template <class Build>
    Value get(const void* command_queue, const Key& key, Build&& build)
    {
        return get(command_queue, key, std::forward<Build>(build), [](const Value&) { return true; });
    }

    /// As above, but a kept value that `fresh(value)` refuses is not served: the key's one slot is built
    /// again, and the new value replaces the old one.
    template <class Build, class Fresh>
    Value get(const void* command_queue, const Key& key, Build&& build, Fresh&& fresh)
    {
        FullKey full{command_queue_context(command_queue), command_queue, key};
        std::shared_ptr<Entry> entry, stale;
        {
            const std::lock_guard lock(mutex_);
            auto& slot = entries_[full];
            if (slot && slot->built && !fresh(slot->value))
                stale = std::exchange(slot, nullptr);
            if (!slot)
                slot = std::make_shared<Entry>();
            slot->asked = ++clock_;
            if (slot->built)
                return slot->value;
            entry = slot;
        }
        stale.reset();  // without the lock, and before the build that replaces it
        // Waits for another thread's build of the same key, then builds only when that one kept nothing.
        const std::lock_guard build_lock(entry->build_mutex);
        {
            const std::lock_guard lock(mutex_);
            if (entry->built)
                return entry->value;
        }
        Value value;
        try {
            value = build();
        } catch (...) {
            keep(full, entry, Value());
            throw;
        }
        keep(full, entry, value);
        return value;
    }

    /// Values kept.
    std::size_t size() const
    {
        const std::lock_guard lock(mutex_);
        std::size_t built = 0;
        for (const auto& [key, entry] : entries_)
            built += entry->built ? 1 : 0;
        return built;
    }

    /// Drops the values of one queue.
    void release(const void* command_queue)
    {
        drop([command_queue](const FullKey& key) { return std::get<1>(key) == command_queue; });
    }

    /// Drops every value (at unload, while their queues still exist).
    void clear()
    {
        drop([](const FullKey&) { return true; });
    }

private:
    using FullKey = std::tuple<CUcontext, const void*, Key>;

    struct Entry {
        std::mutex build_mutex;  // held across the key's build
        std::uint64_t asked = 0;
        bool built = false;
        Value value{};
    };

    /// Stores a build's value in its entry while the entry is still the key's; an empty value removes the
    /// entry instead.
    void keep(const FullKey& key, const std::shared_ptr<Entry>& entry, const Value& value)
    {
        std::vector<std::shared_ptr<Entry>> dropped;  // destroyed after the lock is given back
        const std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end() || found->second != entry)
            return;  // released, cleared or evicted meanwhile
        if (!value) {
            entries_.erase(found);
            return;
        }
        entry->value = value;
        entry->built = true;
        while (bound_ && entries_.size() > bound_) {
            auto oldest = entries_.begin();
            for (auto i = entries_.begin(); i != entries_.end(); ++i)
                if (i->second->asked < oldest->second->asked)
                    oldest = i;
            dropped.push_back(std::move(oldest->second));
            entries_.erase(oldest);
        }
    }

    template <class Pick>
    void drop(Pick pick)
    {
        std::vector<std::shared_ptr<Entry>> dropped;  // destroyed after the lock is given back
        const std::lock_guard lock(mutex_);
        for (auto i = entries_.begin(); i != entries_.end();)
            if (pick(i->first)) {
                dropped.push_back(std::move(i->second));
                i = entries_.erase(i);
            } else {
                ++i;
            }
    }

    std::size_t bound_;
    mutable std::mutex mutex_;
    std::map<FullKey, std::shared_ptr<Entry>> entries_;
    std::uint64_t clock_ = 0;  // counts asks: an entry's `asked` orders it by recency
    // Last: subscribed once the rest exists, and unsubscribed first.
    QueueReleaseSubscription subscription_;
};

}  // namespace vantelor::cuda
