#pragma once
// XMP profile packets made by the tests: attributes under an attribute list and base64 LUT items under
// the LUT list, laid out as profile files carry them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantelor::test {

inline std::string base64_encode(const std::vector<std::uint8_t>& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t group =
            bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
        if (i % 57 == 54)
            text += "\n";  // line breaks as encoders write them
    }
    return text;
}

struct XmpFixture {
    std::string attribute_list = "multilutAttributes.undo";  // or "clutAttributes.undo"
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::string> luts;  // the text of each LUT-list item

    /// Each LUT item carries a qualifier, so the XMP library lists the items one by one.
    std::string packet() const
    {
        std::string text = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:Vantelor="http://ns.vantelor.example/profile/1.0/">
)";
        text += "<Vantelor:" + attribute_list + "><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n";
        for (const auto& [name, value] : attributes)
            text += "<rdf:" + name + ">" + value + "</rdf:" + name + ">\n";
        text += "</rdf:li></rdf:Seq></Vantelor:" + attribute_list + ">\n";
        if (!luts.empty()) {
            text += "<Vantelor:multilutClutList.undo><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
                    "<rdf:clutList><rdf:Seq>\n";
            for (const std::string& lut : luts)
                text += "<rdf:li rdf:parseType=\"Resource\"><rdf:value>" + lut +
                        "</rdf:value><Vantelor:format>png</Vantelor:format></rdf:li>\n";
            text += "</rdf:Seq></rdf:clutList></rdf:li></rdf:Seq></Vantelor:multilutClutList.undo>\n";
        }
        text += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
        return text;
    }
};

}  // namespace vantelor::test
