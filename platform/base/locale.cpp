/*
 * Takes the first non-empty of LC_ALL, the category's own variable and LANG, strips the codeset
 * and modifier, and returns the rest as an identifier joined by '_', with en_US as the default.
 */
#include "platform/base/locale.h"

#include <cstdlib>
#include <string_view>

namespace base {

namespace {

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string userLocale(LocaleCategory category) {
    std::string_view name = variable("LC_ALL");
    if (name.empty()) {
        name = variable(category == LocaleCategory::Time ? "LC_TIME" : "LC_MESSAGES");
    }
    if (name.empty()) {
        name = variable("LANG");
    }
    // language[_territory][.codeset][@modifier]
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") {
        return "en_US";
    }
    std::string id;
    for (char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '_' && c != '-') {
            return "en_US";  // not a locale name
        }
        // Hyphens become underscores, so "pt-BR" gives "pt_BR".
        id += c == '-' ? '_' : c;
    }
    return id;
}

std::string userLanguage(LocaleCategory category) {
    const std::string id = userLocale(category);
    // With no '_', find gives npos and the whole id is kept: "fr" stays "fr", while "en_US" gives
    // "en".
    return id.substr(0, id.find('_'));
}

}  // namespace base
