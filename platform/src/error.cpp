/*
 * Gives the library's errors a std::error_category and builds the texts they carry. An Error
 * answers with its own text when it has one, and otherwise with the category's wording for its
 * code. Both public formatters go through one bounded helper and differ only in the prefix.
 */
#include "vantelor/platform/error.h"

#include <cstdarg>
#include <cstdio>

namespace vantelor {

const char* ErrorCategory::name() const noexcept
{
    return "Vantelor";
}

std::string ErrorCategory::message(int value) const
{
    switch (value) {
    case 0: return "OK";
    case 300: return "Not supported format";
    default: return "Unknown error";
    }
}

bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept
{
    return code.value() == condition;
}

const ErrorCategory& error_category()
{
    // One instance serves the whole process, because std::error_code compares categories by
    // address.
    static const ErrorCategory category;
    return category;
}

std::error_code make_error_code(ErrorCode code)
{
    return {static_cast<int>(code), error_category()};
}

std::string Error::message() const
{
    return text.empty() ? error_category().message(code.value()) : text;
}

namespace {

std::string vformat(const char* format, va_list args)
{
    if (format == nullptr)
        return {};
    char buffer[1024] = {};
    // vsnprintf ends the text inside the buffer, so a longer message is cut to 1023 bytes.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

}  // namespace

std::string error_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return "Vantelor error: " + text;
}

std::string string_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

}  // namespace vantelor
