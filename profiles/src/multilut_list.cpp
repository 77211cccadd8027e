#include "vantelor/profiles/multilut_list.h"

#include <vantelor/platform/string_hash.h>

namespace vantelor {

namespace {

MultilutList::Entry built_in(const char* id, const char* name, bool compensate_paper, bool normalize,
                             bool cineon_print_space)
{
    MultilutList::Entry entry;
    entry.id = id;
    entry.name = name;
    entry.hash = string_hash(entry.id);
    entry.built_in = true;
    entry.compensate_paper = compensate_paper;
    entry.normalize = normalize;
    entry.cineon_print_space = cineon_print_space;
    entry.in_storage = true;
    return entry;
}

}  // namespace

MultilutList::MultilutList()
{
    fill();
}

void MultilutList::fill()
{
    const std::lock_guard lock(mutex_);
    entries_ = {built_in("linear", "Linear", false, true, false),
                built_in("cineon:film-log", "Cineon Film Log", true, false, true),
                built_in("kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", false, false, false)};
}

void MultilutList::add(const ProfileRecord& record)
{
    Entry entry;
    entry.id = record.id;
    entry.name = record.caption;
    entry.path = record.local_path;
    entry.hash = string_hash(entry.id);
    entry.compensate_paper = true;
    entry.iso_adjustable = true;
    entry.in_storage = true;
    const std::lock_guard lock(mutex_);
    // Database profiles sit between the Cineon log and the paper entry, in the order they are added.
    const auto at = entries_.empty() ? entries_.end() : entries_.end() - 1;
    entries_.insert(at, std::move(entry));
}

std::vector<MultilutList::Entry> MultilutList::entries() const
{
    const std::lock_guard lock(mutex_);
    return entries_;
}

MultilutList& multilut_list()
{
    static MultilutList list;
    return list;
}

}  // namespace vantelor
