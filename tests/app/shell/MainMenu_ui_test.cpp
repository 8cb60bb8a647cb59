// The main menu on the headless host: the first-run prompts and their answers, the report
// button against the partner access code, every push offering "Tavrix Mobile" to come back, the
// product page, the report, the calibrations the menu opens (from itself or the viewer) and
// how they meet another application's pending request, and the integrators' page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/integration/URLRequest.h"
#include "app/settings/DeviceNamePrompt.h"
#include "app/settings/Tavrix_Mobile_AppSettingsViewController.h"
#include "app/shell/InstanceClaim.h"
#include "app/shell/IntegratorViewController.h"
#include "app/shell/TermsOfUseViewController.h"
#include "app/viewer/ViewerViewController.h"
#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/store/context.h"
#include "platform/system/device_name.h"
#include "platform/ui/text_field.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/qatest/QATestViewController.h"
#include "service/screens/OverViewViewController.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/dm_server.h"
#include "tests/support/full_disk.h"

namespace app {
namespace {

using shell_testing::ShellFixture;

class MainMenu : public ShellFixture {
  protected:
    std::shared_ptr<TermsOfUseViewController> termsSheet() const {
        return std::dynamic_pointer_cast<TermsOfUseViewController>(menu_->modalViewController());
    }
    // Pushes the settings and comes back: the menu comes on screen again.
    void visitAndReturn() {
        tapMenu(MenuButtonId::Settings);
        back();
    }
    // Opens the integrators' page and taps its first web link, scrolled into sight; the link.
    std::optional<ui::html::Layout::LinkArea> tapIntegratorLink() {
        tapMenu(MenuButtonId::Integrator);
        const auto page = std::dynamic_pointer_cast<IntegratorViewController>(top());
        if (!page || !page->webview()->pageLayout())
            return std::nullopt;
        auto& web = *page->webview();
        std::optional<ui::html::Layout::LinkArea> link;
        for (const auto& area : web.pageLayout()->linkAreas()) {
            if (area.href.rfind("https://", 0) == 0) {
                link = area;
                break;
            }
        }
        if (!link)
            return std::nullopt;
        web.setContentOffset(std::max(0.0f, link->rect.midY() - web.bounds().height() / 2));
        host_->runPending();
        host_->tap(web.convertPointToView(
            {link->rect.midX(), link->rect.midY() - web.contentOffset()}, nullptr));
        host_->advance(0.5);
        return link;
    }
};

TEST_F(MainMenu, FirstStartShowsTheNameAlertAboveTheTermsSheet) {
    launch(/*answered=*/false);
    auto& defaults = service_->defaults();
    EXPECT_TRUE(defaults.boolValue(service::defaults::kUpload));
    EXPECT_EQ(defaults.stringValue(service::defaults::kQATestMethod), "METHOD1");
    EXPECT_EQ(defaults.stringValue(service::defaults::kPartnerId), "");
    EXPECT_FALSE(menu_->reportButton()->isEnabled());

    const auto sheet = termsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_EQ(sheet->webView()->currentURL(),
              base::Bundle::main().urlForResource("TermsOfUse", "html"));
    const auto prompt = alert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title(), "Tavrix device name.");
    EXPECT_EQ(prompt->message(), "This name will be used on the Tavrix website.");
    ASSERT_EQ(prompt->numberOfButtons(), 1);
    EXPECT_EQ(prompt->buttonTitleAtIndex(0), "I agree");
    EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), sys::deviceName());
    // Alerts stand above every sheet: the prompt's box is drawn over the sheet.
    const gfx::Point box = prompt->buttonAtIndex(0)->convertPointToView({4, 4}, nullptr);
    EXPECT_TRUE(sheet->view()->convertRectToView(sheet->view()->bounds(), nullptr).contains(box));
    const gfx::Pixel seen =
        host_->snapshot().pixel(static_cast<int>(box.x), static_cast<int>(box.y));
    EXPECT_LT(seen.b, 200) << "the sheet's white shows where the alert's button should be";

    // A name typed over the machine's, then the terms accepted.
    prompt->textFieldAtIndex(0)->setText("");
    ASSERT_TRUE(host_->typeText("Reading room 3"));
    ASSERT_TRUE(host_->answerAlert("I agree"));
    EXPECT_EQ(defaults.stringValue(service::defaults::kDeviceName), "Reading room 3");
    EXPECT_FALSE(defaults.boolValue(service::defaults::kAccepted));
    tapCentre(*sheet->acceptButton());
    host_->advance(1);
    EXPECT_TRUE(defaults.boolValue(service::defaults::kAccepted));
    EXPECT_EQ(menu_->modalViewController(), nullptr);

    // The menu comes on screen again: neither prompt returns.
    visitAndReturn();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(menu_->modalViewController(), nullptr);
}

TEST_F(MainMenu, ThePromptsReturnUntilAnsweredButNeverTwiceAtOnce) {
    launch(/*answered=*/false);
    // Another application's screen comes and goes under the prompts (its request popped in
    // code, as a finished request pops itself): the menu comes on screen again while both
    // prompts are still up, and raises neither a second time.
    ASSERT_TRUE(delegate_->applicationOpenURL(
        "tavrix://com.norvane.get/showQATestViewController?callback=x-caller:r"));
    host_->advance(1);
    nav_->popViewControllerAnimated(ui::Animated::No);
    host_->advance(1);
    ASSERT_EQ(top(), menu_);
    EXPECT_EQ(host_->window().alerts().size(), 1u);
    ASSERT_NE(termsSheet(), nullptr);
    EXPECT_EQ(termsSheet()->modalViewController(), nullptr) << "a second sheet over the first";

    // A stored name, even an empty one (as an older version stored), asks no more; the terms
    // sheet returns until accepted.
    ASSERT_TRUE(host_->pressKey(ui::Key::Escape));
    service_->defaults().setString(service::defaults::kDeviceName, "");
    termsSheet()->dismissModalViewControllerAnimated(ui::Animated::No);
    host_->advance(1);
    ASSERT_EQ(termsSheet(), nullptr);
    visitAndReturn();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_NE(termsSheet(), nullptr);
}

