// A small strict XML reader for what the agent sends (elements, attributes, text, entity and
// character references, comments, an optional declaration), so tests can assert on the
// structure of a message instead of matching bytes. Not a general XML parser: no DTDs,
// no namespaces (prefixed names are kept as they are written).
//
// Usage:
//   auto doc = support::parseXml(request.xmlBody());   // std::nullopt when not well-formed
//   ASSERT_TRUE(doc);
//   EXPECT_EQ(doc->name, "eMessage");
//   const support::XmlElement* re = doc->find("De/Re");
//   EXPECT_EQ(re->attr("y"), "3");
//   for (const auto* di : doc->findAll("De/Da/Di")) { ... di->text ... }
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

struct XmlElement {
    std::string name{};
    std::vector<std::pair<std::string, std::string>> attributes{};  // in document order
    std::vector<XmlElement> children{};
    std::string text{};  // all character data directly inside, concatenated, references decoded
    bool selfClosing = false;

    // The attribute's value; nullopt when absent. Names compare exactly.
    std::optional<std::string> attr(std::string_view name) const;
    // The first child element of that name, or null.
    const XmlElement* child(std::string_view name) const;
    // The first element along a '/'-separated path of child names ("De/Re"), or null.
    const XmlElement* find(std::string_view path) const;
    // Every element along the path (each step may match several children).
    std::vector<const XmlElement*> findAll(std::string_view path) const;
};

// Parses a whole document: at most one leading "<?xml ...?>" declaration (also the agent's
// bare "<?xml ?>"), one root element, nothing but blanks after it.
std::optional<XmlElement> parseXml(std::string_view document);

// Whether expat, as a server would, reads the document as well-formed XML 1.0 in UTF-8: every
// character one XML allows, every sequence valid UTF-8. The agent's bare "<?xml ?>" is no
// declaration expat accepts; pass the document without it.
bool isWellFormedXml(std::string_view document);

}  // namespace support
