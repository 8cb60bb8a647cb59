/*
 * Splits a URL's query, the text after its first '?', into '&'-separated items held in variables_,
 * which valueForVariable scans in order for the first matching 'name=value'.
 */
#include "app/integration/URLParser.h"

namespace app {

URLParser URLParser::initWithURLString(std::string_view text) {
    URLParser parser;
    const std::size_t question = text.find('?');
    if (question == std::string_view::npos)
        return parser;
    std::size_t i = question;
    for (;;) {
        // Skipping runs of '&' and '?' drops empty items: "?a&&b" yields "a" and "b".
        while (i < text.size() && (text[i] == '&' || text[i] == '?'))
            ++i;
        if (i >= text.size())
            break;
        const std::size_t end = text.find('&', i);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        parser.variables_.emplace_back(text.substr(i, stop - i));
        i = stop;
    }
    return parser;
}

std::optional<std::string> URLParser::valueForVariable(std::string_view name) const {
    for (const std::string& item : variables_) {
        // The strict '>' requires a non-empty value after '='.
        if (item.size() > name.size() + 1 && item.compare(0, name.size(), name) == 0 &&
            item[name.size()] == '=')
            return item.substr(name.size() + 1);
    }
    return std::nullopt;
}

}  // namespace app
