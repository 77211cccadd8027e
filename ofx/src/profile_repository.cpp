/*
 * Reads profile catalogues as bounded, normalised JSON and works out where they lie on disk.
 * read_catalogue_stream collects the raw text, and canonical_catalogue checks its size, runs
 * CatalogueGate over it, and only then builds the document, narrows its floats and writes it out
 * again. catalogue_stamp describes a file by its existence, size and time, so that a change can be
 * noticed. Failures in reading or parsing come back as an Error whose text starts with "Catalogue
 * refused".
 */
#include "vantelor/ofx/profile_repository.h"

#include <vantelor/platform/paths.h>

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>

namespace vantelor::ofx {

namespace {

using json = nlohmann::ordered_json;

// Walks the document once without building it: stops at the first level beyond the limit or the first
// number outside the float range, so that a hostile document costs no more than its size.
class CatalogueGate : public nlohmann::json_sax<json> {
public:
    std::string reason;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t value, const string_t& text) override
    {
        // 1e39 is a finite double but exceeds FLT_MAX, about 3.4e38. Narrowed to float it would no
        // longer be finite, and JSON has no way to write that.
        if (std::isfinite(value) && std::fabs(value) <= FLT_MAX)
            return true;
        reason = "the number " + text + " is not a finite float";
        return false;
    }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override
    {
        reason = e.what();
        return false;
    }

private:
    bool enter()
    {
        // The depth is counted before the test, so nesting of exactly max_catalogue_depth passes
        // and one more level stops the parse. Objects and arrays share the count.
        if (++depth_ <= max_catalogue_depth)
            return true;
        reason = "nested deeper than " + std::to_string(max_catalogue_depth) + " levels";
        return false;
    }
    bool leave()
    {
        --depth_;
        return true;
    }

    int depth_ = 0;
};

// Every float is stored as a 32-bit float by the records, so narrowing first loses nothing and leaves
// only numbers that the cereal reader parses exactly.
void narrow_numbers(json& value)
{
    // 0.1 becomes 0.10000000149011612, the double equal to the nearest float. Integers are left
    // alone. The recursion is bounded because canonical_catalogue runs the gate first.
    if (value.is_number_float())
        value = static_cast<double>(static_cast<float>(value.get<double>()));
    else if (value.is_structured())
        for (json& child : value)
            narrow_numbers(child);
}

Error refused(const std::string& reason)
{
    return Error(ErrorCode::exception, "Catalogue refused: " + reason);
}

}  // namespace

expected<std::string> canonical_catalogue(std::string_view text)
{
    if (text.size() > max_catalogue_bytes)
        return unexpected(refused("larger than 16 MB"));
    CatalogueGate gate;
    // Returning false from a gate callback ends the parse and makes this false, with the cause in
    // gate.reason.
    if (!json::sax_parse(text, &gate, nlohmann::detail::input_format_t::json, true, false))
        return unexpected(refused(gate.reason.empty() ? "not a JSON document" : gate.reason));
    try {
        json document = json::parse(text, nullptr, true, false);
        narrow_numbers(document);
        return document.dump();
    } catch (const std::exception& e) {
        return unexpected(refused(e.what()));
    }
}

expected<std::string> read_catalogue_stream(std::istream& in)
{
    std::string text;
    char chunk[1 << 16];
    // The last read usually falls short and fails, yet its bytes count, hence the gcount test. A
    // file of 100000 bytes gives 65536, then 34464 with a failed read, then 0, which ends the
    // loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested after each chunk, so an endless stream is dropped at most 64 KiB past the limit.
        if (text.size() > max_catalogue_bytes)
            return unexpected(refused("larger than 16 MB"));
    }
    if (in.bad())
        return unexpected(refused("the file could not be read"));
    return text;
}

std::string default_profiles_folder()
{
    return platform::native_path(platform::bundle_folder() + "\\Contents\\Resources\\profiles");
}

CatalogueStamp catalogue_stamp(const std::string& path)
{
    // The error_code overloads keep a missing file, or one that vanishes between these calls, from
    // throwing.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status))
        return {};
    CatalogueStamp stamp;
    stamp.exists = true;
    stamp.size = std::filesystem::file_size(path, error);
    stamp.time = std::filesystem::last_write_time(path, error);
    return stamp;
}

std::string profile_list_path(const std::string& folder, const std::string& name, const std::string& group,
                              int category)
{
    std::string file = "index_";
    // With group "g", category -1 gives "index_g.json", and a category named "film" would give
    // "index_film_g.json". An id that is not in the table adds nothing, just as -1 does.
    for (const ProfileCategory& c : profile_categories)
        if (c.id == category && category != -1)
            file += std::string(c.name) + "_";
    return platform::native_path(folder + "\\" + name + "\\" + file + group + ".json");
}

}  // namespace vantelor::ofx
