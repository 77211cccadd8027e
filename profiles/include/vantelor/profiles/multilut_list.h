#pragma once
// The print transforms the film print tool offers: three built into the system and the print profiles of
// the user's print database, with the switches that choosing each sets in the film and print settings.
// One list per process; its refill and its readers may run on different instances' threads at once, so
// every operation takes the list's lock and readers work on a copy.

#include "vantelor/profiles/profile_records.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vantelor {

class MultilutList {
public:
    struct Entry {
        std::string id;
        std::string name;
        std::string path;  ///< below the storage folder; empty for built-ins
        std::uint64_t hash = 0;
        bool built_in = false;
        bool compensate_paper = false;
        bool normalize = false;
        bool iso_adjustable = false;
        bool cineon_print_space = false;
        bool in_storage = false;
    };

    /// The three built-in entries.
    MultilutList();

    /// Empties the list and appends the built-ins: "linear", "cineon:film-log", "kodak:endura-glossy:paper".
    void fill();
    /// Inserts a database profile before the last entry (appends to an empty list); no duplicate check.
    void add(const ProfileRecord& record);
    /// The built-ins with the records added in order, swapped in at once: a reader on another thread
    /// never sees the list half refilled.
    void refill(const std::vector<ProfileRecord>& records);
    /// A copy of the whole list.
    std::vector<Entry> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

/// The process-wide list, built on first use.
MultilutList& multilut_list();

}  // namespace vantelor
