/*
 * Reads and writes the XML form of property lists. Reading runs expat over the whole text in one
 * call. A Reader keeps a stack of open elements and collects leaf text. On each closing tag it
 * converts the leaf or finished container and hands it to the array or dictionary below it, or
 * makes it the root. Any broken rule stops the parser, and only the first reason is kept. Writing
 * walks the value recursively with tab indentation, and all text goes through appendXmlText so the
 * output reads back.
 */
#include "platform/base/property_list.h"

#include <expat.h>

#include <fstream>
#include <sstream>

#include "platform/base/base64.h"
#include "platform/base/number_format.h"

namespace base {

const PlistValue* PlistValue::find(std::string_view key) const {
    const auto* dict = as<PlistDictionary>();
    if (!dict)
        return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

bool PlistValue::operator==(const PlistValue& other) const {
    // Variant equality: values of different kinds are never equal, so the integer 1 and the real
    // 1.0 differ.
    return storage_ == other.storage_;
}

namespace {

// Bounds how many elements may be open at once while reading; starting a 201st is refused.
constexpr int kMaxDepth = 200;

std::string_view trimmed(std::string_view s) {
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    // Keeps the text from its first to its last non-blank character: " 12 \n" gives "12".
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Builds the tree from expat's events. Containers under construction sit on a stack; a
// dictionary also remembers the key that waits for its value.
class Reader {
  public:
    std::optional<PlistValue> read(std::string_view xml, std::string* error) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        if (!parser)
            return fail(error, "out of memory");
        parser_ = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Reader::onStart, &Reader::onEnd);
        XML_SetCharacterDataHandler(parser, &Reader::onText);
        // Entities declared in the document could expand without bound; property lists have none.
        XML_SetEntityDeclHandler(parser, &Reader::onEntity);
        // XML_Parse takes an int length, so larger input is refused rather than truncated by the
        // cast; XML_TRUE marks this as the final chunk.
        const bool ok =
            xml.size() <= static_cast<size_t>(INT32_MAX) &&
            XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
        // A handler that called stop has already left its own reason; only a plain syntax error
        // needs expat's line number and message.
        if (!ok && error_.empty()) {
            error_ = formatCLocale("XML error at line %lu: %s",
                                   static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                                   XML_ErrorString(XML_GetErrorCode(parser)));
        }
        XML_ParserFree(parser);
        if (!ok || !error_.empty())
            return fail(error, error_);
        if (!root_)
            return fail(error, "no value in the property list");
        return std::move(root_);
    }

  private:
    // One open element: containers grow in container, and leaves gather text in text; the element
    // name decides which applies.
    struct Frame {
        std::string element;
        PlistValue container;            // for array and dict
        std::optional<std::string> key;  // dict: the key waiting for its value
        std::string text;                // for leaf elements
    };

    static std::optional<PlistValue> fail(std::string* error, std::string why) {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    }

    // Keeps only the first reason, since later events may report knock-on failures; a
    // non-resumable stop makes XML_Parse return an error.
    void stop(std::string why) {
        if (error_.empty())
            error_ = std::move(why);
        XML_StopParser(parser_, XML_FALSE);
    }

    // Elements that hold only text; key is one of them, though its text becomes a dictionary key
    // rather than a value.
    static bool isLeaf(std::string_view e) {
        return e == "string" || e == "integer" || e == "real" || e == "true" || e == "false" ||
               e == "date" || e == "data" || e == "key";
    }

    static void onStart(void* data, const XML_Char* name, const XML_Char**) {
        static_cast<Reader*>(data)->start(name);
    }
    static void onEnd(void* data, const XML_Char* name) { static_cast<Reader*>(data)->end(name); }
    static void onText(void* data, const XML_Char* s, int len) {
        static_cast<Reader*>(data)->text(std::string_view(s, static_cast<size_t>(len)));
    }
    static void onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
        // Any entity declaration in the document's DTD aborts the read.
        static_cast<Reader*>(data)->stop("entity declarations are not allowed");
    }

    void start(std::string_view name) {
        if (!error_.empty())
            return;
        // The first element must be plist, and it opens no frame; its end tag later arrives with
        // an empty stack.
        if (!sawPlist_) {
            if (name != "plist")
                return stop("the root element is not <plist>");
            sawPlist_ = true;
            return;
        }
        if (stack_.size() >= kMaxDepth)
            return stop("nested too deeply");
        // Leaves may not contain elements: <string><array/></string> is refused.
        if (!stack_.empty() && isLeaf(stack_.back().element)) {
            return stop(formatCLocale("<%.40s> inside <%s>", std::string(name).c_str(),
                                      stack_.back().element.c_str()));
        }
        // A second top-level value after the root has finished, as in
        // <plist><true/><false/></plist>.
        if (stack_.empty() && root_)
            return stop("more than one value in the property list");
        if (name == "key") {
            // A key needs a dict with no key pending; any other element directly inside a dict
            // needs a key pending, so keys and values must alternate.
            if (stack_.empty() || stack_.back().element != "dict" || stack_.back().key) {
                return stop("<key> outside a dictionary or without a value");
            }
        } else if (!stack_.empty() && stack_.back().element == "dict" && !stack_.back().key) {
            return stop("a dictionary value without its <key>");
        }
        Frame f;
        f.element = std::string(name);
        if (name == "array") {
            f.container = PlistArray{};
        } else if (name == "dict") {
            f.container = PlistDictionary{};
        } else if (!isLeaf(name)) {
            return stop(formatCLocale("unknown element <%.40s>", std::string(name).c_str()));
        }
        stack_.push_back(std::move(f));
    }

    void text(std::string_view s) {
        if (!error_.empty())
            return;
        // Expat may split text across several calls, so leaf text is appended; whitespace between
        // container elements is allowed, and any other text is refused.
        if (!stack_.empty() && isLeaf(stack_.back().element)) {
            stack_.back().text.append(s);
        } else if (!trimmed(s).empty()) {
            stop("text outside a value");
        }
    }

    void end(std::string_view name) {
        if (!error_.empty())
            return;
        // Only </plist> closes with nothing open, since every other accepted start pushed a frame.
        if (stack_.empty())
            return;  // </plist>
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        // A key's text waits on the enclosing dict for the next value; start has already made sure
        // the parent is a dict with no key pending.
        if (f.element == "key") {
            stack_.back().key = std::move(f.text);
            return;
        }
        std::optional<PlistValue> value = leafOrContainer(f);
        if (!value)
            return;
        if (stack_.empty()) {
            root_ = std::move(value);
            return;
        }
        Frame& parent = stack_.back();
        if (auto* array = parent.container.as<PlistArray>()) {
            array->push_back(std::move(*value));
        } else if (auto* dict = parent.container.as<PlistDictionary>()) {
            (*dict)[std::move(*parent.key)] = std::move(*value);
            parent.key.reset();
        }
        (void)name;
    }

    std::optional<PlistValue> leafOrContainer(Frame& f) {
        const std::string& e = f.element;
        if (e == "array")
            return std::move(f.container);
        if (e == "dict") {
            // <dict><key>a</key></dict> ends with a key still pending that has no value to pair
            // with.
            if (f.key) {
                stop("a <key> without its value");
                return std::nullopt;
            }
            return std::move(f.container);
        }
        // String text is kept as it is, surrounding whitespace included, whereas the other leaves
        // are trimmed before parsing.
        if (e == "string")
            return PlistValue(std::move(f.text));
        // <true/> and <true></true> both read as true; any non-blank text inside is refused.
        if (e == "true" || e == "false") {
            if (!trimmed(f.text).empty()) {
                stop("text inside <true/> or <false/>");
                return std::nullopt;
            }
            return PlistValue(e == "true");
        }
        if (e == "integer") {
            if (auto v = parseInteger(trimmed(f.text)))
                return PlistValue(*v);
            stop("an <integer> that is not a whole number in range");
            return std::nullopt;
        }
        if (e == "real") {
            if (auto v = parseDouble(trimmed(f.text)))
                return PlistValue(*v);
            stop("a <real> that is not a number");
            return std::nullopt;
        }
        if (e == "date") {
            if (auto v = Date::parseIso8601(trimmed(f.text)))
                return PlistValue(*v);
            stop("a <date> that is not YYYY-MM-DDTHH:MM:SSZ");
            return std::nullopt;
        }
        if (e == "data") {
            if (auto v = base64Decode(f.text, Base64Input::Strict))
                return PlistValue(PlistData{std::move(*v)});
            stop("<data> that is not Base64");
            return std::nullopt;
        }
        stop("unknown element");
        return std::nullopt;
    }

    XML_Parser parser_ = nullptr;
    bool sawPlist_ = false;
    std::vector<Frame> stack_;
    std::optional<PlistValue> root_;
    std::string error_;
};

void write(std::string& out, const PlistValue& value, int depth) {
    // The root is written at depth 0 with no indent; each array or dict writes its children one
    // tab deeper, and a dict's keys share its children's indent.
    const std::string indent(static_cast<size_t>(depth), '\t');
    out += indent;
    if (const auto* s = value.as<std::string>()) {
        out += "<string>";
        appendXmlText(out, *s);
        out += "</string>\n";
    } else if (const auto* i = value.as<std::int64_t>()) {
        out += formatCLocale("<integer>%lld</integer>\n", static_cast<long long>(*i));
    } else if (const auto* d = value.as<double>()) {
        // %.17g gives enough digits for any double to parse back to the same value; inf and nan
        // print in forms parseDouble accepts.
        out += formatCLocale("<real>%.17g</real>\n", *d);
    } else if (const auto* b = value.as<bool>()) {
        out += *b ? "<true/>\n" : "<false/>\n";
    } else if (const auto* date = value.as<Date>()) {
        out += "<date>" + date->iso8601() + "</date>\n";
    } else if (const auto* data = value.as<PlistData>()) {
        out += "<data>" + base64Encode(data->bytes) + "</data>\n";
    } else if (const auto* array = value.as<PlistArray>()) {
        out += "<array>\n";
        for (const PlistValue& v : *array)
            write(out, v, depth + 1);
        out += indent + "</array>\n";
    } else if (const auto* dict = value.as<PlistDictionary>()) {
        out += "<dict>\n";
        for (const auto& [k, v] : *dict) {
            out += indent + "\t<key>";
            appendXmlText(out, k);
            out += "</key>\n";
            write(out, v, depth + 1);
        }
        out += indent + "</dict>\n";
    }
}

}  // namespace

