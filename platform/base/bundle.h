// The bundle: the program's read-only resources (pictures, HTML pages, shader sources, the
// sample-image list), found by name and type ("MainHelp", "html"). Resources may sit in
// sub-folders (resources/help/MainHelp.html): the whole tree is searched, the top level first,
// then the sub-folders in name order, so a name that occurs twice always gives the same file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Bundle {
  public:
    // The program's bundle at base::paths::bundleDirectory() (looked up at each call, so a
    // test may move it).
    static Bundle main();

    explicit Bundle(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // The file "<name>.<type>" (just "<name>" when the type is empty), or nullopt when the
    // bundle has none. A name that is empty, absolute or climbs out ("..") finds nothing.
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view type) const;

    // The same as a "file://" URL (path bytes outside the unreserved set percent-encoded).
    std::optional<std::string> urlForResource(std::string_view name, std::string_view type) const;

  private:
    std::filesystem::path root_;
};

// "file://" and the absolute path, percent-encoded (RFC 8089 §2, RFC 3986 §2.1).
std::string fileUrl(const std::filesystem::path& absolutePath);

}  // namespace base
