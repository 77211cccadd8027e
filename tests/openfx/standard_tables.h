#pragma once
// The OpenFX standard's tables (tests/openfx/standard/*.tsv) as rows of columns, for conformance tests.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantelor::test {

using Row = std::vector<std::string>;

// The rows of a tab-separated table, header line left out.
inline std::vector<Row> read_table(const std::string& file)
{
    std::ifstream in(std::string(OFX_STANDARD_TABLES) + "/" + file);
    if (!in)
        throw std::runtime_error("cannot read the table " + file);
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