// A start on a disk with no room to write the store: the menu says once, over everything,
// that results cannot be saved and why. Set TAVRIX_SNAPSHOT_DIR to see it at both
// orientations and both scales.
TEST_F(MainMenu, AStartThatCannotSaveResultsSaysSoOnce) {
    const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR");
    std::vector<std::pair<gfx::Size, float>> looks = {{{1024, 768}, 1.0f}};
    if (keep)
        looks.insert(looks.end(), {{{768, 1024}, 1.0f}, {{1024, 768}, 2.0f}, {{768, 1024}, 2.0f}});
    shell_testing::storeCalibration(*service_, shell_testing::kNow - 86400);
    for (const auto& [size, scale] : looks) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << "@" << scale);
        // The service starts again on its store, with the disk full: the store is read only
        // for the run, though the disk has room again right after.
        TearDown();
        store::setDiskFull(true);
        SetUp();
        store::setDiskFull(false);
        launch(/*answered=*/true, size, scale);
        EXPECT_TRUE(service_->isCalibrated());  // the stored calibration is in force
        const auto shown = alert();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->title(), "Results cannot be saved.");
        EXPECT_EQ(shown->message(),
                  "The history can be read but not written: the disk is full. Calibrations and "
                  "QA tests can be done, but their results are not kept.");
        if (keep) {
            host_->saveSnapshot(std::string(keep) + "/shell-cannot-save-" +
                                (size.width > size.height ? "landscape" : "portrait") +
                                (scale == 2 ? "@2x" : "") + ".png");
        }
        ASSERT_TRUE(host_->answerAlert("Close"));
        visitAndReturn();
        EXPECT_EQ(alert(), nullptr);
    }
}

// The looks a snapshot test saves: one, or with TAVRIX_SNAPSHOT_DIR set both orientations at
// both scales; and the file name of a look's snapshot there.
std::vector<std::pair<gfx::Size, float>> snapshotLooks() {
    std::vector<std::pair<gfx::Size, float>> looks = {{{1024, 768}, 1.0f}};
    if (std::getenv("TAVRIX_SNAPSHOT_DIR"))
        looks.insert(looks.end(), {{{768, 1024}, 1.0f}, {{1024, 768}, 2.0f}, {{768, 1024}, 2.0f}});
    return looks;
}
void keepSnapshot(host::Headless& host, const std::string& name, gfx::Size size, float scale) {
    if (const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR")) {
        host.saveSnapshot(std::string(keep) + "/" + name + "-" +
                          (size.width > size.height ? "landscape" : "portrait") +
                          (scale == 2 ? "@2x" : "") + ".png");
    }
}

// Settings that cannot be written hold for the run and are told once, in front of what is on
// screen, with why: the first start is answered as ever, and nothing asks again in the run.
// Set TAVRIX_SNAPSHOT_DIR to see the alert at both orientations and both scales.
TEST_F(MainMenu, SettingsThatCannotBeWrittenAreToldOnceAndHoldForTheRun) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> make;  // the defaults' file; empty: not here
        std::string why;                              // after the file's path
    };
    std::unique_ptr<support::FullDisk> disk;
    const Case cases[] = {
        {"full-disk",
         [&] {
             disk = support::FullDisk::mount(std::filesystem::path(dir_.path()) / "full");
             return disk && disk->fill() ? disk->dir() / "config" / "defaults.plist"
                                         : std::filesystem::path();
         },
         " cannot be written (No space left on device)"},
        {"folder-in-its-place",
         [&] {
             const auto file = std::filesystem::path(dir_.path()) / "config" / "defaults.plist";
             std::filesystem::create_directories(file);
             return file;
         },
         " is neither read nor written (not a regular file)"},
    };
    for (const Case& k : cases) {
        for (const auto& [size, scale] : snapshotLooks()) {
            SCOPED_TRACE(testing::Message()
                         << k.name << " at " << size.width << "x" << size.height << "@" << scale);
            TearDown();
            defaultsFile_ = k.make();
            if (defaultsFile_.empty()) {
                std::cout << "[ NOTE     ] no full disk of the test's own here\n";
                break;
            }
            SetUp();
            launch(/*answered=*/false, size, scale);
            ASSERT_TRUE(host_->answerAlert("I agree"));
            host_->advance(0.5);
            const auto shown = alert();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->title(), "Settings cannot be saved.");
            EXPECT_EQ(shown->message(),
                      "Settings you change in this run, such as the device name and the accepted "
                      "terms, hold until the program ends but are not kept for the next start: "
                      "the file " +
                          defaultsFile_.string() + k.why + ".");
            keepSnapshot(*host_, std::string("shell-settings-not-saved-") + k.name, size, scale);
            ASSERT_TRUE(host_->answerAlert("Close"));
            // The terms, accepted, hold too; neither failure is told again.
            const auto sheet = termsSheet();
            ASSERT_NE(sheet, nullptr);
            tapCentre(*sheet->acceptButton());
            host_->advance(1);
            EXPECT_EQ(alert(), nullptr);
            EXPECT_EQ(menu_->modalViewController(), nullptr);
            visitAndReturn();
            EXPECT_EQ(alert(), nullptr);
            EXPECT_EQ(menu_->modalViewController(), nullptr);
            EXPECT_EQ(service_->defaults().stringValue(service::defaults::kDeviceName),
                      sys::deviceName());
            EXPECT_TRUE(service_->defaults().boolValue(service::defaults::kAccepted));
            TearDown();
            std::filesystem::remove_all(std::filesystem::path(dir_.path()) / "config");
            disk.reset();
        }
    }
    defaultsFile_.clear();
    SetUp();
}

