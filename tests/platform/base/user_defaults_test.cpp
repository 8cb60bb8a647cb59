/*
 * Tests UserDefaults, a key-value store kept in a property-list file, each test in a TempDir of
 * its own. The cases cover how stored values read as bool, integer and string, how registered
 * fallbacks give way to stored values, and how values survive into a later instance on the same
 * path. They also cover a damaged file being kept under a name of its own, and writes that fail
 * being reported once while the values stay in memory. Later instances read what earlier ones
 * wrote, so the order in which they are built matters.
 */
#include "platform/base/user_defaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/platform/base/unprivileged_child.h"
#include "tests/support/full_disk.h"

namespace {

using base::PlistDictionary;
using base::PlistValue;
using base::UserDefaults;
using testing_support::TempDir;

// A file that cannot be opened reads as an empty string, because the iterator over a failed stream
// is already at its end.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next line runs.
void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(UserDefaultsCoercion, BoolIntegerStringOfEachKind) {
    struct Case {
        const char* name;
        PlistValue value;
        bool asBool;
        std::int64_t asInteger;
        std::optional<std::string> asString;
    };
    // The table pins the rules down. A string is true when it starts with Y, y or T, or holds a
    // nonzero integer after leading spaces and a sign ("  -007" gives -7). A real is cut toward
    // zero (-2.75 gives -2). Booleans read as 1 and 0, and an array has no string form.
    const Case cases[] = {
        {"YES string", "YES", true, 0, "YES"},
        {"NO string", "NO", false, 0, "NO"},
        {"lower y", "yes", true, 0, "yes"},
        {"true string", "true", true, 0, "true"},
        {"T prefix", "Tuesday", true, 0, "Tuesday"},
        {"digit 1-9", "7 dwarfs", true, 7, "7 dwarfs"},
        {"zero string", "0", false, 0, "0"},
        {"leading space sign zeros", "  -007", true, -7, "  -007"},
        {"only zeros", "000", false, 0, "000"},
        {"empty string", "", false, 0, ""},
        {"F string", "FALSE", false, 0, "FALSE"},
        {"integer", PlistValue(5), true, 5, "5"},
        {"zero integer", PlistValue(0), false, 0, "0"},
        {"real cut toward zero", PlistValue(-2.75), true, -2, "-2.75"},
        {"boolean true", PlistValue(true), true, 1, "1"},
        {"boolean false", PlistValue(false), false, 0, "0"},
        {"array", PlistValue(base::PlistArray{PlistValue(1)}), false, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        // All cases share one loop, so the trace names the failing one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UserDefaults::toBool(c.value), c.asBool);
        EXPECT_EQ(UserDefaults::toInteger(c.value), c.asInteger);
        EXPECT_EQ(UserDefaults::toString(c.value), c.asString);
    }
}

TEST(UserDefaults, MissingKeyReadsAsFalseZeroAndNone) {
    TempDir dir;
    UserDefaults d(dir / "defaults.plist");
    EXPECT_FALSE(d.boolValue("upload"));
    EXPECT_EQ(d.integerValue("upload"), 0);
    EXPECT_EQ(d.stringValue("upload"), std::nullopt);
    EXPECT_EQ(d.object("upload"), std::nullopt);
    // Reading alone, even of missing keys, creates no file.
    EXPECT_FALSE(std::filesystem::exists(dir / "defaults.plist"));
}

TEST(UserDefaults, RegistrationsMergeAndStoredValuesWin) {
    TempDir dir;
    UserDefaults d(dir / "defaults.plist");
    d.registerDefaults({{"upload", "YES"}, {"qaTestMethod", "METHOD1"}});
    // A second registration adds its keys and overrides ones already registered, so qaTestMethod
    // reads METHOD2.
    d.registerDefaults({{"NorvanePartnerIdKey", ""}, {"qaTestMethod", "METHOD2"}});
    EXPECT_TRUE(d.boolValue("upload"));
    EXPECT_EQ(d.stringValue("qaTestMethod"), "METHOD2");
    EXPECT_EQ(d.stringValue("NorvanePartnerIdKey"), "");

    d.setBool("upload", false);
    EXPECT_FALSE(d.boolValue("upload"));
    // Removing the stored value uncovers the registered fallback rather than leaving the key
    // empty.
    d.removeObject("upload");
    EXPECT_TRUE(d.boolValue("upload"));  // the fallback answers again
    // Fallbacks never reach the file.
    d.setString("uuid", "X");
    EXPECT_EQ(readFile(dir / "defaults.plist").find("qaTestMethod"), std::string::npos);
}

TEST(UserDefaults, StoredValuesSurviveAReopen) {
    TempDir dir;
    {
        // The folder sub does not exist yet, so writing must create it.
        UserDefaults d(dir / "sub" / "defaults.plist");  // the directory is created
        // The value holds <, >, & and quotes, which must be escaped in the XML and come back
        // unchanged.
        d.setString("Tavrix device name", "Ward <3> & \"east\"");
        d.setBool("terminated", true);
        d.setInteger("ViewerViewController.Mode", 2);
        d.setObject("when", PlistValue(base::Date::sinceReferenceDate(1000)));
    }
    UserDefaults again(dir / "sub" / "defaults.plist");
    EXPECT_EQ(again.stringValue("Tavrix device name"), "Ward <3> & \"east\"");
    EXPECT_TRUE(again.boolValue("terminated"));
    EXPECT_EQ(again.integerValue("ViewerViewController.Mode"), 2);
    EXPECT_EQ(again.object("when"), PlistValue(base::Date::sinceReferenceDate(1000)));
    // Written atomically: no temporary file is left beside it.
    int files = 0;
    // Exactly one entry means the write left no temporary file behind.
    for (auto& e : std::filesystem::directory_iterator(dir / "sub")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(UserDefaults, DamagedFileIsLoggedSetAsideAndNotOverwritten) {
    const char* damaged[] = {
        "<plist><dict><key>upload</key>",           // cut off
        "not xml at all",                           // garbage
        "<plist version=\"1.0\"><array/></plist>",  // not a dictionary
    };
    for (const char* bytes : damaged) {
        SCOPED_TRACE(bytes);
        TempDir dir;
        writeFile(dir / "defaults.plist", bytes);
        // Collects the lines logged while it lives, so only this instance's messages are checked.
        base::LogCapture log;
        UserDefaults d(dir / "defaults.plist");
        EXPECT_TRUE(log.contains("damaged"));
        EXPECT_FALSE(d.boolValue("upload"));
        // The write goes to defaults.plist itself; the damaged bytes must already be kept
        // elsewhere.
        d.setBool("upload", true);
        // The damaged bytes are kept in a file of their own, which setAside names.
        bool kept = false;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) {
            // rfind with position 0 acts as a starts-with test on the file name.
            if (e.path().filename().string().rfind("defaults-damaged-", 0) == 0) {
                kept = readFile(e.path()) == bytes;
            }
        }
        EXPECT_TRUE(kept);
        ASSERT_TRUE(d.setAside().has_value());
        EXPECT_EQ(readFile(d.setAside()->keptAs), bytes);
        EXPECT_TRUE(log.contains("set aside as " + d.setAside()->keptAs.string()));
        EXPECT_FALSE(d.setAside()->why.empty());
        // Fresh instances find a valid file holding the new value, and so report nothing set
        // aside.
        EXPECT_TRUE(UserDefaults(dir / "defaults.plist").boolValue("upload"));
        EXPECT_FALSE(UserDefaults(dir / "defaults.plist").setAside().has_value());
    }
}

// Damaged files set aside in the same second (runs with the same start time) are each kept,
// under names of their own.
TEST(UserDefaults, DamagedFilesSetAsideInOneSecondAreEachKept) {
    // Holds time still, so all three set-asides see the same second and would clash if named by
    // time alone.
    base::ManualClock clock;
    TempDir dir;
    std::set<std::filesystem::path> asides;
    // Each pass puts new damaged bytes in the file's place, because the previous instance wrote
    // nothing over them.
    for (const char* bytes : {"first damaged", "second damaged", "third damaged"}) {
        writeFile(dir / "defaults.plist", bytes);
        UserDefaults d(dir / "defaults.plist");
        ASSERT_TRUE(d.setAside().has_value());
        asides.insert(d.setAside()->keptAs);
    }
    ASSERT_EQ(asides.size(), 3u);
    std::set<std::string> kept;
    for (const auto& aside : asides) {
        // The names carry a date and a time; in one second the second and third get -2 and -3,
        // which the three distinct paths and this pattern require together.
        EXPECT_TRUE(std::regex_match(aside.filename().string(),
                                     std::regex(R"(defaults-damaged-\d{8}-\d{6}(-[23])?\.plist)")))
            << aside;
        kept.insert(readFile(aside));
    }
    EXPECT_EQ(kept, (std::set<std::string>{"first damaged", "second damaged", "third damaged"}));
}

// Defaults that cannot be written are kept in memory, and the handler hears of it once, with
// why: a read-only folder, a full disk, something in the file's place that is not read.
TEST(UserDefaults, AWriteThatFailsIsToldOnceWithWhy) {
    struct Case {
        const char* name;
        // Returns false when the condition cannot be set up on this machine, and the case is then
        // only noted.
        std::function<bool(const std::filesystem::path& dir)> make;  // false: not here
        bool unprivileged;  // the body runs where permissions bind
        std::string why;    // after the file's path
    };
    // Declared outside the cases so the mounted disk outlives the lambda and lasts through the
    // body; it is reset at the end of each pass.
    std::unique_ptr<support::FullDisk> fullDisk;
    const Case cases[] = {
        {"a read-only folder",
         [](const std::filesystem::path& dir) {
             // 0555 removes write permission, which binds only a user other than root, hence the
             // unprivileged child.
             std::filesystem::permissions(dir, std::filesystem::perms(0555));
             return true;
         },
         true, " cannot be written (Permission denied)"},
        {"a full disk",
         [&fullDisk](const std::filesystem::path& dir) {
             // Mounts a 64k filesystem at the folder and fills it; either step failing skips the
             // case.
             fullDisk = support::FullDisk::mount(dir, "64k");
             return fullDisk && fullDisk->fill();
         },
         false, " cannot be written (No space left on device)"},
        {"a folder in its place",
         [](const std::filesystem::path& dir) {
             return std::filesystem::create_directory(dir / "defaults.plist");
         },
         false, " is neither read nor written (not a regular file)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir top;
        const auto dir = top / "config";
        std::filesystem::create_directory(dir);
        // Opens the top folder to every user, so a child running as another user can still reach
        // config inside it.
        std::filesystem::permissions(top.path(), std::filesystem::perms(0755));
        if (!k.make(dir)) {
            std::cout << "[ NOTE     ] " << k.name << " cannot be made here\n";
            continue;
        }
        const auto file = dir / "defaults.plist";
        // The handler must hear exactly this text: "the file", the path, then the case's own
        // ending.
        const std::string why = "the file " + file.string() + k.why;
        const auto body = [&] {
            UserDefaults d(file);
            std::vector<std::string> heard;
            d.setWriteFailureHandler([&](const std::string& w) { heard.push_back(w); });
            // setString reports a failed write by returning false.
            const bool written = d.setString("name", "Reading room");
            // Further failing writes, a removal and another set must not call the handler again,
            // while the values still change in memory.
            d.setBool("answered", true);
            d.removeObject("name");
            d.setString("name", "Ward 2");
            // A handler set after the failure hears of it at once, and once.
            UserDefaults later(file);
            later.setString("name", "x");
            std::vector<std::string> heardLater;
            later.setWriteFailureHandler([&](const std::string& w) { heardLater.push_back(w); });
            later.setString("name", "y");
            return !written && heard == std::vector<std::string>{why} &&
                   heardLater == std::vector<std::string>{why} &&
                   d.stringValue("name") == "Ward 2" && d.boolValue("answered");
        };
        // In the child, assertions cannot reach the test, so the body's result carries everything
        // it found.
        EXPECT_TRUE(k.unprivileged ? testing_support::inUnprivilegedChild(body) : body());
        // Gives write permission back so TempDir can remove the folder.
        std::filesystem::permissions(dir, std::filesystem::perms(0700));
        // Releases the full disk before the TempDir of this pass is removed.
        fullDisk.reset();
    }
}

// What is not a regular file of a bounded size in the defaults' place is neither read (a pipe
// must not hold the start of the program) nor replaced: the values live for this run only.
TEST(UserDefaults, APipeFolderOrHugeFileIsNotReadNorWrittenOver) {
    TempDir dir;
    const auto file = dir / "defaults.plist";
    const std::function<void()> makes[] = {
        [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
        [&] { std::filesystem::create_directory(file); },
        [&] {
            writeFile(file, "<plist><dict></dict></plist>");
            // Growing the file one byte past kMaxFileSize keeps a valid plist at its start, so
            // only the size can be the reason for refusing it.
            std::filesystem::resize_file(file, UserDefaults::kMaxFileSize + 1);
        },
    };
    const char* reasons[] = {"not a regular file", "not a regular file", "larger than"};
    for (size_t i = 0; i < std::size(makes); ++i) {
        SCOPED_TRACE(reasons[i]);
        // Clears what the previous case left in the file's place.
        std::filesystem::remove_all(file);
        makes[i]();
        // symlink_status records the type of the entry itself, to show afterwards that it was not
        // replaced.
        const auto type = std::filesystem::symlink_status(file).type();
        base::LogCapture log;
        UserDefaults defaults(file);
        // Exactly one line: the refusal is logged once and no write failure is logged on top of
        // it.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(reasons[i])) << log.lines()[0];
        defaults.setString("Tavrix device name", "Reading room 2");
        EXPECT_EQ(defaults.stringValue("Tavrix device name"), "Reading room 2");
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), type);
        // One entry in the folder shows that nothing was set aside or written beside the item.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
                  std::ptrdiff_t{1});
    }
}

TEST(UserDefaults, SafeFromSeveralThreads) {
    TempDir dir;
    UserDefaults d(dir / "defaults.plist");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread writes its own key and reads its neighbour's, so reads and writes overlap;
        // the values read are dropped.
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 25; ++i) {
                d.setInteger("key" + std::to_string(t), i);
                (void)d.integerValue("key" + std::to_string((t + 1) % 4));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // A new instance reads the file, so 24, the last value each thread wrote, must have reached
    // the disk.
    UserDefaults again(dir / "defaults.plist");
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(again.integerValue("key" + std::to_string(t)), 24);
}

}  // namespace
