#include "platform/base/property_list.h"

#include <gtest/gtest.h>

namespace {

using base::PlistArray;
using base::PlistDictionary;
using base::PlistValue;

TEST(PropertyList, ReadsEveryKindOfValue) {
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//X//DTD PLIST 1.0//EN" "http://example.invalid/plist.dtd">
<plist version="1.0">
<dict>
    <key>images</key>
    <array>
        <dict><key>name</key><string>Chest &amp; lungs</string><key>thumb</key><string/></dict>
    </array>
    <key>count</key><integer> -12 </integer>
    <key>gamma</key><real>2.2</real>
    <key>on</key><true/>
    <key>off</key><false/>
    <key>when</key><date>2001-01-01T00:01:40Z</date>
    <key>bytes</key><data>AAEC
    /w==</data>
</dict>
</plist>)";
    std::string error;
    auto v = base::readPropertyList(xml, &error);
    ASSERT_TRUE(v) << error;
    const auto* images = v->find("images")->as<PlistArray>();
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 1u);
    EXPECT_EQ(*(*images)[0].find("name")->as<std::string>(), "Chest & lungs");
    EXPECT_EQ(*(*images)[0].find("thumb")->as<std::string>(), "");
    EXPECT_EQ(*v->find("count")->as<std::int64_t>(), -12);
    EXPECT_EQ(*v->find("gamma")->as<double>(), 2.2);
    EXPECT_EQ(*v->find("on")->as<bool>(), true);
    EXPECT_EQ(*v->find("off")->as<bool>(), false);
    EXPECT_EQ(v->find("when")->as<base::Date>()->timeIntervalSinceReferenceDate(), 100.0);
    EXPECT_EQ(v->find("bytes")->as<base::PlistData>()->bytes,
              (std::vector<std::uint8_t>{0, 1, 2, 255}));
    EXPECT_EQ(v->find("missing"), nullptr);
}

TEST(PropertyList, RejectsWhatItCannotReadWithAReason) {
    struct Case {
        const char* name;
        const char* xml;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not xml", "hello"},
        {"wrong root", "<dict/>"},
        {"no value", "<plist></plist>"},
        {"two values", "<plist><true/><false/></plist>"},
        {"unknown element", "<plist><banana/></plist>"},
        {"key outside dict", "<plist><array><key>a</key></array></plist>"},
        {"value without key", "<plist><dict><string>a</string></dict></plist>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"element in a string", "<plist><string>a<true/></string></plist>"},
        {"integer overflow", "<plist><integer>99999999999999999999</integer></plist>"},
        {"integer with text", "<plist><integer>12abc</integer></plist>"},
        {"real not a number", "<plist><real>1,5</real></plist>"},
        {"bad date", "<plist><date>yesterday</date></plist>"},
        {"bad base64", "<plist><data>@@@</data></plist>"},
        {"text beside values", "<plist><dict>stray</dict></plist>"},
        {"unclosed", "<plist><dict><key>a</key><string>b</string>"},
        {"entity declaration",
         "<!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>"},
        {"nested too deeply", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xml;
        if (c.xml) {
            xml = c.xml;
        } else {
            xml = "<plist>";
            for (int i = 0; i < 1000; ++i)
                xml += "<array>";
            for (int i = 0; i < 1000; ++i)
                xml += "</array>";
            xml += "</plist>";
        }
        std::string error;
        EXPECT_FALSE(base::readPropertyList(xml, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PropertyList, WrittenValuesReadBackTheSame) {
    PlistDictionary dict{
        {"text", "a < b & c > d\ttab\nline\r"},
        {"unicode",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x9C\x93"},
        {"integer", PlistValue(std::int64_t{-9007199254740993})},
        {"real", PlistValue(0.1)},
        {"tiny", PlistValue(5e-324)},
        {"bool", PlistValue(true)},
        {"date", PlistValue(base::Date::sinceReferenceDate(-86400))},
        {"data", PlistValue(base::PlistData{{0, 255, 10}})},
        {"list", PlistValue(PlistArray{PlistValue(1), PlistValue("x"), PlistValue(PlistArray{})})},
        {"empty dict", PlistValue(PlistDictionary{})},
    };
    const PlistValue value(dict);
    auto back = base::readPropertyList(base::writePropertyList(value));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

TEST(PropertyList, TextXmlCannotCarryIsWrittenAsReplacementCharacter) {
    const PlistValue value(PlistDictionary{{"k",
                                            "a\x01"
                                            "b\xFF"
                                            "c"}});
    auto back = base::readPropertyList(base::writePropertyList(value));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->find("k")->as<std::string>(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c");
}

}  // namespace