// A damaged settings file is moved aside, and the start says so in front of the first-start
// questions it then asks again: what could not be read, and where the file is kept. Set
// TAVRIX_SNAPSHOT_DIR to see it at both orientations and both scales.
TEST_F(MainMenu, ADamagedSettingsFileIsToldAtTheStartWithWhereItIsKept) {
    for (const auto& [size, scale] : snapshotLooks()) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << "@" << scale);
        TearDown();
        support::writeFile(dir_.file("defaults.plist"), "<plist><dict><key>accepted</key>");
        SetUp();
        ASSERT_TRUE(defaults_->setAside().has_value());
        const std::string keptAs = defaults_->setAside()->keptAs.string();
        EXPECT_EQ(support::readFile(keptAs), "<plist><dict><key>accepted</key>");
        launch(/*answered=*/false, size, scale);
        const auto shown = alert();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->title(), "The settings could not be read.");
        EXPECT_EQ(shown->message(), "The settings file " + dir_.file("defaults.plist") +
                                        " could not be read: it is damaged (XML error at line 1: "
                                        "no element found). It is kept as " +
                                        keptAs + ". The settings start again as at a first start.");
        keepSnapshot(*host_, "shell-settings-damaged", size, scale);
        ASSERT_TRUE(host_->answerAlert("Close"));
        // Behind it, the first start's questions.
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), "Tavrix device name.");
        ASSERT_TRUE(host_->answerAlert("I agree"));
        ASSERT_NE(termsSheet(), nullptr);
        tapCentre(*termsSheet()->acceptButton());
        host_->advance(1);
        visitAndReturn();
        EXPECT_EQ(alert(), nullptr);
        EXPECT_EQ(menu_->modalViewController(), nullptr);
        std::filesystem::remove(keptAs);
        std::filesystem::remove(dir_.file("defaults.plist"));
    }
}

// A socket folder the claim of the instance cannot use (another user may reach it, say) makes
// this run go on alone, and every later start opens a window of its own: the start says so
// once, with the folder and what to do. A folder closed to others says nothing. Set
// TAVRIX_SNAPSHOT_DIR to see the alert at both orientations and both scales.
TEST_F(MainMenu, ASocketFolderThatCannotBeUsedIsToldOnceAtTheStart) {
    const support::TempDir runtime("menu-runtime");
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const std::string folder = runtime.file("tavrix");
    const char* const oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = oldRuntime ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string followsAndWhatToDo =
        ", so it is not used, and each later start (also another application's request) opens a "
        "window of its own. ";
    struct Case {
        const char* name;
        std::function<void()> prepare;  // what stands at the folder's place
        std::string message;            // empty: nothing is told
        bool needsRoot = false;
    } cases[] = {
        {"closed to others", [&] { ::mkdir(folder.c_str(), 0700); }, ""},
        {"open to others",
         [&] {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0755);
         },
         "The folder " + folder +
             ", where this window would take the requests of later starts, is open to "
             "other users" +
             followsAndWhatToDo + "Close it with chmod 700 " + folder +
             ", then start Tavrix again."},
        {"a file in its place", [&] { support::writeFile(folder, ""); },
         "The folder " + folder +
             ", where this window would take the requests of later starts, is not a "
             "folder (a file or a link stands there)" +
             followsAndWhatToDo + "Remove " + folder +
             " (Tavrix then makes the folder itself), then start Tavrix again."},
        {"another user's",
         [&] {
             ::mkdir(folder.c_str(), 0700);
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         "The folder " + folder +
             ", where this window would take the requests of later starts, belongs to "
             "another user (user id 65534)" +
             followsAndWhatToDo +
             "Have it removed (Tavrix then makes a folder of your own there), then start Tavrix "
             "again.",
         true},
        {"no runtime folder to make it in", [&] { std::filesystem::remove_all(runtime.path()); },
         "The folder " + folder +
             ", where this window would take the requests of later starts, cannot be made or "
             "used (" +
             std::strerror(ENOENT) + ")" + followsAndWhatToDo + "Make sure that " + runtime.path() +
             " is a folder you may write in, then start Tavrix again."},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;  // giving a folder to another user needs root
        for (const auto& [size, scale] : snapshotLooks()) {
            SCOPED_TRACE(testing::Message()
                         << c.name << ", " << size.width << "x" << size.height << "@" << scale);
            std::filesystem::remove_all(folder);
            c.prepare();
            sys::InstanceSocket instance;
            ASSERT_EQ(claimInstance(instance, ""), std::nullopt);  // this run is the program
            TearDown();
            SetUp();
            launch(/*answered=*/true, size, scale);
            if (c.message.empty()) {
                EXPECT_EQ(alert(), nullptr);
                continue;
            }
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), "Each start opens a new window.");
            EXPECT_EQ(alert()->message(), c.message);
            keepSnapshot(*host_, "shell-socket-folder", size, scale);
            ASSERT_TRUE(host_->answerAlert("Close"));
            visitAndReturn();
            EXPECT_EQ(alert(), nullptr) << "told once in a run";
        }
    }
    if (oldRuntime)
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(MainMenu, TheNamePromptStoresWhatItsFieldHolds) {
    struct Case {
        const char* name;
        std::optional<std::string> typed;  // nothing: the field is left as it came
        bool emptyFirst;
        bool escape;                        // the system takes the alert away instead of a tap
        std::optional<std::string> stored;  // nothing: no name is stored
    } cases[] = {
        {"the machine's name left as it came", std::nullopt, false, false, sys::deviceName()},
        {"a name typed after it", std::string(" 2"), false, false, sys::deviceName() + " 2"},
        {"spaces around a name", std::string(" Ward C "), true, false, " Ward C "},
        {"a name, then Escape", std::string("Ward B"), true, true, "Ward B"},
        {"an emptied field", std::string(), true, false, std::nullopt},
        {"only spaces", std::string("   "), true, false, std::nullopt},
        {"no-break, ideographic and zero-width spaces", std::string("\u00a0\u3000\u200b"), true,
         false, std::nullopt},
        {"an emptied field, then Escape", std::string(), true, true, std::nullopt},
    };
    launch(/*answered=*/false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_->defaults().removeObject(service::defaults::kDeviceName);
        if (!alert())
            Tavrix_Mobile_AppAppDelegate::checkDeviceName(menu_);
        const auto prompt = alert();
        ASSERT_NE(prompt, nullptr);
        if (c.emptyFirst) {
            for (std::size_t i = 0; i < sys::deviceName().size(); ++i)
                host_->pressKey(ui::Key::Backspace);
        }
        if (c.typed && !c.typed->empty()) {
            ASSERT_TRUE(host_->typeText(*c.typed));
        }
        if (c.escape) {
            ASSERT_TRUE(host_->pressKey(ui::Key::Escape));
        } else {
            ASSERT_TRUE(host_->answerAlert("I agree"));
        }
        EXPECT_EQ(service_->defaults().stringValue(service::defaults::kDeviceName), c.stored);
        if (c.stored || c.escape) {
            // Stored, or taken away: it comes back only when the menu comes on screen again
            // without a name.
            EXPECT_EQ(alert(), nullptr);
            continue;
        }
        // Refused: the same prompt is back at once, empty, saying why, and takes a name.
        ASSERT_EQ(alert(), prompt);
        EXPECT_EQ(prompt->message(), kBlankDeviceNameMessage);
        EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), "");
        EXPECT_TRUE(prompt->textFieldAtIndex(0)->isEditing());
        ASSERT_TRUE(host_->typeText("Ward D"));
        ASSERT_TRUE(host_->pressKey(ui::Key::Enter));
        EXPECT_EQ(service_->defaults().stringValue(service::defaults::kDeviceName), "Ward D");
        EXPECT_EQ(alert(), nullptr);
    }
}

