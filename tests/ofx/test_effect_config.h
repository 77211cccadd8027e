#pragma once
// What distinguishes one test build of the effect from another. The effect's code is compiled once; each
// bundle links it with a generated source that defines these.

#include <cstdint>

namespace test_effect {

extern const char* const identifier;
extern const std::uint32_t mask;
extern const std::uint32_t primary;
extern const char* const profiles;
/// The render also renders, after reporting the settings.
extern const bool renders;
/// The tool mask and catalogue folder are VANTELOR_TEST_MASK's and VANTELOR_TEST_PROFILES's when set.
extern const bool mask_from_environment;

}  // namespace test_effect
