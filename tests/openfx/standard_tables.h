#pragma once
// The OpenFX standard's tables (tests/openfx/standard/*.tsv) as rows of columns, for conformance tests.

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantelor::test {

using Row = std::vector<std::string>;

// The rows of a tab-separated table file, header line left out.
inline std::vector<Row> read_table_file(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the table " + path);
    std::vector<Row> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        Row row;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            row.push_back(field);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

// The rows of one of the tables in tests/openfx/standard.
inline std::vector<Row> read_table(const std::string& file)
{
    return read_table_file(std::string(OFX_STANDARD_TABLES) + "/" + file);
}

// The type of each property of the standard's tables: "int", "double", "string", "pointer", or "value"
// (that of the parameter's value).
inline std::map<std::string, std::string> property_types()
{
    std::map<std::string, std::string> types;
    for (const Row& row : read_table("property-types.tsv"))
        types[row.at(0)] = row.at(1);
    return types;
}

inline std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

}  // namespace vantelor::test