TEST_F(MainMenu, TheReportButtonFollowsThePartnerAccessCodeToTheLetter) {
    struct Case {
        const char* name;
        std::optional<std::string> code;       // the setting
        std::optional<std::string> partnerId;  // stored by the user; nothing: the fallback ""
        bool enabled;
    } cases[] = {
        // Settings are never taken away within a run: the case without a code comes first.
        {"no code configured", std::nullopt, std::string(kAccessCode), false},
        {"an empty code and no ID", std::string(), std::nullopt, false},
        {"equal", kAccessCode, std::string(kAccessCode), true},
        {"letter case differs", kAccessCode, std::string("ab12cd"), false},
        {"a longer ID", kAccessCode, std::string("Ab12Cd "), false},
        {"no ID entered", kAccessCode, std::nullopt, false},
        {"an emptied ID", kAccessCode, std::string(), false},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.code)
            settings_.set(base::settings::kPartnerAccessCode, *c.code);
        if (c.partnerId)
            service_->defaults().setString(service::defaults::kPartnerId, *c.partnerId);
        else
            service_->defaults().removeObject(service::defaults::kPartnerId);
        visitAndReturn();  // the button is worked out each time the menu comes on screen
        EXPECT_EQ(menu_->reportButton()->isEnabled(), c.enabled);
        EXPECT_EQ(menu_->reportButton()->titleColorForState(ui::ControlStateDisabled),
                  Tavrix_Mobile_AppViewController::kReportDisabledColour);
    }
}

TEST_F(MainMenu, EveryPushedScreenOffersTavrixMobileToComeBack) {
    struct Case {
        MenuButtonId button;
        bool (*isExpected)(const std::shared_ptr<ui::ViewController>&);
    } cases[] = {
        {MenuButtonId::Calibration,
         [](const auto& s) {
             return !!std::dynamic_pointer_cast<service::CalibrationViewController>(s);
         }},
        {MenuButtonId::QATest,
         [](const auto& s) {
             return !!std::dynamic_pointer_cast<service::QATestViewController>(s);
         }},
        {MenuButtonId::Overview,
         [](const auto& s) {
             return !!std::dynamic_pointer_cast<service::OverViewViewController>(s);
         }},
        {MenuButtonId::Viewer,
         [](const auto& s) { return !!std::dynamic_pointer_cast<ViewerViewController>(s); }},
        {MenuButtonId::Integrator,
         [](const auto& s) { return !!std::dynamic_pointer_cast<IntegratorViewController>(s); }},
        {MenuButtonId::Settings,
         [](const auto& s) {
             return !!std::dynamic_pointer_cast<Tavrix_Mobile_AppSettingsViewController>(s);
         }},
    };
    launch();
    // A request of another application gave the menu's item a "Back" of its own meanwhile.
    ASSERT_TRUE(delegate_->applicationOpenURL(
        "tavrix://com.norvane.get/showQATestViewController?callback=x-caller:r"));
    host_->advance(1);
    EXPECT_EQ(backTitle(), "Back");
    back();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        tapMenu(c.button);
        ASSERT_EQ(nav_->viewControllers().size(), 2u);
        EXPECT_TRUE(c.isExpected(top()));
        EXPECT_EQ(backTitle(), "Tavrix Mobile");
        if (alert()) {  // the viewer offers a calibration on an uncalibrated display
            ASSERT_TRUE(host_->answerAlert("No"));
        }
        back();
        EXPECT_EQ(top(), menu_);
    }
    EXPECT_EQ(opened_.urls(), std::vector<std::string>{"x-caller:r"});
}

TEST_F(MainMenu, TheProductPageOpensOnlyAnHttpsAddress) {
    struct Case {
        std::optional<std::string> page;
        bool opens;
    } cases[] = {
        {std::nullopt, false},  // first: settings are never taken away within a run
        {std::string("https://tavrix.example.org/sign-up"), true},
        {std::string("HTTPS://tavrix.example.org/"), true},
        {std::string("http://tavrix.example.org/"), false},
        {std::string("https://"), false},
        {std::string("https://tavrix.example.org/a b"), false},
        {std::string("file:///etc/passwd"), false},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.value_or("(unset)"));
        if (c.page)
            settings_.set(base::settings::kProductWebPage, *c.page);
        visitAndReturn();
        const std::size_t before = opened_.urls().size();
        const auto website = menu_->button(MenuButtonId::Website);
        EXPECT_EQ(website->isEnabled(), c.opens);
        EXPECT_EQ(website->titleColorForState(website->state()) ==
                      Tavrix_Mobile_AppViewController::kReportDisabledColour,
                  !c.opens)
            << "an off button's title is greyed";
        menu_->showSignUpView();
        ASSERT_EQ(opened_.urls().size(), before + (c.opens ? 1 : 0));
        if (c.opens) {
            EXPECT_EQ(opened_.urls().back(), *c.page);
        }
        EXPECT_EQ(top(), menu_);
    }
}

