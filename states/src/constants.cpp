/*
 * Builds the platform's temporary folder path with a trailing separator, during static
 * initialisation.
 */
#include "vantelor/states/constants.h"

#include <vantelor/platform/files.h>
#include <vantelor/platform/paths.h>

namespace vantelor::states {

const std::string temp_folder = platform::temp_folder() + platform::path_separator;

}  // namespace vantelor::states
