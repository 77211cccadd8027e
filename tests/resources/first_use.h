#pragma once
// Calls a process-wide getter from several threads at once, as render threads do on first use, and
// expects every caller to get the same object.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

template <typename Getter>
void expect_one_instance_under_concurrent_first_calls(Getter get)
{
    std::vector<decltype(get())> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot, &get] { slot = get(); });
    for (auto& t : threads)
        t.join();
    for (const auto& instance : seen)
        EXPECT_EQ(instance, seen.front());
    EXPECT_EQ(get(), seen.front());
}