// "Being sent" only when a run was started; otherwise the service's reason, the first that
// holds (the server's stop, then the user's switch, the server setting, the network).
TEST_F(MainMenu, ReportAsksTheServiceForAnUploadAndSaysWhatFollows) {
    settings_.set(base::settings::kPartnerAccessCode, kAccessCode);
    service_->defaults().setString(service::defaults::kPartnerId, kAccessCode);
    launch();
    ASSERT_TRUE(menu_->reportButton()->isEnabled());
    const std::string row = Tavrix_Mobile_AppSettingsViewController::uploadRowLabel();
    ASSERT_EQ(row, "Report to server");
    struct Case {
        const char* name;
        const char* server;
        const char* upload;
        const char* terminated;
        bool online;
        int runs;
        const char* title;
        std::string message;
    } cases[] = {
        {"open", "https://dm.invalid", "YES", "NO", true, 1, "Report to Tavrix Server",
         "Only this device's name is sent to the Tavrix server: no calibration or QA test result "
         "is stored yet."},
        {"reporting off", "https://dm.invalid", "NO", "NO", true, 0, "Reporting Is Off",
         "Nothing is sent to the Tavrix server: reporting is turned off in the Settings. Turn on "
         "\u201c" +
             row + "\u201d there to report."},
        {"stopped by the server", "https://dm.invalid", "NO", "YES", true, 0, "Reporting Stopped",
         "Nothing is sent to the Tavrix server: the server has stopped reporting for this "
         "device."},
        {"no server configured", "", "YES", "NO", true, 0, "Nothing Sent",
         "Nothing is sent to the Tavrix server: no reporting server is configured."},
        {"no server, reporting off", "", "NO", "NO", true, 0, "Reporting Is Off",
         "Nothing is sent to the Tavrix server: reporting is turned off in the Settings. Turn on "
         "\u201c" +
             row + "\u201d there to report."},
        {"a server that is no address", "dm.invalid", "YES", "NO", true, 0, "Nothing Sent",
         "Nothing is sent to the Tavrix server: the reporting server is not an http:// or "
         "https:// address."},
        {"a server's port out of range", "https://dm.invalid:99999", "YES", "NO", true, 0,
         "Nothing Sent",
         "Nothing is sent to the Tavrix server: the reporting server's port is out of range (1 to "
         "65535)."},
        {"a server's port that is no number", "https://dm.invalid:port", "YES", "NO", true, 0,
         "Nothing Sent",
         "Nothing is sent to the Tavrix server: the reporting server's port is not a number."},
        {"offline", "https://dm.invalid", "YES", "NO", false, 0, "Nothing Sent",
         "Nothing is sent to the Tavrix server: the network cannot be reached."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.set(base::settings::kReportingServer, c.server);
        service_->defaults().setString(service::defaults::kUpload, c.upload);
        service_->defaults().setString(service::defaults::kTerminated, c.terminated);
        online_ = c.online;
        const int before = uploadRuns();
        tapMenu(MenuButtonId::Report);
        EXPECT_EQ(uploadRuns() - before, c.runs);
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), c.title);
        EXPECT_EQ(alert()->message(), c.message);
        ASSERT_TRUE(host_->answerAlert("Close"));
    }
}

// The report says what it sends: the newest calibration and test result not reported yet, and
// for one that is not sent, why; with neither, only the device's name goes.
TEST_F(MainMenu, TheReportSaysWhatItSends) {
    settings_.set(base::settings::kPartnerAccessCode, kAccessCode);
    service_->defaults().setString(service::defaults::kPartnerId, kAccessCode);
    launch();
    const std::string name = "Only this device's name is sent to the Tavrix server: ";
    double date = shell_testing::kNow - 86400;
    const auto calibration = [&] { shell_testing::storeCalibration(*service_, date += 60); };
    const auto test = [&] { overview_testing::storeTest(*service_, date += 60, 8); };
    struct Step {
        const char* name;
        std::function<void()> store;
        std::string message;
    } steps[] = {
        {"nothing stored", [] {}, name + "no calibration or QA test result is stored yet."},
        {"a test", test,
         "The newest QA test result is being sent to the Tavrix server; no calibration is stored "
         "yet."},
        {"the test reported", [] {},
         name + "no calibration is stored yet, and the newest QA test result was reported "
                "already."},
        {"a calibration", calibration,
         "The newest calibration is being sent to the Tavrix server; the newest QA test result "
         "was reported already."},
        {"both reported", [] {},
         name + "the newest calibration and QA test result were reported already."},
        {"a new test and calibration",
         [&] {
             test();
             calibration();
         },
         "The newest calibration and QA test result are being sent to the Tavrix server."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.store();
        tapMenu(MenuButtonId::Report);
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), "Report to Tavrix Server");
        EXPECT_EQ(alert()->message(), step.message);
        uploadRuns();
        ASSERT_TRUE(host_->answerAlert("Close"));
        EXPECT_EQ(alert(), nullptr) << "a delivered report needs no second alert";
    }
}

// A report the server refuses (the reporting agent, to a port where nothing listens) is told
// once its run is over, with the reason and the next try; the retry, and a calibration's own
// run, stay quiet.
TEST_F(MainMenu, AReportTheServerRefusesIsToldWhenItsRunIsOver) {
    const uint16_t port = support::DmServer().port();  // closed again: connections are refused
    settings_.set(base::settings::kReportingServer, "http://127.0.0.1:" + std::to_string(port));
    settings_.set(base::settings::kPartnerAccessCode, kAccessCode);
    service_->defaults().setString(service::defaults::kPartnerId, kAccessCode);
    reportThroughTheAgent();
    launch();
    tapMenu(MenuButtonId::Report);
    EXPECT_EQ(uploadRuns(), 1);
    host_->runPending();
    // "Being sent" gave way to the run's end: closing that leaves nothing behind.
    ASSERT_EQ(host_->window().alerts().size(), 1u);
    EXPECT_EQ(alert()->title(), "Report Not Delivered");
    EXPECT_EQ(alert()->message(),
              "The report was not delivered to the Tavrix server: the server refused the "
              "connection. It will be tried again in 30 seconds.");
    ASSERT_TRUE(host_->answerAlert("Close"));
    EXPECT_EQ(alert(), nullptr);

    host_->advance(31);
    EXPECT_EQ(uploadRuns(), 2);
    host_->advance(1);
    EXPECT_EQ(alert(), nullptr) << "the retry is not told";

    tapMenu(MenuButtonId::Calibration);
    runCalibrationSteps();
    ASSERT_TRUE(host_->answerAlert("Yes"));
    host_->advance(1);
    EXPECT_EQ(uploadRuns(), 3);
    host_->advance(1);
    EXPECT_EQ(alert(), nullptr) << "a calibration's run is not told";
}

