/*
 * Runs a list of kernels and sub-filters in the order they were added, the output of each being
 * the source of the next. process picks a target for each running item: the destination for the
 * last one where possible, otherwise one of two scratch textures in turn, with a final copy if the
 * result is not yet in the destination. Items that are off, and sub-filters with nothing to run,
 * are skipped and take no turn.
 */
#include "vantelor/processing/filter.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace vantelor {

namespace impl {

// Each add fills either kernel or filter and leaves the other null. emplace is read only for a
// sub-filter, which gets it as its own process mode.
struct Item {
    std::shared_ptr<vantelor::Kernel> kernel;
    std::shared_ptr<Filter> filter;
    bool enabled = true;
    bool emplace = false;
};

struct FilterImlp {
    const void* command_queue = nullptr;
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    bool wait_until_completed = false;
    std::string library_path;
    std::vector<std::shared_ptr<Item>> items;
    std::array<std::shared_ptr<TextureHolder>, 2> textures;
};

}  // namespace impl

namespace {

// Scratch textures are the chain's own working memory.
constexpr int scratch_mem_flags = 8;

/// Whether an item runs: it is on and, for a sub-filter, runs a stage of its own (one that runs nothing
/// would only copy its source into its target, which the chain does not need).
bool runs(const impl::Item& item)
{
    return item.enabled && (!item.filter || item.filter->runs_stages());
}

}  // namespace

Filter::Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : impl(std::make_shared<impl::FilterImlp>())
{
    impl->command_queue = command_queue;
    impl->source = source;
    impl->destination = destination;
    impl->wait_until_completed = wait_until_completed;
    impl->library_path = library_path;
}

Filter::~Filter() = default;

void Filter::process()
{
    process(false);
}

void Filter::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                     bool emplace)
{
    set_source(source);
    set_destination(destination);
    process(emplace);
}

// Without a source this returns silently, while a missing destination throws once the list has
// items. With emplace the items work inside the destination: the first reads the source, the later
// ones read and write the destination.
void Filter::process(bool emplace)
{
    impl::FilterImlp& f = *impl;
    if (!f.source)
        return;
    auto copy = [&f](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to) {
        PassKernel(f.command_queue, from, to, f.wait_until_completed, f.library_path).process();
    };
    if (f.items.empty()) {
        if (f.destination && f.source != f.destination)
            copy(f.source, f.destination);
        return;
    }
    if (!f.destination)
        throw std::logic_error("Filter[" + get_name() + "] has no destination to process into");

    // Scratch textures follow the destination, or the source when that is shorter. With emplace
    // the destination is itself the working texture, so its descriptor is kept.
    TextureDesc working = f.destination->get_desc();
    if (!emplace && f.source->get_length() < f.destination->get_length())
        working = f.source->get_desc();
    const std::string label_prefix = "Filter[" + get_name() + "] ";
    auto make_scratch = [&](const char* which) {
        TextureDesc desc = working;
        desc.label = label_prefix + which;
        return TextureHolder::Make(f.command_queue, desc, nullptr, false);
    };
    if (emplace) {
        f.textures = {f.destination, f.destination};
    } else {
        // Set only for scratch textures. With emplace, working has to stay equal to the
        // destination's descriptor, or the loop below would make a pong texture instead of writing
        // in place.
        working.mem_flags = scratch_mem_flags;
        if (!f.textures[0] || f.textures[0]->get_desc() != working)
            f.textures[0] = make_scratch("ping texture");
    }

    const bool alike = f.source->get_desc() == f.destination->get_desc();
    const auto running = static_cast<std::size_t>(
        std::count_if(f.items.begin(), f.items.end(), [](const auto& item) { return runs(*item); }));
    std::size_t k = 0;
    bool wrote_destination = false;
    std::shared_ptr<TextureHolder> current = f.source;
    for (const auto& item : f.items) {
        if (!runs(*item))
            continue;
        // With three running items and equal descriptors, the first writes ping, the second pong
        // and the third the destination. With unequal descriptors the third writes ping again, and
        // the copy after the loop fills the destination.
        std::shared_ptr<TextureHolder> target;
        // The last item that runs writes the destination itself (no copy follows), unless it would read it.
        if (k + 1 == running && alike && current != f.destination) {
            target = f.destination;
        } else {
            target = f.textures[k % 2];
            // Pong is made only when an item needs it: two running items with equal descriptors
            // use ping and the destination alone.
            if (!target || target->get_desc() != working) {
                f.textures[1] = make_scratch("pong texture");
                target = f.textures[1];
            }
        }
        if (item->kernel)
            item->kernel->process(current, target);
        else if (item->filter)
            item->filter->process(current, target, item->emplace);
        wrote_destination = wrote_destination || target == f.destination;
        current = target;
        ++k;
    }

    // Nothing to copy onto itself: a copy in place changes nothing.
    if (!(emplace && k > 0) && !wrote_destination && current != f.destination)
        copy(current, f.destination);
    // Kept textures are reused by the next call if their descriptor still fits. When no item ran,
    // current is still the source, so the copy above passes the frame through unchanged.
    if (!keep_textures)
        f.textures = {};
}

bool Filter::runs_stages() const
{
    return std::any_of(impl->items.begin(), impl->items.end(), [](const auto& item) { return runs(*item); });
}

const std::shared_ptr<TextureHolder>& Filter::get_source() const
{
    return impl->source;
}

const std::shared_ptr<TextureHolder>& Filter::get_destination() const
{
    return impl->destination;
}

void Filter::set_source(const std::shared_ptr<TextureHolder>& source)
{
    impl->source = source;
}

void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination)
{
    impl->destination = destination;
}

void Filter::add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace)
{
    impl->items.push_back(std::make_shared<impl::Item>(impl::Item{kernel, nullptr, enabled, emplace}));
}

void Filter::add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace)
{
    impl->items.push_back(std::make_shared<impl::Item>(impl::Item{nullptr, filter, enabled, emplace}));
}

bool Filter::set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled)
{
    // Sub-filter items hold a null kernel, so a null argument would match the first of them and
    // switch it.
    if (!kernel)
        return false;
    for (const auto& item : impl->items)
        if (item->kernel == kernel) {
            item->enabled = enabled;
            return true;
        }
    return false;
}

bool Filter::set_enabled(int index, bool enabled)
{
    if (index < 0 || static_cast<std::size_t>(index) >= impl->items.size())
        return false;
    impl->items[static_cast<std::size_t>(index)]->enabled = enabled;
    return true;
}

std::string Filter::get_name() const
{
    // The fallback names Filter itself, so unnamed subclasses all report the same name.
    return name.empty() ? typeid(Filter).name() : name;
}

}  // namespace vantelor
