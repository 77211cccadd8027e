// States copied, assigned and written from several threads at once, as renders and parameter changes
// of several effect instances do. Meant for the thread-sanitizer build; elsewhere it checks results.

#include <vantelor/states/state.h>
#include <vantelor/states/state_file.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

using namespace vantelor;

TEST(Concurrency, CopiesAssignmentsAndWritesFromManyThreads)
{
    State shared;
    shared.halation_options.enabled = true;
    shared.overscan.id = "shared_gate";
    const State& source = shared;

    constexpr int thread_count = 6;
    constexpr int rounds = 40;
    std::vector<std::string> documents(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            State own;
            for (int i = 0; i < rounds; ++i) {
                const State copy(source);  // every render copies the live State
                own = copy;
                own = source;
                own.film_damage.set_patch(copy.film_damage.damage_types().empty()
                                              ? states::PatchState{}
                                              : copy.film_damage.damage_types().front());
            }
            std::ostringstream out;
            EXPECT_FALSE(states::write_state_file(own, out, nullptr));
            documents[t] = out.str();
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& document : documents) {
        EXPECT_NE(document.find("\"shared_gate\""), std::string::npos);
        EXPECT_EQ(document.size(), documents.front().size());
    }
}