// However the report fails, at once or once the server has answered, "being sent" is not what
// stays on screen: the run's end takes it down and says why in its place, and closing that
// leaves the menu. Another alert that came over "being sent" meanwhile stays where it is.
TEST_F(MainMenu, AReportThatFailsTakesItsBeingSentAlertDown) {
    support::DmServer server;
    std::atomic<int> answer{0};
    const support::Reply answers[] = {support::Reply::status(500),
                                      support::Reply::raw("this is not HTTP\r\n\r\n")};
    std::promise<void> release;
    server.setHandler([&, released = release.get_future().share()](const support::HttpRequest&) {
        if (answer < 0)  // held until the test has shown its alert
            released.wait_for(std::chrono::seconds(10));
        return answers[std::max(0, answer.load())];
    });
    const uint16_t closed = support::DmServer().port();  // closed again: connections are refused
    struct Case {
        const char* name;
        std::string server;
        int answer;  // of the server above
        const char* reason;
    } cases[] = {
        {"a refused connection", "http://127.0.0.1:" + std::to_string(closed), 0,
         "the server refused the connection"},
        {"an unknown host", "http://" + std::string(70, 'a') + ".test:" + std::to_string(closed), 0,
         "the server's name could not be found"},
        {"an HTTP error", server.url("/"), 0, "the server answered with the HTTP error 500"},
        {"an unreadable answer", server.url("/"), 1, "the server's answer could not be read"},
    };
    settings_.set(base::settings::kPartnerAccessCode, kAccessCode);
    service_->defaults().setString(service::defaults::kPartnerId, kAccessCode);
    reportThroughTheAgent();
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.set(base::settings::kReportingServer, c.server);
        answer = c.answer;
        tapMenu(MenuButtonId::Report);
        uploadRuns();
        host_->runPending();
        ASSERT_EQ(host_->window().alerts().size(), 1u);
        EXPECT_EQ(alert()->title(), "Report Not Delivered");
        EXPECT_EQ(alert()->message(),
                  std::string("The report was not delivered to the Tavrix server: ") + c.reason +
                      ". It will be tried again in 30 seconds.");
        ASSERT_TRUE(host_->answerAlert("Close"));
        EXPECT_EQ(alert(), nullptr);
    }

    // An alert shown over "being sent" before the run ends is left as it is, in front.
    settings_.set(base::settings::kReportingServer, server.url("/"));
    answer = -1;
    tapMenu(MenuButtonId::Report);
    ASSERT_NE(alert(), nullptr);
    ASSERT_EQ(alert()->title(), "Report to Tavrix Server");
    ui::AlertView::showClose("Another", "Shown meanwhile.");
    release.set_value();
    uploadRuns();
    host_->runPending();
    ASSERT_EQ(host_->window().alerts().size(), 2u);
    EXPECT_EQ(host_->window().alerts().front()->title(), "Another");
    EXPECT_EQ(alert()->title(), "Report Not Delivered");
    ASSERT_TRUE(host_->answerAlert("Close"));
    EXPECT_EQ(alert()->title(), "Another");
    ASSERT_TRUE(host_->answerAlert("Close"));
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(MainMenu, ACalibrationEndsBackWhereItWasOpened) {
    launch();
    tapMenu(MenuButtonId::Calibration);
    auto fromMenu = std::dynamic_pointer_cast<service::CalibrationViewController>(top());
    ASSERT_NE(fromMenu, nullptr);
    EXPECT_EQ(fromMenu->delegate(),
              std::static_pointer_cast<service::CalibrationViewDelegate>(menu_));
    runCalibrationSteps();
    ASSERT_TRUE(host_->answerAlert("Yes"));
    host_->advance(1);
    EXPECT_EQ(top(), menu_);
    EXPECT_TRUE(service_->isCalibrated());
    // Not held by the menu: popped, the screen is gone.
    std::weak_ptr<service::CalibrationViewController> gone = fromMenu;
    fromMenu.reset();
    host_->advance(1);
    EXPECT_TRUE(gone.expired());

    // From the viewer, whose offer on an uncalibrated display asks the menu (its
    // CalibrationHelper, which it was handed with the navigation controller) for the screen.
    service_->reset();
    tapMenu(MenuButtonId::Viewer);
    const auto viewer = std::dynamic_pointer_cast<ViewerViewController>(top());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->calibrationHelper(),
              std::static_pointer_cast<service::CalibrationHelper>(menu_));
    EXPECT_EQ(viewer->navigationController(), nav_);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "This device is not yet calibrated.");
    ASSERT_TRUE(host_->answerAlert("Yes"));
    host_->advance(1);
    ASSERT_EQ(nav_->viewControllers().size(), 3u);
    const auto fromViewer = std::dynamic_pointer_cast<service::CalibrationViewController>(top());
    ASSERT_NE(fromViewer, nullptr);
    EXPECT_EQ(fromViewer->delegate(),
              std::static_pointer_cast<service::CalibrationViewDelegate>(menu_));
    runCalibrationSteps();
    ASSERT_TRUE(host_->answerAlert("No"));
    host_->advance(1);
    EXPECT_EQ(top(), viewer);
    EXPECT_TRUE(opened_.urls().empty());
    if (alert()) {  // still uncalibrated: the viewer offers again as it comes back
        EXPECT_EQ(alert()->title(), "This device is not yet calibrated.");
    }
}

