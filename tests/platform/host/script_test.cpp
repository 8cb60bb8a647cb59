// Reading event scripts.
#include "platform/host/script.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/headless.h"
#include "platform/system/clipboard.h"

namespace {

using Kind = host::ScriptCommand::Kind;

TEST(ScriptTest, ReadsEveryCommand) {
    const std::string text =
        "# a comment\n"
        "\n"
        "tap 10 20\n"
        "tap 10 20 2\n"
        "drag 1 2 3 4 5\n"
        "down 1 1\nmove 2 2\nup 3 3\n"
        "wait 0.25\n"
        "rotate\n"
        "size 768 1024\n"
        "alert 1\n"
        "alert Yes please\n"
        "snapshot out dir/shot.png\n"
        "pinch 500 400 100 300 4\n";
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(host::parseScript(text, commands, error)) << error;
    ASSERT_EQ(commands.size(), 13u);
    EXPECT_EQ(commands[0].kind, Kind::Tap);
    EXPECT_EQ(commands[0].line, 3);
    // A third value on tap is the tap count; the plain tap at index 0 is read with two values.
    EXPECT_EQ(commands[1].numbers, (std::vector<double>{10, 20, 2}));
    EXPECT_EQ(commands[2].numbers.size(), 5u);
    EXPECT_EQ(commands[6].numbers, (std::vector<double>{0.25}));
    EXPECT_EQ(commands[7].kind, Kind::Rotate);
    // The same command reads two ways: alert with a number keeps it as a button index in numbers,
    // while alert with words keeps them as text.
    EXPECT_EQ(commands[9].numbers, (std::vector<double>{1}));
    EXPECT_EQ(commands[10].text, "Yes please");
    // Snapshot keeps the whole rest of the line, spaces included, as one text.
    EXPECT_EQ(commands[11].text, "out dir/shot.png");
    EXPECT_EQ(commands[12].kind, Kind::Pinch);
    EXPECT_EQ(commands[12].numbers, (std::vector<double>{500, 400, 100, 300, 4}));
}

TEST(ScriptTest, RejectsWhatItCannotReadWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Each input is paired with its exact message. A word quoted in an error is cut to its first
    // 40 characters and followed by "...", as the second case shows: 13 times "fly" plus one "f"
    // makes 40. The checked ranges are wait 0 to 3600, tap count 1 to 100, points within 100000,
    // steps 1 to 10000, size 1 to 8192 and alert index 0 to 100.
    const Case cases[] = {
        {"tap 1 2\nfly 3", "line 2: unknown command \"fly\""},
        {"tap 1 2\nflyflyflyflyflyflyflyflyflyflyflyflyflyflyfly",
         "line 2: unknown command \"flyflyflyflyflyflyflyflyflyflyflyflyflyf...\""},
        {"tap 1", "line 1: wrong number of values for tap"},
        {"tap 1 2 3 4", "line 1: wrong number of values for tap"},
        {"tap 1 x", "line 1: \"x\" is not a number"},
        {"wait nan", "line 1: \"nan\" is not a number"},
        {"wait -1", "line 1: wait needs a time from 0 to 3600 seconds"},
        {"wait 1e15", "line 1: wait needs a time from 0 to 3600 seconds"},
        {"tap 10 10 1e300", "line 1: a tap count must be a whole number from 1 to 100"},
        {"tap 10 10 1.5", "line 1: a tap count must be a whole number from 1 to 100"},
        {"tap 1e300 10", "line 1: points must lie within 100000 of 0"},
        {"drag 1 2 3 4 1e12", "line 1: steps must be a whole number from 1 to 10000"},
        {"drag 1 2 3 4 0", "line 1: steps must be a whole number from 1 to 10000"},
        {"pinch 500 400 -5 300", "line 1: a finger distance must be from 0 to 100000 points"},
        {"pinch 500 400 100 300 -3", "line 1: steps must be a whole number from 1 to 10000"},
        {"alert 1e300", "line 1: an alert button index must be a whole number from 0 to 100"},
        {"alert -1", "line 1: an alert button index must be a whole number from 0 to 100"},
        {"wheel 1 2 3", "line 1: wrong number of values for wheel"},
        {"size 0 100", "line 1: size must be between 1 and 8192 points"},
        {"snapshot", "line 1: snapshot needs a file"},
        {"alert   ", "line 1: alert needs a button"},
        {"rotate 1", "line 1: wrong number of values for rotate"},
        {"clipboard", "line 1: clipboard needs a file"},
        {"key ctrl+x",
         "line 1: key needs one of backspace, delete, left, right, up, down, home, end, pageup, "
         "pagedown, space, enter, escape, ctrl+a, ctrl+c, ctrl+v, shift+insert, ctrl+q"},
    };
    // Fresh vectors for every case keep one case's partial parse or message from reaching the
    // next.
    for (const auto& c : cases) {
        std::vector<host::ScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(host::parseScript(c.text, commands, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ScriptTest, AnUnreadableLineOfMegabytesIsQuotedByItsStartOnly) {
    // 10 << 20 is 10,485,760 bytes. The second line passes the command check and fails on a 10 MiB
    // run of digits ending in x, so the quote of a bad number is cut as well as that of a bad
    // command.
    for (const std::string& line :
         {std::string(10 << 20, 'x'), "tap 1 " + std::string(10 << 20, '9') + "x"}) {
        std::vector<host::ScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(host::parseScript(line, commands, error));
        EXPECT_LT(error.size(), 100u);
    }
}

// A control byte in a quoted word is shown as an escape: a NUL no longer ends the message
// where it is printed, and the line of the message stays one line.
TEST(ScriptTest, AnErrorShowsTheControlBytesOfItsLineEscaped) {
    using namespace std::string_literals;
    // The literals take the s suffix so that an embedded NUL stays inside the std::string instead
    // of ending a C string.
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"a NUL inside a command", "wait 0\nta\0p 1 2"s, "line 2: unknown command \"ta\\x00p\""},
        {"a NUL after a number", "tap 1\0x 2"s, "line 1: \"1\\x00x\" is not a number"},
        {"a lone NUL", "\0"s, "line 1: unknown command \"\\x00\""},
        {"an escape and a delete", "fly\x1b[2J\x7f"s,
         "line 1: unknown command \"fly\\x1b[2J\\x7f\""},
        {"a start-of-heading in a number", "wait 1\x01"s, "line 1: \"1\\x01\" is not a number"},
        {"letters beyond ASCII stay as they are", "fl\xc3\xbcge"s,
         "line 1: unknown command \"fl\xc3\xbcge\""},
        {"a long word is cut before it is escaped", std::string(39, 'x') + "\0\0\0"s,
         "line 1: unknown command \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\x00...\""},
    };
    // SCOPED_TRACE puts the case's name on every failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<host::ScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(host::parseScript(c.text, commands, error));
        EXPECT_EQ(error, c.error);
        // Every NUL must appear as the four characters \x00, never as a raw byte.
        EXPECT_EQ(error.find('\0'), std::string::npos);
    }
}

TEST(ScriptTest, TheEditKeysAreReadAndTheClipboardIsWrittenToAFile) {
    // The process id in the directory name keeps test runs on one machine from sharing files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrix-clip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The file name holds a space, which the clipboard command keeps because it takes the rest of
    // the line.
    const std::string file = (dir / "copied text.txt").string();
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(
        host::parseScript("key ctrl+a\nkey ctrl+c\nclipboard " + file + "\n", commands, error))
        << error;
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].kind, Kind::Key);
    EXPECT_EQ(commands[1].text, "ctrl+c");
    EXPECT_EQ(commands[2].kind, Kind::Clipboard);
    EXPECT_EQ(commands[2].text, file);

    host::Headless host({400, 300}, 1);
    host.setRootViewController(std::make_shared<ui::ViewController>());
    const std::string text = "two lines,\nthe second \xe2\x80\x94 whole";
    sys::Clipboard::setText(sys::Pasteboard::Clipboard, text);
    // Only the clipboard command is run here, because the key commands would stop the script on a
    // page that takes no keys.
    const std::vector<host::ScriptCommand> write(commands.begin() + 2, commands.end());
    ASSERT_TRUE(host::runScript(host, write, error)) << error;
    std::ifstream in(file, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), text);

    // Where no page takes it, the key stops the script; a file that cannot be written too.
    EXPECT_FALSE(host::runScript(host, commands, error));
    EXPECT_EQ(error, "line 1: nothing took the key ctrl+a");
    commands.clear();
    // Parsing succeeds because only the presence of a file is checked; the missing directory fails
    // only when the script runs.
    ASSERT_TRUE(host::parseScript("clipboard " + (dir / "no such dir" / "x.txt").string(), commands,
                                  error));
    EXPECT_FALSE(host::runScript(host, commands, error));
    EXPECT_TRUE(error.starts_with("line 1: cannot write")) << error;
    std::filesystem::remove_all(dir);
}

