#pragma once
// Error values of library-style operations: a code in the "Vantelor" category plus an optional message.

#include <expected>
#include <string>
#include <system_error>

namespace vantelor {

enum class ErrorCode : int {
    ok = 0,
    not_supported = 300,
    exception = 400,
    process_failed = 500,
    not_found = 602,
    buffer_too_small = 603,
    profile_unusable = 604,
    file_inaccessible = 605,
};

class ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    /// True when the code's value equals the condition, whatever the code's category.
    bool equivalent(const std::error_code& code, int condition) const noexcept override;
    using std::error_category::equivalent;
};

const ErrorCategory& error_category();
std::error_code make_error_code(ErrorCode code);

/// Discarding one drops a failure unseen, so every result of this type must be looked at.
struct [[nodiscard]] Error {
    std::error_code code;
    std::string text;

    Error() : code(make_error_code(ErrorCode::ok)) {}
    Error(std::error_code c, std::string t = {}) : code(c), text(std::move(t)) {}
    Error(ErrorCode c, std::string t = {}) : code(make_error_code(c)), text(std::move(t)) {}

    /// The message given at construction, else the category's text for the code.
    std::string message() const;
    /// True when the value reports a failure.
    explicit operator bool() const noexcept { return code.value() != 0; }
};

/// std::expected with Error, which must be looked at as an Error must.
template <typename T>
class [[nodiscard]] expected : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
};
using unexpected = std::unexpected<Error>;

/// printf-style expansion (at most 1023 characters) preceded by "Vantelor error: ".
std::string error_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// printf-style expansion alone, at most 1023 characters.
std::string string_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vantelor

template <>
struct std::is_error_code_enum<vantelor::ErrorCode> : std::true_type {};
