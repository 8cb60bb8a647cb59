/*
 * Two independent checks of a document live here: a recursive-descent Reader that walks the text
 * with a single cursor and builds an XmlElement tree, and a pass through expat that only answers
 * whether the text is well-formed. The Reader's methods all advance the shared position m_pos and
 * return false at the first thing they do not accept, so one failure anywhere makes the whole
 * parse nullopt. The lookup methods of XmlElement then search the finished tree by exact name.
 */
#include "tests/support/xml_tree.h"

#include <expat.h>

#include <cstdint>

namespace support {

// Linear scan that returns the first match; the Reader rejects duplicate keys, so a parsed element
// has at most one.
std::optional<std::string> XmlElement::attr(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) {
            return value;
        }
    }
    return std::nullopt;
}

const XmlElement* XmlElement::child(std::string_view childName) const {
    for (const auto& c : children) {
        if (c.name == childName) {
            return &c;
        }
    }
    return nullptr;
}

// Walks the path one step at a time: each step replaces the current set with every child of that
// name under each element in it. This keeps document order within a parent and parent order across
// the set. An empty path returns this element itself. A trailing slash leaves an empty remainder
// and is ignored. An empty step, as in "De//Re" or a leading "/", matches nothing, since parsed
// names are never empty.
std::vector<const XmlElement*> XmlElement::findAll(std::string_view path) const {
    std::vector<const XmlElement*> current{this};
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        std::vector<const XmlElement*> next;
        for (const auto* element : current) {
            for (const auto& c : element->children) {
                if (c.name == step) {
                    next.push_back(&c);
                }
            }
        }
        current = std::move(next);
    }
    return current;
}

// Collects every match and keeps the first, so it is the earliest in the order findAll produces.
const XmlElement* XmlElement::find(std::string_view path) const {
    auto all = findAll(path);
    return all.empty() ? nullptr : all.front();
}

namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // The declaration's contents are not checked, only its closing "?>", which is how the bare
    // "<?xml ?>" passes. Blanks before it are accepted too.
    std::optional<XmlElement> document() {
        skipBlanks();
        if (startsWith("<?xml")) {
            size_t end = m_text.find("?>", m_pos);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            m_pos = end + 2;
        }
        skipMisc();
        XmlElement root;
        if (!element(root, 0)) {
            return std::nullopt;
        }
        skipMisc();
        // Anything but blanks and comments after the root element makes the whole document fail.
        if (m_pos != m_text.size()) {
            return std::nullopt;
        }
        return root;
    }

  private:
    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == ':' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool startsWith(std::string_view s) const { return m_text.substr(m_pos, s.size()) == s; }
    void skipBlanks() {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos])) {
            ++m_pos;
        }
    }
    // Blanks and comments between top-level parts.
    void skipMisc() {
        for (;;) {
            skipBlanks();
            if (!startsWith("<!--")) {
                return;
            }
            size_t end = m_text.find("-->", m_pos + 4);
            if (end == std::string_view::npos) {
                // An unterminated comment leaves the cursor at "<!--", so the caller then fails on
                // it instead of looping here.
                return;
            }
            m_pos = end + 3;
        }
    }

    // On failure the cursor may already have moved past name characters; every caller treats false
    // as fatal, so this does no harm.
    bool name(std::string& out) {
        size_t start = m_pos;
        while (m_pos < m_text.size() && isNameChar(m_text[m_pos])) {
            ++m_pos;
        }
        if (m_pos == start) {
            return false;
        }
        char first = m_text[start];
        // A name may not begin with a digit, '-' or '.', though these may appear after the first
        // character.
        if ((first >= '0' && first <= '9') || first == '-' || first == '.') {
            return false;
        }
        out.assign(m_text.substr(start, m_pos - start));
        return true;
    }

    // Encodes one code point as UTF-8 of 1 to 4 bytes; for example 0xE9 gives 0xC3 0xA9.
    static void appendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // At '&': decodes one reference into out.
    bool reference(std::string& out) {
        size_t end = m_text.find(';', m_pos);
        // The ';' must lie within 12 characters of the '&'. This way a lone '&' followed much
        // later by an unrelated ';' fails instead of swallowing the text between them.
        if (end == std::string_view::npos || end - m_pos > 12) {
            return false;
        }
        std::string_view ref = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else if (ref.size() >= 2 && ref[0] == '#') {
            // Only a lowercase 'x' marks hex; "&#X41;" fails because 'X' is not a decimal digit.
            bool hex = ref[1] == 'x';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) {
                return false;
            }
            uint32_t code = 0;
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9') {
                    d = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = c - 'A' + 10;
                } else {
                    return false;
                }
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                // Checking after each digit keeps code at or below 0x10FFFF before the next
                // multiply, so uint32_t never overflows. For example, "&#x41;" gives 65, which
                // appends 'A'.
                if (code > 0x10FFFF) {
                    return false;
                }
            }
            // "&#0;" and "&#x0;" are rejected.
            if (code == 0) {
                return false;
            }
            appendUtf8(out, code);
        } else {
            return false;
        }
        return true;
    }

    bool element(XmlElement& out, int depth) {
        // The depth cap bounds recursion on deeply nested input: the root is depth 0, so the 202nd
        // level fails.
        if (depth > 200 || !startsWith("<")) {
            return false;
        }
        ++m_pos;
        if (!name(out.name)) {
            return false;
        }
        // Attributes.
        for (;;) {
            size_t before = m_pos;
            skipBlanks();
            if (startsWith("/>")) {
                m_pos += 2;
                out.selfClosing = true;
                return true;
            }
            if (startsWith(">")) {
                ++m_pos;
                break;
            }
            // If no blank was skipped, the tag would run straight into a name, so `<a x="1"y="2">`
            // fails here.
            if (m_pos == before) {
                return false;  // attributes must be separated by blanks
            }
            std::string key;
            if (!name(key)) {
                return false;
            }
            skipBlanks();
            if (!startsWith("=")) {
                return false;
            }
            ++m_pos;
            skipBlanks();
            if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\'')) {
                return false;
            }
            char quote = m_text[m_pos++];
            std::string value;
            // Attribute values are kept as written, without whitespace normalization, except that
            // references are decoded; a raw '<' fails.
            while (m_pos < m_text.size() && m_text[m_pos] != quote) {
                char c = m_text[m_pos];
                if (c == '<') {
                    return false;
                }
                if (c == '&') {
                    if (!reference(value)) {
                        return false;
                    }
                } else {
                    value += c;
                    ++m_pos;
                }
            }
            if (m_pos >= m_text.size()) {
                return false;
            }
            ++m_pos;
            if (out.attr(key)) {
                return false;  // duplicate attribute
            }
            out.attributes.emplace_back(std::move(key), std::move(value));
        }
        // Content.
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c == '<') {
                if (startsWith("</")) {
                    m_pos += 2;
                    std::string closing;
                    // The closing name must match this element's exactly; blanks are allowed
                    // before its '>'.
                    if (!name(closing) || closing != out.name) {
                        return false;
                    }
                    skipBlanks();
                    if (!startsWith(">")) {
                        return false;
                    }
                    ++m_pos;
                    return true;
                }
                if (startsWith("<!--")) {
                    size_t end = m_text.find("-->", m_pos + 4);
                    if (end == std::string_view::npos) {
                        return false;
                    }
                    m_pos = end + 3;
                    continue;
                }
                if (startsWith("<![CDATA[")) {
                    size_t end = m_text.find("]]>", m_pos + 9);
                    if (end == std::string_view::npos) {
                        return false;
                    }
                    // CDATA content is appended raw, with no reference decoding.
                    out.text.append(m_text.substr(m_pos + 9, end - m_pos - 9));
                    m_pos = end + 3;
                    continue;
                }
                // Any other '<', such as a processing instruction "<?", goes to element, whose
                // name check then fails.
                XmlElement child;
                if (!element(child, depth + 1)) {
                    return false;
                }
                out.children.push_back(std::move(child));
            } else if (c == '&') {
                if (!reference(out.text)) {
                    return false;
                }
            } else {
                out.text += c;
                ++m_pos;
            }
        }
        // Input ended before the matching end tag.
        return false;  // unterminated element
    }

    // A view only, so the caller's text must outlive the Reader. The XmlElement results copy what
    // they need into their own strings.
    std::string_view m_text;
    size_t m_pos = 0;
};

}  // namespace

std::optional<XmlElement> parseXml(std::string_view document) {
    return Reader(document).document();
}

bool isWellFormedXml(std::string_view document) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) {
        return false;
    }
    // The whole document is given in one call with isFinal set, so an incomplete document fails.
    // The parser is freed on both outcomes.
    bool ok =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

}  // namespace support