// Another application's request pending below: the menu's calibration above it ends into it
// without answering it, and a calibration whose question was answered after a request covered
// it stays where it is, the request on top and still pending.
TEST_F(MainMenu, AMenuCalibrationNeverAnswersAnotherApplicationsRequest) {
    launch();
    ASSERT_TRUE(delegate_->applicationOpenURL(
        "tavrix://com.norvane.get/showQATestViewController?callback=x-caller:test"));
    host_->advance(1);
    const auto requested = top();
    menu_->showCalibrationView(*requested);  // as the viewer's question would
    host_->advance(1);
    runCalibrationSteps();
    ASSERT_TRUE(host_->answerAlert("No"));
    host_->advance(1);
    EXPECT_EQ(top(), requested);
    EXPECT_TRUE(opened_.urls().empty());
    EXPECT_NE(nav_->tavrixDelegate(), nullptr);
    back();
    EXPECT_EQ(opened_.urls(), std::vector<std::string>{"x-caller:test"});

    tapMenu(MenuButtonId::Calibration);
    const auto fromMenu = top();
    runCalibrationSteps();
    ASSERT_TRUE(delegate_->applicationOpenURL(
        "tavrix://com.norvane.get/showCalibrationViewController?callback=x-caller:lut"));
    host_->advance(1);
    const auto covering = top();
    ASSERT_NE(covering, fromMenu);
    ASSERT_TRUE(host_->answerAlert("No"));  // the menu calibration's question, under it
    host_->advance(1);
    EXPECT_EQ(top(), covering);
    EXPECT_EQ(nav_->viewControllers().size(), 3u);
    EXPECT_NE(nav_->tavrixDelegate(), nullptr);
    EXPECT_EQ(opened_.urls().size(), 1u);
    back();  // the covering request answers its own caller, then the menu's screen is left
    EXPECT_EQ(opened_.urls().back(), "x-caller:lut");
    EXPECT_EQ(top(), fromMenu);
    back();
    EXPECT_EQ(top(), menu_);
    EXPECT_EQ(opened_.urls().size(), 2u);
}

// The help pages say what the screens show: the panel's calibration date is the newest one's,
// also after Apply of an older one; the reporting switch's row is named as it reads.
TEST_F(MainMenu, TheHelpPagesSayWhatTheScreensShow) {
    const auto older = shell_testing::storeCalibration(*service_, shell_testing::kNow - 3 * 86400);
    const auto newer = shell_testing::storeCalibration(*service_, shell_testing::kNow - 86400, 12);
    launch();
    service_->apply(older);
    visitAndReturn();
    EXPECT_EQ(menu_->statusViewController()->lastCalibrationDateLabel()->text(),
              base::formatDate(*newer->date(), base::DateStyle::Medium, base::DateStyle::Short));
    // A page's text with its line breaks as single spaces.
    auto page = [](const char* name) {
        std::string text = support::readFile(
            base::Bundle::main().pathForResource(name, "html").value_or("").string());
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    const std::string mainHelp = page("MainHelp");
    EXPECT_NE(mainHelp.find("the date of your newest calibration, also when you have applied an "
                            "older one"),
              std::string::npos);
    EXPECT_EQ(mainHelp.find("date of the calibration in force"), std::string::npos);
    const std::string row = Tavrix_Mobile_AppSettingsViewController::uploadRowLabel();
    const std::string settingsHelp = page("SettingsHelp");
    EXPECT_NE(settingsHelp.find("<b>" + row + "</b>"), std::string::npos);
    EXPECT_EQ(settingsHelp.find("<b>Server</b>"), std::string::npos);
    EXPECT_NE(page("TermsOfUse").find("(Settings, " + row + ")"), std::string::npos);
}

TEST_F(MainMenu, TheBarHoldsTheHelpPageMainHelpAndTheLogo) {
    launch();
    const auto help = menu_->helpViewController();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->helpPageURL(), base::Bundle::main().urlForResource("MainHelp", "html"));
    const auto& items = menu_->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u) << "the help button and the logo";
    EXPECT_TRUE(items[0]->customView() == help->infoButton() ||
                items[1]->customView() == help->infoButton());
    tapCentre(*help->infoButton());
    host_->advance(1);
    EXPECT_EQ(menu_->modalViewController(), help);
}

TEST_F(MainMenu, ALinkOnTheIntegratorsPageOpensOutsideAndThePageStays) {
    launch();
    const auto link = tapIntegratorLink();
    ASSERT_TRUE(link);
    const auto page = std::dynamic_pointer_cast<IntegratorViewController>(top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->navigationItem().rightBarButtonItems().size(), 1u);  // the logo
    const auto& web = *page->webview();
    EXPECT_EQ(web.currentURL(), base::Bundle::main().urlForResource("IntegratorInfo", "html"));
    EXPECT_FALSE(web.showsHorizontalScrollIndicator());
    EXPECT_FALSE(web.isOpaque());
    EXPECT_EQ(opened_.urls(), std::vector<std::string>{link->href});
    EXPECT_EQ(alert(), nullptr);
}

