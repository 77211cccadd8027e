#pragma once
// Construction steps and small rules shared by the film/print and camera storages.

#include <vantelor/platform/error.h>

#include <string>

namespace vantelor::platform::database {

/// Test mode: VANTELOR_TEST_MODE_PROFILES is present in the environment (any value, "0" and "" too).
bool test_mode_from_environment();

/// The container folder joined with a database file name.
std::string db_path_in(const std::string& container_dir, const std::string& db_name);

/// True when the container folder exists and is readable.
bool container_readable(const std::string& container_dir);

/// The error of a list that could not be read whole: 400 naming the database file and SQLite's reason.
Error read_failure(const std::string& db_path, const std::string& reason);

}  // namespace vantelor::platform::database
