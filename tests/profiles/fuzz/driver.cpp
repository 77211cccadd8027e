// A small coverage-guided mutation fuzzer for toolchains without libFuzzer. It runs a target's
// LLVMFuzzerTestOneInput on mutated inputs for a bounded time and keeps every input that reaches a
// basic block not reached before. Coverage comes from GCC's -fsanitize-coverage=trace-pc in the code
// under test, which calls __sanitizer_cov_trace_pc at every block. Under the address sanitizer an input
// that crashes is written to "crash-input" in the working folder before the process ends.
//
// Usage: <target> [seconds] [random seed]

#include "fuzz_target.h"

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t map_size = 1 << 20;
constexpr std::size_t max_input = 64 * 1024;
unsigned char block_seen[map_size];
std::size_t blocks = 0;
std::size_t new_blocks = 0;
const std::string* current = nullptr;

void save_current_input()
{
    if (current)
        std::ofstream("crash-input", std::ios::binary) << *current;
}

struct Mutator {
    std::mt19937_64 random;
    const std::vector<std::string>& dictionary;
    const std::vector<std::string>& corpus;

    std::size_t below(std::size_t n) { return n ? random() % n : 0; }

    void mutate(std::string& s)
    {
        switch (below(9)) {
        case 0:  // flip a bit
            if (!s.empty())
                s[below(s.size())] ^= static_cast<char>(1 << below(8));
            break;
        case 1:  // set a byte, often an interesting one
            if (!s.empty()) {
                static const char interesting[] = {0, 1, '\x7f', '\x80', '\xff', '<', '>', '"', '=', '/', '[', ']'};
                s[below(s.size())] = below(2) ? interesting[below(sizeof interesting)] : static_cast<char>(random());
            }
            break;
        case 2:  // delete a run
            if (!s.empty()) {
                const std::size_t at = below(s.size());
                s.erase(at, 1 + below(std::min<std::size_t>(64, s.size() - at)));
            }
            break;
        case 3:  // insert random bytes
            s.insert(below(s.size() + 1), std::string(1 + below(8), static_cast<char>(random())));
            break;
        case 4:
        case 5:  // insert a dictionary token
            if (!dictionary.empty())
                s.insert(below(s.size() + 1), dictionary[below(dictionary.size())]);
            break;
        case 6:  // duplicate a run
            if (!s.empty()) {
                const std::size_t at = below(s.size());
                const std::string run = s.substr(at, 1 + below(256));
                s.insert(below(s.size() + 1), run);
            }
            break;
        case 7:  // splice with another input
            if (!corpus.empty()) {
                const std::string& other = corpus[below(corpus.size())];
                const std::size_t from = below(other.size() + 1);
                s = s.substr(0, below(s.size() + 1)) + other.substr(from, below(other.size() - from + 1));
            }
            break;
        default:  // overwrite a run with a copy from elsewhere in the input
            if (s.size() > 2) {
                const std::size_t from = below(s.size()), to = below(s.size());
                const std::size_t length = below(std::min(s.size() - from, s.size() - to) + 1);
                std::copy_n(s.begin() + static_cast<std::ptrdiff_t>(from), length,
                            s.begin() + static_cast<std::ptrdiff_t>(to));
            }
            break;
        }
        if (s.size() > max_input)
            s.resize(max_input);
    }
};

bool run(const std::string& input)
{
    current = &input;
    new_blocks = 0;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    current = nullptr;
    return new_blocks != 0;
}

}  // namespace

extern "C" void __sanitizer_cov_trace_pc()
{
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    unsigned char& seen = block_seen[(pc ^ (pc >> 17)) % map_size];
    if (!seen) {
        seen = 1;
        ++blocks;
        ++new_blocks;
    }
}

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::random_device()();
    __sanitizer_set_death_callback(save_current_input);

    std::vector<std::string> corpus = fuzz_seeds();
    const std::vector<std::string> dictionary = fuzz_dictionary();
    Mutator mutator{std::mt19937_64(seed), dictionary, corpus};
    unsigned long long executions = 0;
    for (const std::string& input : std::vector<std::string>(corpus)) {
        run(input);
        ++executions;
    }
    const std::size_t seed_blocks = blocks;

    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto next_report = start + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        for (int batch = 0; batch < 64; ++batch) {
            std::string input = corpus[mutator.below(corpus.size())];
            for (std::size_t n = 1 + mutator.below(6); n; --n)
                mutator.mutate(input);
            if (run(input))
                corpus.push_back(std::move(input));
            ++executions;
        }
        if (const auto now = std::chrono::steady_clock::now(); now >= next_report) {
            std::printf("#%llu blocks %zu corpus %zu\n", executions, blocks, corpus.size());
            std::fflush(stdout);
            next_report = now + std::chrono::seconds(60);
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("done: executions %llu (%.0f/s) in %.0f s, seed %llu, blocks reached %zu (seeds alone %zu), "
                "corpus %zu\n",
                executions, executions / std::max(elapsed, 1e-9), elapsed, seed, blocks, seed_blocks, corpus.size());
    return 0;
}
