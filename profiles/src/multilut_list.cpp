/*
 * Keeps the list of multi-LUT choices: three compiled-in entries plus one for each profile record
 * handed in. Construction leaves the built-ins alone in the list; add() puts one record into the
 * current list, while refill() starts again from the built-ins. Every access to entries_ after
 * that goes through mutex_, and entries() returns a copy, so a caller can walk its result without
 * holding the lock.
 */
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

std::vector<MultilutList::Entry> built_ins()
{
    return {built_in("linear", "Linear", false, true, false),
            built_in("cineon:film-log", "Cineon Film Log", true, false, true),
            built_in("kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", false, false, false)};
}

// Database profiles sit between the Cineon log and the paper entry, in the order they are added.
void insert(std::vector<MultilutList::Entry>& entries, const ProfileRecord& record)
{
    MultilutList::Entry entry;
    entry.id = record.id;
    entry.name = record.caption;
    entry.path = record.local_path;
    entry.hash = string_hash(entry.id);
    entry.compensate_paper = true;
    entry.iso_adjustable = true;
    entry.in_storage = true;
    // Inserting before the last entry keeps the paper last: adding A and then B gives linear, film
    // log, A, B, paper. An empty list has no last entry to step back to, so end() is used as it
    // is.
    const auto at = entries.empty() ? entries.end() : entries.end() - 1;
    entries.insert(at, std::move(entry));
}

}  // namespace

MultilutList::MultilutList()
{
    fill();
}

void MultilutList::fill()
{
    refill({});
}

void MultilutList::add(const ProfileRecord& record)
{
    const std::lock_guard lock(mutex_);
    insert(entries_, record);
}

void MultilutList::refill(const std::vector<ProfileRecord>& records)
{
    std::vector<Entry> entries = built_ins();
    for (const ProfileRecord& record : records)
        insert(entries, record);
    // The new list is built before locking, so readers wait only for the swap. The lock is also
    // released before the old entries, now in the local vector, are destroyed.
    const std::lock_guard lock(mutex_);
    entries_.swap(entries);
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
