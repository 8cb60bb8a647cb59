/*
 * Checks that base::Bundle finds resources anywhere in a temporary folder tree and turns them into
 * percent-encoded file URLs. Also checks how base::paths chooses each directory: a setter first,
 * then the program's environment variables, then the XDG base directories.
 */
#include "platform/base/bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/base/paths.h"
#include "tests/platform/base/temp_dir.h"

namespace {

using testing_support::TempDir;

// Creates any missing parent folders, then writes the file's own name into it, so the file exists
// and has content; an existing file is overwritten.
void touch(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << p.filename().string();
}

TEST(Bundle, FindsResourcesByNameAndTypeInTheWholeTree) {
    TempDir dir;
    touch(dir / "Images.plist");
    touch(dir / "help/MainHelp.html");
    touch(dir / "help/deeper/CalibrationHelp.html");
    // b/ is created before a/, so finding a/Twice.html shows the lookup order comes from names,
    // not from creation order.
    touch(dir / "b/Twice.html");
    touch(dir / "a/Twice.html");
    touch(dir / "Tavrix Mobile EULA.pdf");
    touch(dir / "x/noext");
    base::Bundle bundle(dir.path());
    struct Case {
        const char* name;
        const char* type;
        std::optional<std::string> found;  // relative to the root
    };
    // An empty type matches a file without an extension. A right name with the wrong type, a name
    // that climbs out of the root, an absolute path and a folder all give nothing.
    const Case cases[] = {
        {"Images", "plist", "Images.plist"},
        {"MainHelp", "html", "help/MainHelp.html"},
        {"CalibrationHelp", "html", "help/deeper/CalibrationHelp.html"},
        {"Twice", "html", "a/Twice.html"},  // sub-folders in name order
        {"Tavrix Mobile EULA", "pdf", "Tavrix Mobile EULA.pdf"},
        {"noext", "", "x/noext"},
        {"MainHelp", "pdf", std::nullopt},
        {"Missing", "html", std::nullopt},
        {"", "", std::nullopt},
        {"../etc/passwd", "", std::nullopt},
        {"/etc/passwd", "", std::nullopt},
        {"help", "", std::nullopt},  // a folder is not a resource
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "." + c.type);
        auto p = bundle.pathForResource(c.name, c.type);
        if (c.found) {
            ASSERT_TRUE(p);
            // The path is compared relative to the root, so the check does not depend on where the
            // temporary folder lives.
            EXPECT_EQ(p->lexically_relative(dir.path()).string(), *c.found);
        } else {
            EXPECT_EQ(p, std::nullopt);
        }
    }
}

TEST(Bundle, ResourceUrlIsAPercentEncodedFileUrl) {
    TempDir dir;
    touch(dir / "Tavrix Mobile EULA.pdf");
    auto url = base::Bundle(dir.path()).urlForResource("Tavrix Mobile EULA", "pdf");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, base::fileUrl(dir.path()) + "/Tavrix%20Mobile%20EULA.pdf");
    // A space becomes %20, % becomes %25, # becomes %23 and ? becomes %3F, while the slashes are
    // kept.
    EXPECT_EQ(base::fileUrl("/a b/c%#?.html"), "file:///a%20b/c%25%23%3F.html");
}

TEST(Paths, EachDirectoryMovesByOptionOrEnvironment) {
    TempDir dir;
    // Overwriting with 1 replaces any value inherited from the shell running the test. These
    // variables stay set for the whole process until the unsetenv calls below.
    setenv("TAVRIX_DATA_DIR", (dir / "data").c_str(), 1);
    setenv("TAVRIX_CONFIG_DIR", (dir / "config").c_str(), 1);
    setenv("TAVRIX_BUNDLE_DIR", (dir / "bundle").c_str(), 1);
    EXPECT_EQ(base::paths::documentsDirectory(), dir / "data");
    EXPECT_EQ(base::paths::configDirectory(), dir / "config");
    EXPECT_EQ(base::paths::bundleDirectory(), dir / "bundle");
    // Bundle::main() takes its root from the same bundle directory.
    EXPECT_EQ(base::Bundle::main().root(), dir / "bundle");

    // The command line wins over the environment; an empty path gives it back.
    base::paths::setDocumentsDirectory(dir / "option");
    EXPECT_EQ(base::paths::documentsDirectory(), dir / "option");
    base::paths::setDocumentsDirectory({});
    EXPECT_EQ(base::paths::documentsDirectory(), dir / "data");

    // Without either: the XDG base directories.
    unsetenv("TAVRIX_DATA_DIR");
    unsetenv("TAVRIX_CONFIG_DIR");
    // With the program's own variables removed, the data and config directories fall under
    // XDG_DATA_HOME and XDG_CONFIG_HOME, plus the program's subfolder.
    setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "xdg-config").c_str(), 1);
    EXPECT_EQ(base::paths::documentsDirectory(), dir / "xdg-data" / "tavrix");
    EXPECT_EQ(base::paths::configDirectory(), dir / "xdg-config" / "tavrix");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    // The bundle variable is removed too, so later tests in this process see none of these
    // settings.
    unsetenv("TAVRIX_BUNDLE_DIR");

    // Both missing levels, made and here, are created in one call.
    EXPECT_TRUE(base::paths::ensureDirectory(dir / "made" / "here"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made" / "here"));
}

}  // namespace
