// The real program draws a device name in any script with the machine's fonts: a Japanese
// name and one with an emoji, typed into the first start's name prompt over the menu and then
// shown in the settings, are drawn once where the machine's fonts (FONTCONFIG_FILE naming one
// folder) hold a font with the name's letters and once where they hold none. The program's own
// faces have none of these letters, so without that font they are boxes of hexadecimal digits:
// the two runs must differ in the name, and only there.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "app/settings/Tavrix_Mobile_AppSettingsViewController.h"
#include "platform/gfx/image.h"
#include "platform/system/device_name.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "tests/app/shell/menu_program.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/headless_program.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A font file of this machine with every letter of `text` that is not ASCII, or "".
std::string machineFontWithTheLettersOf(const std::string& text) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcCharSet* letters = FcCharSetCreate();
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            FcCharSetAddChar(letters, g_utf8_get_char(p));
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddCharSet(pattern, FC_CHARSET, letters);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* found = FcFontList(config, pattern, objects);
    std::string file;
    FcChar8* name = nullptr;
    if (found && found->nfont > 0 &&
        FcPatternGetString(found->fonts[0], FC_FILE, 0, &name) == FcResultMatch) {
        file = reinterpret_cast<const char*>(name);
    }
    if (found)
        FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(letters);
    FcConfigDestroy(config);
    return file;
}

// A fontconfig file whose only font folder is `fonts`.
fs::path configurationWithFonts(const fs::path& folder, const fs::path& fonts) {
    const fs::path file = folder / "fonts.conf";
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << fonts.string()
                        << "</dir><cachedir>" << (folder / "cache").string()
                        << "</cachedir></fontconfig>\n";
    return file;
}

// Where the name is drawn, in window points: the prompt's field and the settings' name row.
struct Places {
    gfx::Rect field, row;
    gfx::Point settings;
};

class AnyScriptProgram : public shell_testing::ShellFixture {
  protected:
    Places places() {
        Places p;
        p.settings = shell_testing::menuButtonInWindow(MenuButtonId::Settings);
        defaults_->setBool(service::defaults::kAccepted, true);
        launch(false);
        const auto prompt = alert();
        EXPECT_NE(prompt, nullptr);
        if (!prompt)
            return p;
        const auto field = prompt->textFieldAtIndex(0);
        p.field = field->convertRectToView(field->bounds(), nullptr);
        prompt->dismissWithClickedButtonIndex(0, ui::Animated::No);
        host_->advance(1);
        tapMenu(MenuButtonId::Settings);
        auto settings = std::dynamic_pointer_cast<Tavrix_Mobile_AppSettingsViewController>(top());
        EXPECT_NE(settings, nullptr);
        if (!settings)
            return p;
        const auto cell = settings->settingsTableView()->cellForRowAtIndexPath({2, 1});
        EXPECT_NE(cell, nullptr);
        if (cell)
            p.row = cell->convertRectToView(cell->bounds(), nullptr);
        return p;
    }
};

// The frame's pixel rectangle `r` (in pixels) lies within `area` (in points).
bool within(const gfx::Rect& r, const gfx::Rect& area, float scale) {
    return r.x() >= area.x() * scale && r.y() >= area.y() * scale &&
           r.x() + r.width() <= (area.x() + area.width()) * scale &&
           r.y() + r.height() <= (area.y() + area.height()) * scale;
}

TEST_F(AnyScriptProgram, ADeviceNameIsDrawnWithAFontOfTheMachineThatHasItsLetters) {
    const Places p = places();
    ASSERT_FALSE(HasFailure());
    struct Case {
        const char* what;
        std::string name;
        int scale;
    };
    const Case cases[] = {
        {"japanese", "\u65e5\u672c\u8a9e\u306e\u8868\u793a\u540d", 1},
        {"emoji", "Ward 3 \U0001f389", 1},
        {"japanese-2x", "\u65e5\u672c\u8a9e\u306e\u8868\u793a\u540d", 2},
    };
    const glong hostLetters = g_utf8_strlen(sys::deviceName().c_str(), -1);
    const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string font = machineFontWithTheLettersOf(c.name);
        ASSERT_FALSE(font.empty()) << "no font of this machine has the letters of " << c.name
                                   << " (tools/setup installs one)";
        const fs::path folder = fs::path(dir_.path()) / c.what;
        fs::create_directories(folder / "with");
        fs::create_directories(folder / "without");
        fs::create_symlink(font, folder / "with" / fs::path(font).filename());

        // The machine's name in the field is replaced by the name.
        std::string script = "wait 1\nkey end\n";
        for (glong i = 0; i < hostLetters; ++i)
            script += "key backspace\n";
        script += "type " + c.name + "\nwait 0.5\nsnapshot @/prompt.png\n";
        script += "alert I agree\nwait 1\n";
        script += "tap " + std::to_string(p.settings.x) + " " + std::to_string(p.settings.y) +
                  "\nwait 1\nsnapshot @/settings.png\n";
        for (const char* run : {"with", "without"}) {
            const fs::path at = folder / (std::string(run) + "-run");
            fs::create_directories(at / "config");
            base::UserDefaults(at / "config" / "defaults.plist")
                .setBool(service::defaults::kAccepted, true);
            std::ofstream(at / "script") << shell_testing::replaced(script, at.string());
            const fs::path fonts = configurationWithFonts(at, folder / run);
            ASSERT_EQ(
                support::runHeadlessProgram(
                    TAVRIX_PROGRAM, at, at / "script",
                    {"--start-time", "2026-01-01T00:00:00Z", "--scale", std::to_string(c.scale)},
                    {{"FONTCONFIG_FILE", fonts.string()}, {"TZ", "UTC"}}),
                0)
                << run;
            base::UserDefaults stored(at / "config" / "defaults.plist");
            EXPECT_EQ(stored.stringValue(service::defaults::kDeviceName), c.name) << run;
        }
        for (const auto& [shot, area] :
             {std::pair{"prompt.png", p.field}, std::pair{"settings.png", p.row}}) {
            SCOPED_TRACE(shot);
            const auto with = gfx::Image::loadPNG((folder / "with-run" / shot).string());
            const auto without = gfx::Image::loadPNG((folder / "without-run" / shot).string());
            ASSERT_TRUE(with && without);
            ASSERT_EQ(with->pixelWidth(), without->pixelWidth());
            ASSERT_EQ(with->pixelHeight(), without->pixelHeight());
            const auto differs = shell_testing::differenceIn(*with, *without);
            ASSERT_TRUE(differs) << "the name is drawn the same with and without a font that "
                                    "has its letters: boxes both times";
            EXPECT_TRUE(within(*differs, area, static_cast<float>(c.scale)))
                << "they differ in (" << differs->x() << ", " << differs->y() << ", "
                << differs->width() << ", " << differs->height() << ") pixels";
            if (keep) {
                for (const char* run : {"with", "without"}) {
                    fs::copy_file(folder / (std::string(run) + "-run") / shot,
                                  fs::path(keep) /
                                      ("letters-" + std::string(c.what) + "-" + run + "-" + shot),
                                  fs::copy_options::overwrite_existing);
                }
            }
        }
    }
}

}  // namespace
}  // namespace app