void appendXmlText(std::string& out, std::string_view s) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == '&') {
                out += "&amp;";
            } else if (c == '<') {
                out += "&lt;";
            } else if (c == '>') {
                out += "&gt;";
            } else if (c == '\r') {
                out += "&#13;";  // a bare CR would be read back as a newline
            } else if (c < 0x20 && c != '\t' && c != '\n') {
                // Other C0 control characters, apart from tab and newline, cannot appear in XML
                // 1.0, so each becomes the replacement.
                out += kReplacement;
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // One UTF-8 sequence: its length from the lead byte, continuation bytes checked,
        // overlong forms, surrogates and values above U+10FFFF refused.
        size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // Lead bytes 0x80..0xC1 (continuation bytes or two-byte overlongs) are refused, 0xF5 and
        // up would exceed U+10FFFF, and a sequence cut off by the end of the text is refused too.
        bool good = n != 0 && i + n <= s.size() && c < 0xF5 && c >= 0xC2;
        // The lead byte's payload bits: 5, 4 or 3 of them for 2-, 3- or 4-byte sequences; when n
        // is 0 the value goes unused.
        std::uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; good && k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                good = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (good) {
            // For example, E0 80 80 decodes to 0 in three bytes, an overlong form, and ED A0 80
            // decodes to 0xD800, a surrogate; both are replaced, as are 0xFFFE and 0xFFFF, which
            // XML does not allow.
            if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
                good = false;
            }
        }
        if (good) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += kReplacement;
            // A bad sequence costs one replacement for its first byte, and the bytes after it are
            // examined afresh.
            ++i;
        }
    }
}

std::optional<PlistValue> readPropertyList(std::string_view xml, std::string* error) {
    return Reader().read(xml, error);
}

std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& file,
                                               std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        if (error)
            *error = "cannot read " + file.string();
        return std::nullopt;
    }
    return readPropertyList(buffer.str(), error);
}

std::string writePropertyList(const PlistValue& value) {
    // The plist root element is written here, so write itself handles only values.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    write(out, value, 0);
    out += "</plist>\n";
    return out;
}

}  // namespace base
