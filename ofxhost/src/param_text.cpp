/*
 * Turns text into the values a parameter takes, and prints a parameter back as one line of text.
 * Parsing is chosen by the parameter's type first (boolean, choice, string choice) and by its
 * value kind after that, so those three types never reach the plain text and number branches.
 * Options and ranges are read from the parameter's property set on each call, and nothing is kept
 * between calls. Text that does not fit raises HostError with kOfxStatErrValue and a message
 * saying what the parameter takes.
 */
#include "vantelor/ofxhost/param_text.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {

namespace {

// Empty fields are kept so that they can be refused later. getline drops an empty last field, so
// it is put back by hand: "1,2," gives "1", "2" and "". Empty text gives no parts at all.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');)
        parts.push_back(part);
    if (!text.empty() && text.back() == ',')
        parts.emplace_back();
    return parts;
}

std::string lower(std::string text)
{
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 are where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool parse_number(const std::string& text, double& value)
{
    // strtod converts nothing from an empty text and leaves end on the terminator, which would
    // pass the test below as a valid 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "1.5x" stops at the x and is refused. "nan" and "1e999"
    // (infinity) do pass here, so the caller tests for finite values.
    return *end == '\0';
}

std::string short_type(const std::string& type)
{
    const std::string prefix = "OfxParamType";
    return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type;
}

// The default stream precision keeps six significant digits, 0.123456789 becoming 0.123457. That
// suits messages and listings, not values that are to be read back exactly.
std::string format_number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

bool is_type(const Param& param, const char* type)
{
    return param.type() == type;
}

// The range of one dimension, or nothing when it is unbounded.
std::string range_text(const Param& param, int index)
{
    const PropertySet& props = param.props();
    // Only the minimum is looked for. The maximum is expected beside it, and the getter throws
    // when it is missing.
    if (!props.has(kOfxParamPropMin))
        return {};
    if (param.kind() == ValueKind::integer) {
        const int min = props.get_int(kOfxParamPropMin, index), max = props.get_int(kOfxParamPropMax, index);
        // Only the full int range counts as unbounded. A range open at one end is printed with the
        // limit itself, as "0 to 2147483647".
        if (min == INT_MIN && max == INT_MAX)
            return {};
        return std::to_string(min) + " to " + std::to_string(max);
    }
    const double min = props.get_double(kOfxParamPropMin, index), max = props.get_double(kOfxParamPropMax, index);
    if (min == -DBL_MAX && max == DBL_MAX)
        return {};
    return format_number(min) + " to " + format_number(max);
}

[[noreturn]] void refuse(const Param& param, const std::string& takes, const std::string& text)
{
    throw HostError("parameter \"" + param.name() + "\" takes " + takes + ", not \"" + text + "\"", kOfxStatErrValue);
}

std::string options_text(const std::vector<std::string>& options)
{
    std::string text;
    for (const auto& option : options)
        text += (text.empty() ? "" : "|") + option;
    return text;
}

// Every value is read as a double, also for integer parameters, and converted to int only once all
// have passed. The result has exactly dimension() elements.
ParamValue parse_numbers(const Param& param, const std::string& text)
{
    const int n = param.dimension();
    const bool integer = param.kind() == ValueKind::integer;
    std::string takes = n == 1 ? (integer ? "an integer" : "a number")
                               : std::to_string(n) + (integer ? " integers" : " numbers") + " separated by commas";
    // The summary shows the range of the first dimension only; a value outside the range of
    // another dimension gets its own message below.
    if (const std::string range = range_text(param, 0); !range.empty())
        takes += " from " + range;
    const auto parts = split(text);
    if (int(parts.size()) != n)
        refuse(param, takes, text);
    std::vector<double> values(n);
    for (int i = 0; i < n; ++i) {
        // NaN passes every range test and out-of-range numbers do not convert to int: both are refused first.
        if (!parse_number(parts[i], values[i]) || !std::isfinite(values[i]))
            refuse(param, takes, text);
        // A double holds every int exactly, so these comparisons are exact: "3.0" and "1e3" are
        // taken as integers, "3.5" and "3000000000" are refused.
        if (integer && (values[i] < INT_MIN || values[i] > INT_MAX || values[i] != std::trunc(values[i])))
            refuse(param, takes, text);
        if (param.props().has(kOfxParamPropMin)) {
            const double min =
                integer ? param.props().get_int(kOfxParamPropMin, i) : param.props().get_double(kOfxParamPropMin, i);
            const double max =
                integer ? param.props().get_int(kOfxParamPropMax, i) : param.props().get_double(kOfxParamPropMax, i);
            if (n > 1 && (values[i] < min || values[i] > max)) {
                // Which of the values is out of its own range.
                const PropertySet& props = param.props();
                std::string name = "value " + std::to_string(i + 1);
                if (props.has(kOfxParamPropDimensionLabel) && !props.get_string(kOfxParamPropDimensionLabel, i).empty())
                    name = props.get_string(kOfxParamPropDimensionLabel, i) + " (value " + std::to_string(i + 1) + ")";
                throw HostError("parameter \"" + param.name() + "\" takes " + std::to_string(n) + " values; its " +
                                    name + " runs from " + range_text(param, i) + ", not " + parts[i] + " (in \"" +
                                    text + "\")",
                                kOfxStatErrValue);
            }
            if (values[i] < min || values[i] > max)
                refuse(param, takes, text);
        }
    }
    if (!integer)
        return values;
    // Each value is known to be whole and within int range here, so the conversion changes
    // nothing.
    return std::vector<int>(values.begin(), values.end());
}

}  // namespace

