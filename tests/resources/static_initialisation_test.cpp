// The resources as a user sees them during a program's static initialisation, as a default settings record
// built there would. An executable of its own: the work at load would otherwise slow every other test's
// process.

#include "vantelor/platform/string_hash.h"
#include "vantelor/resources/gate_repository.h"
#include "vantelor/resources/patch_repository.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace vantelor;

namespace {

struct SeenAtLoad {
    std::vector<std::uint64_t> dust_sizes;
    std::size_t gate_frames = 0;
};

const SeenAtLoad seen_at_load = [] {
    SeenAtLoad seen;
    if (const auto dust = repo_item(patch_repo(), string_hash("dust")))
        seen.dust_sizes = dust->sizes();
    if (const auto gate = repo_item(gate_repo(), default_gate_bundle_id()))
        seen.gate_frames = gate->shapes.at(0).images->size();
    return seen;
}();

}  // namespace

TEST(Resources, AreCompleteForUsersDuringStaticInitialisation)
{
    EXPECT_EQ(seen_at_load.dust_sizes, (std::vector<std::uint64_t>{256, 1024, 4096, 16384}));
    EXPECT_EQ(seen_at_load.gate_frames, 10u);
}
