#pragma once
// UTF-8 <-> UTF-16 conversions. All strings of the system are UTF-8; UTF-16 is what the Windows wide
// interfaces and some file formats speak. Invalid input is replaced (U+FFFD), never rejected, and the
// conversion stops at the first NUL character, as the Windows services do.

#include <string>

namespace vantelor::platform {

using wide_string = std::u16string;

wide_string utf8_to_wstring(const std::string& text);
/// A null pointer gives an empty result.
wide_string utf8_to_wstring(const char* text);
std::string wstring_to_utf8(const wide_string& text);

}  // namespace vantelor::platform