ParamValue parse_param_value(const Param& param, const std::string& text)
{
    if (is_type(param, kOfxParamTypeBoolean)) {
        const std::string word = lower(text);
        if (word == "true" || word == "yes" || word == "on" || word == "1")
            return std::vector<int>{1};
        if (word == "false" || word == "no" || word == "off" || word == "0")
            return std::vector<int>{0};
        refuse(param, "true or false", text);
    }
    if (is_type(param, kOfxParamTypeChoice)) {
        const auto options = param.props().get_strings(kOfxParamPropChoiceOption);
        // A label or a zero-based index will do, and the first option matching either way wins.
        // With the options 2, 4 and 8, the text "2" matches the first label and gives 0, while "1"
        // matches no label and gives index 1.
        for (int i = 0; i < int(options.size()); ++i)
            if (options[i] == text || text == std::to_string(i))
                return std::vector<int>{i};
        refuse(param, "one of " + options_text(options), text);
    }
    if (is_type(param, kOfxParamTypeStrChoice)) {
        const auto enums = param.props().get_strings(kOfxParamPropChoiceEnum);
        const auto labels = param.props().get_strings(kOfxParamPropChoiceOption);
        // The enum string is returned even when the text matched the label, so the label never
        // becomes the value. There may be fewer labels than enums, hence the size test.
        for (std::size_t i = 0; i < enums.size(); ++i)
            if (enums[i] == text || (i < labels.size() && labels[i] == text))
                return enums[i];
        refuse(param, "one of " + options_text(enums), text);
    }
    switch (param.kind()) {
    case ValueKind::text: return text;
    case ValueKind::integer:
    case ValueKind::real: return parse_numbers(param, text);
    case ValueKind::none: break;
    }
    throw HostError("parameter \"" + param.name() + "\" takes no value", kOfxStatErrValue);
}

// The label, secret and enabled properties are read without asking whether they exist, so a
// parameter lacking one makes this throw HostError.
std::string describe_param(const Param& param)
{
    const PropertySet& props = param.props();
    std::ostringstream out;
    out << param.name() << "  " << short_type(param.type()) << "  \"" << props.get_string(kOfxPropLabel) << "\"";
    if (param.kind() == ValueKind::text) {
        out << "  default \"" << props.get_string(kOfxParamPropDefault) << "\"";
    } else if (param.kind() != ValueKind::none) {
        out << "  default ";
        for (int i = 0; i < param.dimension(); ++i)
            out << (i ? "," : "")
                << (param.kind() == ValueKind::integer ? std::to_string(props.get_int(kOfxParamPropDefault, i))
                                                       : format_number(props.get_double(kOfxParamPropDefault, i)));
        if (const std::string range = range_text(param, 0); !range.empty())
            out << "  range " << range;
    }
    if (is_type(param, kOfxParamTypeChoice))
        out << "  options " << options_text(props.get_strings(kOfxParamPropChoiceOption));
    if (is_type(param, kOfxParamTypeStrChoice))
        out << "  options " << options_text(props.get_strings(kOfxParamPropChoiceEnum));
    if (props.get_int(kOfxParamPropSecret))
        out << "  (hidden)";
    if (!props.get_int(kOfxParamPropEnabled))
        out << "  (disabled)";
    return out.str();
}

}  // namespace vantelor::ofxhost
