#pragma once
// An ordered list of kernels and sub-filters, each switchable, run from a source texture to a destination
// through two scratch textures that alternate ("ping" and "pong"), or in place in the destination.

#include <vantelor/gpu/kernel.h>
#include <vantelor/gpu/texture_holder.h>

#include <memory>
#include <string>

namespace vantelor {

namespace impl {
struct FilterImlp;
}

class Filter : public std::enable_shared_from_this<Filter> {
public:
    /// Everything the filter runs or makes uses this queue; `wait_until_completed` and `library_path`
    /// go to the copy kernels it makes.
    Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
    virtual ~Filter();

    /// process(false).
    virtual void process();
    /// Sets both textures through the virtual setters, then runs.
    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool emplace);
    /// Runs every item that runs (see runs_stages) in order. In place (`emplace`) every item writes the
    /// destination; otherwise the items alternate between the ping and pong textures, the last one writing
    /// the destination when source and destination are alike and it does not read the destination, else a
    /// copy follows. Nothing runs without a source; an empty list, or one where nothing runs, copies the
    /// source. Throws std::logic_error when items would run without a destination; exceptions of the items
    /// pass through.
    virtual void process(bool emplace);
    /// Whether an item runs: an enabled kernel, or an enabled sub-filter that runs one. A sub-filter that
    /// runs nothing is passed over by its parent, as it would only copy.
    bool runs_stages() const;

    virtual const std::shared_ptr<TextureHolder>& get_source() const;
    virtual const std::shared_ptr<TextureHolder>& get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

    void add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace);
    void add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace);
    /// Switches the first item holding this kernel; false when none does (an empty pointer never matches).
    bool set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled);
    /// Switches the item at `index`; false outside the list.
    bool set_enabled(int index, bool enabled);

    /// `name`, or the type name of Filter when it is empty.
    std::string get_name() const;

    /// Shown in the scratch textures' labels.
    std::string name;
    /// Keeps the scratch textures for the next run instead of releasing them at the end of `process`.
    bool keep_textures = false;

private:
    std::shared_ptr<impl::FilterImlp> impl;
};

}  // namespace vantelor
