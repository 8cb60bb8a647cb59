/*
 * Resolves a key to text by finding the table file, with the user's language folder preferred.
 * Each table is read once into a map, and the maps are cached by file path behind one mutex.
 */
#include "platform/base/localized_strings.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/base/bundle.h"
#include "platform/base/locale.h"
#include "platform/base/log.h"
#include "platform/base/property_list.h"

namespace base {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

std::optional<std::filesystem::path> tablePath(std::string_view table) {
    const Bundle bundle = Bundle::main();
    const std::string name(table);
    const std::string localised = userLanguage(LocaleCategory::Messages) + ".lproj/" + name;
    // The folder and table name go in as one relative name, which passes the bundle's check
    // because it holds no "..", and it is tried at every level of the bundle tree.
    if (auto path = bundle.pathForResource(localised, "strings")) {
        return path;
    }
    return bundle.pathForResource(name, "strings");
}

Table readTable(const std::filesystem::path& path) {
    Table table;
    std::string error;
    const auto plist = readPropertyListFile(path, &error);
    const PlistDictionary* entries = plist ? plist->as<PlistDictionary>() : nullptr;
    if (!entries) {
        logf("strings: cannot read %s: %s", path.c_str(),
             plist ? "not a dictionary" : error.c_str());
        return table;
    }
    for (const auto& [key, value] : *entries) {
        // Entries whose values are not strings are skipped without a log line.
        if (const std::string* text = value.as<std::string>()) {
            table.emplace(key, *text);
        }
    }
    return table;
}

}  // namespace

std::string localizedString(std::string_view key, std::string_view table, std::string_view value) {
    static std::mutex mutex;
    static std::map<std::string, Table> tables;  // by the file's path
    const std::string fallback(value.empty() ? key : value);
    const auto path = tablePath(table);
    if (!path) {
        return fallback;
    }
    std::lock_guard lock(mutex);
    auto it = tables.find(path->string());
    if (it == tables.end()) {
        // A table that fails to read is cached empty, so its error is logged once per path and
        // later lookups use the fallback.
        it = tables.emplace(path->string(), readTable(*path)).first;
    }
    const auto entry = it->second.find(key);
    return entry == it->second.end() ? fallback : entry->second;
}

}  // namespace base