TEST(ScriptTest, TheLongestWaitThenAnAnimatedTapEnds) {
    host::Headless host({1024, 768}, 1);
    auto page = std::make_shared<ui::ViewController>();
    host.setRootViewController(page);
    std::vector<host::ScriptCommand> commands;
    std::string error;
    // Each wait is at the 3600-second limit, and two follow each other, so the host's clock must
    // advance 7200 seconds without failing.
    ASSERT_TRUE(host::parseScript("wait 3600\nwait 3600\ntap 500 400\nwait 1\n", commands, error))
        << error;
    page->view()->setAlpha(0.5f);
    // The animation runs from 0.5 to 1; after the waits and the tap, the presentation alpha must
    // have reached its end value.
    ui::View::animate(10, [&] { page->view()->setAlpha(1); });
    EXPECT_TRUE(host::runScript(host, commands, error)) << error;
    EXPECT_EQ(page->view()->presentationAlpha(), 1);
}

// Ctrl+Q ends the play there as closing the window ends the program: what follows is not
// carried out (a snapshot is not written, an alert that is not there does not fail the play).
TEST(ScriptTest, CtrlQEndsThePlayAsClosingTheWindowDoes) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrix-quit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Two files, so that what ran before the key and what came after it can be told apart.
    const std::filesystem::path before = dir / "before.png", after = dir / "after.png";
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(host::parseScript("snapshot " + before.string() + "\nkey ctrl+q\nsnapshot " +
                                      after.string() + "\nalert No such button\n",
                                  commands, error))
        << error;
    host::Headless host({400, 300}, 1);
    host.setRootViewController(std::make_shared<ui::ViewController>());
    // The flag starts false, so its later true can only come from the script's ctrl+q.
    EXPECT_FALSE(host.quitRequested());
    // The run still succeeds although the last line names an alert button that does not exist,
    // because after the quit no command is carried out.
    EXPECT_TRUE(host::runScript(host, commands, error)) << error;
    EXPECT_TRUE(host.quitRequested());
    EXPECT_TRUE(std::filesystem::exists(before));
    // Of the two snapshots only the first one is written.
    EXPECT_FALSE(std::filesystem::exists(after));
    std::filesystem::remove_all(dir);
}

}  // namespace
