// Property lists: the tree of values that settings files and resource lists (the sample-image
// list, user defaults) are made of, and its XML file form:
//   <plist version="1.0"><dict><key>upload</key><string>YES</string></dict></plist>
// with the elements string, integer, real, true, false, date (ISO 8601, UTC), data (Base64),
// array and dict. Reading is for outside files: whatever it cannot read, it rejects with a
// reason, never a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/date.h"

namespace base {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue, std::less<>>;
struct PlistData {
    std::vector<std::uint8_t> bytes;
    bool operator==(const PlistData&) const = default;
};

class PlistValue {
  public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Date, PlistData,
                                 PlistArray, PlistDictionary>;

    PlistValue() : storage_(std::string()) {}
    PlistValue(std::string v) : storage_(std::move(v)) {}
    PlistValue(const char* v) : storage_(std::string(v)) {}
    PlistValue(std::int64_t v) : storage_(v) {}
    PlistValue(int v) : storage_(std::int64_t{v}) {}
    PlistValue(double v) : storage_(v) {}
    PlistValue(bool v) : storage_(v) {}
    PlistValue(Date v) : storage_(v) {}
    PlistValue(PlistData v) : storage_(std::move(v)) {}
    PlistValue(PlistArray v) : storage_(std::move(v)) {}
    PlistValue(PlistDictionary v) : storage_(std::move(v)) {}

    // The value when it holds a T (one of the Storage types), else nullptr.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&storage_);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&storage_);
    }
    const Storage& storage() const { return storage_; }

    // In a dictionary, the value of the key; nullptr when absent or not a dictionary.
    const PlistValue* find(std::string_view key) const;

    bool operator==(const PlistValue& other) const;

  private:
    Storage storage_;
};

// Reads the XML form. On failure returns nullopt and, when `error` is given, says why.
std::optional<PlistValue> readPropertyList(std::string_view xml, std::string* error = nullptr);
std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& file,
                                               std::string* error = nullptr);

// The XML form of a value. Text that XML cannot carry (control characters, invalid UTF-8) is
// written as U+FFFD, so what is written can always be read back.
std::string writePropertyList(const PlistValue& value);

// Appends `text` as XML character data, as the property lists write it and any other XML the
// program makes: markup characters escaped, characters XML 1.0 cannot carry and invalid UTF-8
// replaced by U+FFFD.
void appendXmlText(std::string& out, std::string_view text);

}  // namespace base
