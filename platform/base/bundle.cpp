/*
 * Finds read-only resources by relative name under a root directory and turns them into file URLs.
 * pathForResource builds "name.type" and refuses names that could leave the root through
 * isSafeName. It then hands the relative path to search, which tries it at the root and then in
 * sub-directories, level by level. urlForResource makes that result absolute and normalised, and
 * fileUrl percent-encodes it.
 */
#include "platform/base/bundle.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/base/paths.h"

namespace base {
namespace {

bool isSafeName(const std::filesystem::path& relative) {
    if (relative.empty() || relative.is_absolute())
        return false;
    // Iterating a path yields its components, so "help/../x" is refused at its ".." part while
    // "de.lproj/x" passes.
    for (const auto& part : relative) {
        if (part == "..")
            return false;
    }
    return true;
}

// Breadth-first over the tree below `dir`, each level in name order.
std::optional<std::filesystem::path> search(const std::filesystem::path& root,
                                            const std::filesystem::path& relative) {
    std::vector<std::filesystem::path> level{root};
    // At most 16 levels are tried, with the root as depth 0, so a resource nested more than 15
    // folders below the root is not found.
    for (int depth = 0; depth < 16 && !level.empty(); ++depth) {
        std::vector<std::filesystem::path> next;
        for (const auto& dir : level) {
            std::error_code ec;
            const auto candidate = dir / relative;
            if (std::filesystem::is_regular_file(candidate, ec))
                return candidate;
            std::vector<std::filesystem::path> subdirs;
            for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->is_directory(ec))
                    subdirs.push_back(it->path());
            }
            // Each directory's sub-folders are sorted before they are appended, so the next level
            // runs parent by parent and by name within a parent, and a repeated name resolves to
            // the same file on every run.
            std::sort(subdirs.begin(), subdirs.end());
            next.insert(next.end(), subdirs.begin(), subdirs.end());
        }
        level = std::move(next);
    }
    return std::nullopt;
}

}  // namespace

Bundle Bundle::main() {
    return Bundle(paths::bundleDirectory());
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name,
                                                             std::string_view type) const {
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    const std::filesystem::path relative(file);
    if (name.empty() || !isSafeName(relative))
        return std::nullopt;
    return search(root_, relative);
}

std::optional<std::string> Bundle::urlForResource(std::string_view name,
                                                  std::string_view type) const {
    auto path = pathForResource(name, type);
    if (!path)
        return std::nullopt;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*path, ec);
    if (ec)
        return std::nullopt;
    return fileUrl(absolute.lexically_normal());
}

std::string fileUrl(const std::filesystem::path& absolutePath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolutePath.string()) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // A space (0x20) becomes "%20": the high nibble gives '2' and the low nibble gives
            // '0'.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace base
