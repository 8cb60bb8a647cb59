// Only http, https and mailto links reach xdg-open, each as one argument of its own; a launch
// that fails is told on the main thread, after the call, with the reason in the user's words.
#include "platform/system/url_opener.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/run_loop.h"

namespace sys {
namespace {

// Each URL goes through both isOpenableURL and openURL, and the two must agree. The cases show
// that the scheme check ignores case, and that a missing host, an empty host, a leading dash, a
// leading space, whitespace, a newline or DEL anywhere all refuse the URL.
TEST(UrlOpenerSchemes, OnlyWebAndMailLinksAreHandedOver) {
    struct Case {
        std::string url;
        bool opened;
    } cases[] = {
        {"http://example.com/", true},
        {"https://example.com/help?a=1&b=2#top", true},
        {"HTTPS://Example.com", true},
        {"mailto:support@example.com?subject=Calibration", true},
        {"https://example.com/a;b$(touch%20x)`id`|sh", true},  // shell characters are just bytes
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tavrix://com.norvane.get/showCalibrationViewController", false},
        {"ftp://example.com/", false},
        {"", false},
        {"http:", false},
        {"http://", false},
        {"https:///etc/passwd", false},
        {"mailto:", false},
        {"-h", false},
        {"--manual", false},
        {"https://example.com/a b", false},
        {"https://example.com/\nrm", false},
        {"https://example.com/\x7f", false},
        {"example.com", false},
        {" https://example.com", false},
    };
    for (const Case& c : cases) {
        // A fresh recorder per case, so each URL's launches are counted alone.
        UrlOpenRecorder recorder;
        EXPECT_EQ(isOpenableURL(c.url), c.opened) << c.url;
        EXPECT_EQ(UrlOpener::openURL(c.url), c.opened) << c.url;
        // An accepted URL gives exactly one launch: xdg-open with the URL, unchanged, as its only
        // argument.
        if (c.opened) {
            ASSERT_EQ(recorder.launches().size(), 1u) << c.url;
            EXPECT_EQ(recorder.launches()[0], (std::vector<std::string>{"xdg-open", c.url}));
        } else {
            EXPECT_TRUE(recorder.launches().empty()) << c.url;
        }
    }
}

// A refusal is logged as "link not opened" without the URL's text.
TEST(UrlOpenerSchemes, RefusalsAreLoggedWithoutTheUrlAndLaunchFailuresReported) {
    base::LogCapture log;
    UrlOpenRecorder recorder;
    EXPECT_FALSE(UrlOpener::openURL("file:///home/user/secret-token-123"));
    EXPECT_TRUE(log.contains("link not opened"));
    EXPECT_FALSE(log.contains("secret-token-123"));
    // setSucceeds(false) makes the launch fail. openURL then returns false, yet the URL is still
    // recorded, which shows the launch was tried rather than refused.
    recorder.setSucceeds(false);
    EXPECT_FALSE(UrlOpener::openURL("https://example.com/"));
    EXPECT_EQ(recorder.urls(), (std::vector<std::string>{"https://example.com/"}));
}

// Success and exit 0 give an empty reason. Exits 1 to 5 get a sentence built with the handler
// noun, plus the status. Any other status, such as 127, gives only the status. A signal gives its
// number and name, and a failed start gives the errno text.
TEST(UrlOpenerFailures, EachEndIsSaidInTheUsersWords) {
    struct Case {
        LaunchOutcome outcome;
        std::string reason;
    } cases[] = {
        {LaunchOutcome::succeeded(), ""},
        {LaunchOutcome::exited(0), ""},
        {LaunchOutcome::exited(1), "the request was not understood (xdg-open ended with status 1)"},
        {LaunchOutcome::exited(2), "a file it names does not exist (xdg-open ended with status 2)"},
        {LaunchOutcome::exited(3),
         "no web browser is set up on this computer (xdg-open ended with status 3)"},
        {LaunchOutcome::exited(4),
         "the web browser reported a failure (xdg-open ended with status 4)"},
        {LaunchOutcome::exited(5), "a file it names cannot be read (xdg-open ended with status 5)"},
        {LaunchOutcome::exited(127), "xdg-open ended with status 127"},
        {LaunchOutcome::signalled(SIGKILL), "xdg-open was stopped by signal 9 (Killed)"},
        {LaunchOutcome::notStarted(ENOENT),
         "xdg-open could not be started (No such file or directory)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launchFailureReason(c.outcome, "xdg-open", "web browser"), c.reason);
    // fromWaitStatus reads a waitpid status. 0 is success, 3 << 8 is exit code 3 (the code sits in
    // the second byte), and a bare SIGTERM value means ended by that signal.
    EXPECT_TRUE(LaunchOutcome::fromWaitStatus(0).ok());
    EXPECT_EQ(LaunchOutcome::fromWaitStatus(3 << 8).code, 3);
    EXPECT_EQ(LaunchOutcome::fromWaitStatus(SIGTERM).kind, LaunchOutcome::Kind::Signalled);
}

// The handler hears a failure on the main thread once the opening call has returned, said of
// what was to open the URL (only its scheme, cut when long); success and refusals are silent.
TEST(UrlOpenerFailures, AreToldOnTheMainQueueNamingTheHandler) {
    base::RunLoop& loop = base::RunLoop::main();  // this thread is the main thread
    // Forty characters is more than the 32 the reason keeps, so the expected text is the first 32
    // followed by "...".
    const std::string longScheme(40, 'x');
    struct Case {
        const char* name;
        bool application;
        std::string url;
        LaunchOutcome outcome;
        std::optional<std::string> reason;
    } cases[] = {
        {"a web link", false, "https://example.com/?token=1", LaunchOutcome::exited(3),
         "no web browser is set up on this computer (xdg-open ended with status 3)"},
        {"a mail link", false, "mailto:desk@example.com", LaunchOutcome::exited(4),
         "the e-mail program reported a failure (xdg-open ended with status 4)"},
        {"a caller's answer", true, "x-viewer://r?score=7", LaunchOutcome::exited(3),
         "no program for x-viewer addresses is set up on this computer (xdg-open ended with "
         "status 3)"},
        {"a long scheme", true, longScheme + ":r", LaunchOutcome::exited(3),
         "no program for " + longScheme.substr(0, 32) +
             "... addresses is set up on this computer (xdg-open ended with status 3)"},
        {"xdg-open missing", false, "https://example.com/", LaunchOutcome::notStarted(ENOENT),
         "xdg-open could not be started (No such file or directory)"},
        {"a success", false, "https://example.com/", LaunchOutcome::succeeded(), std::nullopt},
        {"a refusal", false, "file:///etc/passwd", LaunchOutcome::exited(3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::LogCapture log;
        UrlOpenRecorder recorder;
        recorder.setOutcome(c.outcome);
        std::vector<std::string> told;
        // Fails the test if the handler runs on any thread but the main one.
        const auto handler = [&](const std::string& reason) {
            EXPECT_TRUE(loop.isMainThread());
            told.push_back(reason);
        };
        if (c.application)
            UrlOpener::openApplicationURL(c.url, handler);
        else
            UrlOpener::openURL(c.url, handler);
        // Nothing may be reported before the call returns; the reason comes only through the loop.
        EXPECT_TRUE(told.empty()) << "told within the call";
        loop.runPending();
        EXPECT_EQ(told,
                  c.reason ? std::vector<std::string>{*c.reason} : std::vector<std::string>{});
        if (c.reason) {
            // Each failure that is told is also logged, with the prefix "launch failed: ".
            EXPECT_TRUE(log.contains("launch failed: " + *c.reason));
        }
        // The query "token=1" may appear in no log line, so the URL itself is never logged.
        for (const auto& line : log.lines())
            EXPECT_EQ(line.find("token=1"), std::string::npos) << line;
    }
}

// The accepted cases show a scheme of letters with "-", "+", "." or digits, followed by a colon;
// even "a:" with nothing after it passes. A scheme starting with a digit, a missing colon, a
// blank, a control byte, DEL, or more than kMaxApplicationURL characters refuses the URL.
TEST(UrlOpenerSchemes, ApplicationUrlsNeedASchemeAndNoBlanks) {
    struct Case {
        std::string url;
        bool opened;
    } cases[] = {
        {"x-caller://done?lut=kZQRl1C4DV4DITnXEu/Nog==", true},
        {"viewer+app.v2:result?score=7", true},
        {"a:", true},
        {"", false},
        {"-h", false},
        {"--manual", false},
        {"/etc/passwd", false},
        {"1abc:x", false},
        {"no-scheme", false},
        {"x caller:done", false},
        {"x-caller://done?a=1 b", false},
        {"x-caller://done\n", false},
        {"x-caller://done\x7f", false},
        {"x-caller://" + std::string(kMaxApplicationURL, 'a'), false},
    };
    for (const Case& c : cases) {
        UrlOpenRecorder recorder;
        EXPECT_EQ(isApplicationURL(c.url), c.opened) << c.url;
        EXPECT_EQ(UrlOpener::openApplicationURL(c.url), c.opened) << c.url;
        // A refused URL launches nothing; an accepted one launches exactly once.
        EXPECT_EQ(recorder.launches().size(), c.opened ? 1u : 0u) << c.url;
        if (c.opened) {
            EXPECT_EQ(recorder.launches()[0], (std::vector<std::string>{"xdg-open", c.url}));
        }
    }
}

// Recorders stack. The inner one takes launches while it exists, and once it is destroyed the
// outer one records again, so a.example never reaches the outer one.
TEST(UrlOpenerSchemes, RecordersNestAndRestore) {
    UrlOpenRecorder outer;
    {
        UrlOpenRecorder inner;
        UrlOpener::openURL("https://a.example/");
        EXPECT_EQ(inner.urls().size(), 1u);
    }
    UrlOpener::openURL("https://b.example/");
    EXPECT_EQ(outer.urls(), (std::vector<std::string>{"https://b.example/"}));
}

}  // namespace
}  // namespace sys
