#pragma once
// What the profile databases' list operations return: the items read and the failure, if any, that
// kept the rest from being read. A database that cannot be read is never reported as an empty one.

#include <vantelor/platform/error.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantelor {

template <class Item>
struct Listing {
    std::vector<Item> items;  // complete when `error` is not set; otherwise what could be read
    Error error;
};

/// Profiles a list leaves out, for a message: their count and the first twenty ids ("3 profiles: a, b, c").
std::string left_out(const std::vector<std::string>& ids);

namespace platform {

/// How long a storage operation waits, in all, while another connection holds the database's lock.
inline constexpr std::chrono::milliseconds default_lock_wait{30000};

}  // namespace platform

}  // namespace vantelor