// The website and a page's link that no program opens are told, named by what they are (a
// link by its host alone: the rest of an address stays out of the alert).
TEST_F(MainMenu, AWebsiteOrLinkThatCannotBeOpenedIsTold) {
    settings_.set(base::settings::kProductWebPage, "https://tavrix.example.org/sign-up?ref=menu");
    launch();
    opened_.setSucceeds(false);
    tapCentre(*menu_->button(MenuButtonId::Website));
    host_->runPending();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Website Not Opened");
    EXPECT_EQ(alert()->message().rfind("The Tavrix website could not be opened: ", 0), 0u)
        << alert()->message();
    EXPECT_EQ(alert()->message().find("ref=menu"), std::string::npos) << alert()->message();
    ASSERT_TRUE(host_->answerAlert("Close"));

    const auto link = tapIntegratorLink();
    ASSERT_TRUE(link);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Link Not Opened");
    EXPECT_EQ(alert()->message().rfind("The link to www.rfc-editor.org could not be opened: ", 0),
              0u)
        << alert()->message();
    EXPECT_EQ(alert()->message().find("rfc3986"), std::string::npos) << alert()->message();
    ASSERT_TRUE(host_->answerAlert("Close"));
    EXPECT_EQ(opened_.urls(), (std::vector<std::string>{
                                  "https://tavrix.example.org/sign-up?ref=menu", link->href}));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The menu, the terms sheet and the settings (with a history) at both orientations and both
// scales: everything stays inside the screen. Setting TAVRIX_SNAPSHOT_DIR keeps the pictures.
class MainMenuLook : public shell_testing::ShellFixture,
                     public ::testing::WithParamInterface<std::tuple<gfx::Size, float>> {};

TEST_P(MainMenuLook, TheMenuTheSheetAndTheSettings) {
    const auto [size, scale] = GetParam();
    shell_testing::storeCalibration(*service_, shell_testing::kNow - 3 * 86400);
    shell_testing::storeCalibration(*service_, shell_testing::kNow - 86400, 12);
    settings_.set(base::settings::kProductWebPage, "https://tavrix.example.org/");
    settings_.set(base::settings::kPartnerAccessCode, kAccessCode);
    service_->defaults().setString(service::defaults::kPartnerId, kAccessCode);
    launch(/*answered=*/false, size, scale);
    const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR");
    const std::string suffix = std::string(size.width > size.height ? "-landscape" : "-portrait") +
                               (scale == 2 ? "@2x" : "") + ".png";
    auto shot = [&](const char* name) {
        if (keep)
            host_->saveSnapshot(std::string(keep) + "/shell-" + name + suffix);
    };
    const gfx::Rect bounds = host_->window().bounds();
    auto inside = [&](const gfx::Rect& r) {
        return r.minX() >= bounds.minX() && r.minY() >= bounds.minY() &&
               r.maxX() <= bounds.maxX() && r.maxY() <= bounds.maxY();
    };
    // The alert in front: its field (if any) and buttons inside the screen.
    auto alertInside = [&] {
        const auto shown = alert();
        ASSERT_NE(shown, nullptr);
        for (int i = 0; i < shown->numberOfButtons(); ++i) {
            const auto& button = *shown->buttonAtIndex(i);
            EXPECT_TRUE(inside(button.convertRectToView(button.bounds(), nullptr))) << i;
        }
        if (const auto field = shown->textFieldAtIndex(0)) {
            EXPECT_TRUE(inside(field->convertRectToView(field->bounds(), nullptr)));
        }
    };
    shot("prompts");
    // An emptied name: the prompt comes back with its reason.
    for (std::size_t i = 0; i < sys::deviceName().size(); ++i)
        host_->pressKey(ui::Key::Backspace);
    ASSERT_TRUE(host_->answerAlert(0));
    alertInside();
    shot("name-refused");
    ASSERT_TRUE(host_->typeText("Reading room"));
    ASSERT_TRUE(host_->answerAlert(0));
    shot("terms");
    auto sheet = std::dynamic_pointer_cast<TermsOfUseViewController>(menu_->modalViewController());
    ASSERT_NE(sheet, nullptr);
    for (const auto& button : {sheet->emailButton(), sheet->acceptButton()})
        EXPECT_TRUE(inside(button->convertRectToView(button->bounds(), nullptr)));
    tapCentre(*sheet->acceptButton());
    host_->advance(1);
    shot("menu");
    for (std::size_t i = 0; i < kMenuButtonCount; ++i) {
        const auto& button = *menu_->button(static_cast<MenuButtonId>(i));
        const gfx::Rect r = button.convertRectToView(button.bounds(), nullptr);
        EXPECT_TRUE(inside(r)) << i;
        EXPECT_LE(button.titleFont().advance(button.currentTitle()) + 60, r.width()) << i;
    }
    // A tap that raises an alert: the alert inside the screen, kept, and answered.
    auto alertBy = [&](const ui::View& control, const char* name, const char* answer) {
        tapCentre(control);
        host_->advance(1);
        alertInside();
        shot(name);
        ASSERT_TRUE(host_->answerAlert(answer));
    };
    service_->defaults().setBool(service::defaults::kUpload, false);
    alertBy(*menu_->reportButton(), "report-off", "Close");  // the report's longest answer
    // A report delivered: what was being sent stays until it is closed. One refused: the
    // refusal in place of what was being sent.
    service_->defaults().setBool(service::defaults::kUpload, true);
    const std::pair<ServerAnswer, const char*> reports[] = {{deliver, "report-sending"},
                                                            {refuse, "report-undelivered"}};
    for (const auto& [answer, name] : reports) {
        answer_ = answer;
        tapCentre(*menu_->reportButton());
        uploadRuns();
        host_->advance(1);
        alertInside();
        shot(name);
        ASSERT_TRUE(host_->answerAlert("Close"));
        EXPECT_EQ(alert(), nullptr) << name;
    }
    answer_ = deliver;
    service_->defaults().setBool(service::defaults::kUpload, false);
    tapCentre(*menu_->helpViewController()->infoButton());
    host_->advance(1);
    shot("main-help");
    menu_->dismissModalViewControllerAnimated(ui::Animated::No);
    host_->advance(1);

    tapMenu(MenuButtonId::Settings);
    shot("settings");
    const auto settings = std::dynamic_pointer_cast<Tavrix_Mobile_AppSettingsViewController>(top());
    ASSERT_NE(settings, nullptr);
    auto accessory = [&](ui::IndexPath path) {
        return settings->settingsTableView()->cellForRowAtIndexPath(path)->accessoryView();
    };
    alertBy(*accessory({2, 2}), "partner-prompt", "Enter");
    online_ = false;
    alertBy(*accessory({2, 0}), "switch-offline", "Close");
    tapCentre(*settings->helpViewController()->infoButton());
    host_->advance(1);
    shot("settings-help");
}

INSTANTIATE_TEST_SUITE_P(BothWaysBothScales, MainMenuLook,
                         ::testing::Combine(::testing::Values(gfx::Size{1024, 768},
                                                              gfx::Size{768, 1024}),
                                            ::testing::Values(1.0f, 2.0f)));

}  // namespace
}  // namespace app
