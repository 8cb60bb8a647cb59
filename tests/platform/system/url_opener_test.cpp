// Only http, https and mailto links reach xdg-open, each as one argument of its own.
#include "platform/system/url_opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/log.h"

namespace sys {
namespace {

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
        UrlOpenRecorder recorder;
        EXPECT_EQ(isOpenableURL(c.url), c.opened) << c.url;
        EXPECT_EQ(UrlOpener::openURL(c.url), c.opened) << c.url;
        if (c.opened) {
            ASSERT_EQ(recorder.launches().size(), 1u) << c.url;
            EXPECT_EQ(recorder.launches()[0], (std::vector<std::string>{"xdg-open", c.url}));
        } else {
            EXPECT_TRUE(recorder.launches().empty()) << c.url;
        }
    }
}

TEST(UrlOpenerSchemes, RefusalsAreLoggedWithoutTheUrlAndLaunchFailuresReported) {
    base::LogCapture log;
    UrlOpenRecorder recorder;
    EXPECT_FALSE(UrlOpener::openURL("file:///home/user/secret-token-123"));
    EXPECT_TRUE(log.contains("link not opened"));
    EXPECT_FALSE(log.contains("secret-token-123"));
    recorder.setSucceeds(false);
    EXPECT_FALSE(UrlOpener::openURL("https://example.com/"));
    EXPECT_EQ(recorder.urls(), (std::vector<std::string>{"https://example.com/"}));
}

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
        EXPECT_EQ(recorder.launches().size(), c.opened ? 1u : 0u) << c.url;
        if (c.opened) {
            EXPECT_EQ(recorder.launches()[0], (std::vector<std::string>{"xdg-open", c.url}));
        }
    }
}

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
