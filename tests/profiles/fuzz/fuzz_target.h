#pragma once
// What every fuzz target provides: libFuzzer's entry point, and seeds and tokens for the driver.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

std::vector<std::string> fuzz_seeds();
std::vector<std::string> fuzz_dictionary();
