// The settings screen, opened from the main menu on the headless host: every row as it shows
// after each action (a table of cases), the headers with and without the strings table, the
// QA method, a selection cleared when the screen comes back, the reporting switch (a tap, a slide
// that ends outside, the server's stop), the two prompts and a paste into them, a right-to-left
// name at the right of its row, cells reused after Clear History and down a history longer than
// the screen (scrolled by the keys too), and Apply putting that row's calibration in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "app/settings/DeviceNamePrompt.h"
#include "app/settings/Tavrix_Mobile_AppSettingsViewController.h"
#include "platform/base/bundle.h"
#include "platform/base/date.h"
#include "platform/base/log.h"
#include "platform/base/paths.h"
#include "platform/host/script.h"
#include "platform/store/context.h"
#include "platform/system/clipboard.h"
#include "platform/system/device_name.h"
#include "platform/ui/text_field.h"
#include "service/defaults/DefaultsKeys.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/dm_server.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using shell_testing::kNow;
using shell_testing::storeCalibration;
using Settings = Tavrix_Mobile_AppSettingsViewController;

class SettingsScreen : public shell_testing::ShellFixture {
  protected:
    // Opens the settings from the menu (a new screen at each visit).
    std::shared_ptr<Settings> open(gfx::Size size = {1024, 768}) {
        if (!menu_)
            launch(/*answered=*/true, size);
        else if (top() != menu_)
            back();
        tapMenu(MenuButtonId::Settings);
        screen_ = std::dynamic_pointer_cast<Settings>(top());
        EXPECT_NE(screen_, nullptr);
        return screen_;
    }
    ui::TableView& table() const { return *screen_->settingsTableView(); }
    // The row's cell, scrolled into sight.
    std::shared_ptr<ui::TableViewCell> cell(ui::IndexPath path) {
        table().scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, ui::Animated::No);
        host_->runPending();
        return table().cellForRowAtIndexPath(path);
    }
    // A row as the user sees it: its cell's identifier, label, detail and what stands at its
    // right.
    std::string describe(ui::IndexPath path) {
        const auto c = cell(path);
        if (!c)
            return "(no cell)";
        std::string accessory;
        if (const auto button = std::dynamic_pointer_cast<ui::Button>(c->accessoryView()))
            accessory = "[" + button->titleForState(ui::ControlStateNormal) + "]";
        else if (const auto knob = std::dynamic_pointer_cast<ui::Switch>(c->accessoryView()))
            accessory = knob->isOn() ? "(on)" : "(off)";
        else if (c->accessoryView())
            accessory = "(view)";
        else if (c->accessoryType() == ui::TableViewCellAccessoryType::Checkmark)
            accessory = "check";
        const std::string detail = c->detailTextLabel() ? c->detailTextLabel()->text() : "-";
        return c->reuseIdentifier() + " | " + c->textLabel()->text() + " | " + detail + " | " +
               accessory;
    }
    std::vector<std::string> rows() {
        std::vector<std::string> all;
        for (int s = 0; s < table().numberOfSections(); ++s) {
            for (int r = 0; r < table().numberOfRowsInSection(s); ++r)
                all.push_back(describe({s, r}));
        }
        return all;
    }
    void tapRow(ui::IndexPath path) {
        const auto c = cell(path);
        ASSERT_NE(c, nullptr);
        host_->tap(c->convertPointToView({60, c->bounds().midY()}, nullptr));
        host_->advance(0.5);
    }
    void tapAccessory(ui::IndexPath path) {
        const auto c = cell(path);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->accessoryView(), nullptr);
        tapCentre(*c->accessoryView());
        host_->advance(0.5);
    }
    // Opens a row's prompt, types the text (nothing: leaves the field as it opened) and
    // answers with the prompt's button.
    void edit(int row, const std::optional<std::string>& text, bool emptyFirst = false) {
        tapAccessory({2, row});
        const auto prompt = alert();
        ASSERT_NE(prompt, nullptr);
        if (emptyFirst) {
            for (int i = 0; i < 40; ++i)
                host_->pressKey(ui::Key::Backspace);
        }
        if (text) {
            ASSERT_TRUE(host_->typeText(*text));
        }
        ASSERT_TRUE(host_->answerAlert(0));
    }
    static std::string dateRow(const service::CalibrationEvent& event) {
        return std::string("SettingsTableCell2 | ") +
               base::formatDate(*event.date(), base::DateStyle::Full, base::DateStyle::Short) +
               " |  | [Apply]";
    }

    std::shared_ptr<Settings> screen_;
};

const std::vector<std::string> kFirstRows = {
    "SettingsTableCell | Display calibration | - | [Reset]",
    "SettingsTableCell | 1 out of 2 | - | check",
    "SettingsTableCell | 1 out of 3 | - | ",
    "SettingsTableCell2 | Report to server |  | (on)",
    "SettingsTableCell2 | Device name | Reading room | [Edit]",
    "SettingsTableCell2 | Norvane partner ID |  | [Edit]",
    "SettingsTableCell2 |  |  | [Clear History]",
};

TEST_F(SettingsScreen, EveryRowShowsTheStoredValuesAfterEachAction) {
    const auto first = storeCalibration(*service_, kNow - 2 * 86400);
    const auto second = storeCalibration(*service_, kNow - 86400, 20);
    open();
    std::vector<std::string> expected = kFirstRows;
    expected.push_back(dateRow(*first));
    expected.push_back(dateRow(*second));
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<void(std::vector<std::string>&)> change;
    } steps[] = {
        {"as it opens", [] {}, [](auto&) {}},
        {"1 out of 3 chosen",
         [&] {
             tapRow({1, 1});
         },
         [&](auto& v) {
             v[1] = "SettingsTableCell | 1 out of 2 | - | ";
             v[2] = "SettingsTableCell | 1 out of 3 | - | check";
         }},
        {"Reset",
         [&] {
             tapAccessory({0, 0});
         },
         [](auto&) {}},
        {"reporting off",
         [&] {
             tapAccessory({2, 0});
         },
         [&](auto& v) { v[3] = "SettingsTableCell2 | Report to server |  | (off)"; }},
        {"a new device name", [&] { edit(1, std::string(", bed 4")); },
         [&](auto& v) {
             v[4] = "SettingsTableCell2 | Device name | Reading room, bed 4 | [Edit]";
         }},
        {"a partner ID", [&] { edit(2, std::string("Ab12Cd")); },
         [&](auto& v) {
             v[5] = "SettingsTableCell2 | Norvane partner ID | \u2022\u2022\u2022\u2022Cd | [Edit]";
         }},
        {"Apply on the first calibration",
         [&] {
             tapAccessory({3, 1});
         },
         [](auto&) {}},
        {"Clear History",
         [&] {
             tapAccessory({3, 0});
         },
         [](auto& v) { v.resize(7); }},
        {"a new visit", [&] { open(); }, [](auto&) {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        step.change(expected);
        EXPECT_EQ(rows(), expected);
    }
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kQATestMethod), "METHOD2");
    EXPECT_FALSE(service_->defaults().boolValue(service::defaults::kUpload));
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "Ab12Cd");
    EXPECT_TRUE(service_->calibrationEvents().empty());
    EXPECT_FALSE(service_->isCalibrated());
}

TEST_F(SettingsScreen, HeadersComeFromTheStringsTableOrShowTheirKeys) {
    open();
    std::vector<std::string> headers;
    for (int s = 0; s < 4; ++s)
        headers.push_back(table().dataSource()->tableViewTitleForHeaderInSection(table(), s));
    EXPECT_EQ(headers, (std::vector<std::string>{"Calibration", "QA Test Method", "Tavrix",
                                                 "Calibration history"}));
    EXPECT_EQ(table().dataSource()->tableViewTitleForHeaderInSection(table(), 4), "");
    ASSERT_NE(table().headerLabelForSection(0), nullptr);
    EXPECT_EQ(table().headerLabelForSection(0)->text(), "Calibration");

    // A bundle whose table has no entries: the keys show as they stand.
    support::TempDir bundle("settings-bundle");
    bundle.write(
        "Tavrix_Mobile_AppSettings.strings",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    base::paths::setBundleDirectory(bundle.path());
    table().reloadData();
    host_->runPending();
    headers.clear();
    for (int s = 0; s < 4; ++s)
        headers.push_back(table().dataSource()->tableViewTitleForHeaderInSection(table(), s));
    EXPECT_EQ(headers, (std::vector<std::string>{
                           "Calibration:", "QA Test:", "Tavrix:", "Calibration history"}));
    EXPECT_EQ(cell({0, 0})->textLabel()->text(), "Calibration");
    EXPECT_EQ(cell({2, 0})->textLabel()->text(), "Server");
    base::paths::setBundleDirectory({});
}

TEST_F(SettingsScreen, TheQAMethodRows) {
    open();
    // The row that holds the method already: nothing is stored (the fallback still answers).
    tapRow({1, 0});
    EXPECT_EQ(describe({1, 0}), "SettingsTableCell | 1 out of 2 | - | check");
    EXPECT_EQ(support::readFile(service_->defaults().file()).find(service::defaults::kQATestMethod),
              std::string::npos);
    // A method the screen does not know: no checkmark; either row then stores its own.
    service_->defaults().setString(service::defaults::kQATestMethod, "METHOD9");
    open();
    EXPECT_EQ(describe({1, 0}), "SettingsTableCell | 1 out of 2 | - | ");
    EXPECT_EQ(describe({1, 1}), "SettingsTableCell | 1 out of 3 | - | ");
    tapRow({1, 0});
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kQATestMethod), "METHOD1");
    EXPECT_EQ(describe({1, 0}), "SettingsTableCell | 1 out of 2 | - | check");
    EXPECT_FALSE(cell({1, 0})->isSelected());
    EXPECT_EQ(table().indexPathForSelectedRow(), std::nullopt);
}

TEST_F(SettingsScreen, ARowLeftSelectedIsDeselectedWhenTheScreenComesBack) {
    open();
    table().selectRowAtIndexPath(ui::IndexPath{1, 1}, ui::Animated::No,
                                 ui::TableViewScrollPosition::None);
    ASSERT_EQ(table().indexPathForSelectedRow(), (ui::IndexPath{1, 1}));
    // Another screen over the settings, then back to them.
    nav_->pushViewController(std::make_shared<ui::ViewController>(), ui::Animated::No);
    host_->runPending();
    ASSERT_EQ(table().indexPathForSelectedRow(), (ui::IndexPath{1, 1}));
    nav_->popViewControllerAnimated(ui::Animated::No);
    host_->advance(1);
    EXPECT_EQ(table().indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(cell({1, 1})->isSelected());
}

TEST_F(SettingsScreen, TheSwitchStoresOnEveryChangeAndTurnedOnAsksForOneUpload) {
    open();
    const auto knob = std::dynamic_pointer_cast<ui::Switch>(cell({2, 0})->accessoryView());
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->tag(), 0);
    auto slide = [&](bool toOn) {
        // From the knob across the track and on, far past the switch's edge, lifting there.
        const gfx::Rect f = knob->convertRectToView(knob->bounds(), nullptr);
        const float from = toOn ? f.minX() + 12 : f.maxX() - 12;
        const float to = toOn ? f.maxX() + 150 : f.minX() - 150;
        host_->drag({from, f.midY()}, {to, f.midY() + 30}, 20);
        host_->advance(0.5);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool stored;
        int uploads;  // runs asked for by this step
    } steps[] = {
        {"a tap turns it off", [&] { tapCentre(*knob); }, false, 0},
        {"a tap turns it on", [&] { tapCentre(*knob); }, true, 1},
        {"a slide to off that ends outside", [&] { slide(false); }, false, 0},
        {"a slide to on that ends outside", [&] { slide(true); }, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = uploadRuns();
        step.act();
        EXPECT_EQ(knob->isOn(), step.stored);
        EXPECT_EQ(service_->defaults().boolValue(service::defaults::kUpload), step.stored);
        EXPECT_EQ(uploadRuns() - before, step.uploads);
        EXPECT_EQ(alert(), nullptr) << "a run started, or reporting off: nothing to say";
    }
    // In a table that scrolls (a long history), the sideways slide stays with the switch.
    for (int i = 0; i < 20; ++i)
        storeCalibration(*service_, kNow - (20 - i) * 3600.0);
    open();
    ASSERT_GT(table().contentSize().height, table().bounds().height());
    const auto again = std::dynamic_pointer_cast<ui::Switch>(cell({2, 0})->accessoryView());
    ASSERT_NE(again, nullptr);
    const gfx::Rect f = again->convertRectToView(again->bounds(), nullptr);
    const float offset = table().contentOffset().y;
    host_->drag({f.maxX() - 12, f.midY()}, {f.minX() - 150, f.midY() + 4}, 20);
    host_->advance(0.5);
    EXPECT_FALSE(service_->defaults().boolValue(service::defaults::kUpload));
    EXPECT_EQ(table().contentOffset().y, offset);

    // Once the server has stopped reporting, the switch still stores, and nothing starts.
    service_->defaults().setString(service::defaults::kTerminated, "YES");
    tapCentre(*again);
    EXPECT_TRUE(service_->defaults().boolValue(service::defaults::kUpload));
    EXPECT_EQ(uploadRuns(), 2);
}

// Turned on when no run can start, the switch stays on and says why nothing is sent.
TEST_F(SettingsScreen, TheSwitchTurnedOnSaysWhyNothingIsSent) {
    struct Case {
        const char* name;
        const char* server;
        const char* terminated;
        bool online;
        const char* reason;
    } cases[] = {
        {"stopped by the server", "https://dm.invalid", "YES", true,
         "the server has stopped reporting for this device"},
        {"no server configured", "", "NO", true, "no reporting server is configured"},
        {"a server that is no address", "dm.invalid", "NO", true,
         "the reporting server is not an http:// or https:// address"},
        {"a server's port out of range", "https://dm.invalid:99999", "NO", true,
         "the reporting server's port is out of range (1 to 65535)"},
        {"a server's port 0", "https://dm.invalid:0", "NO", true,
         "the reporting server's port is out of range (1 to 65535)"},
        {"a server's port that is no number", "https://dm.invalid:port", "NO", true,
         "the reporting server's port is not a number"},
        {"offline", "https://dm.invalid", "NO", false, "the network cannot be reached"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.set(base::settings::kReportingServer, c.server);
        service_->defaults().setString(service::defaults::kTerminated, c.terminated);
        service_->defaults().setBool(service::defaults::kUpload, false);
        online_ = c.online;
        table().reloadData();
        const auto knob = std::dynamic_pointer_cast<ui::Switch>(cell({2, 0})->accessoryView());
        ASSERT_NE(knob, nullptr);
        ASSERT_FALSE(knob->isOn());
        tapCentre(*knob);
        host_->advance(0.5);
        EXPECT_TRUE(knob->isOn());
        EXPECT_TRUE(service_->defaults().boolValue(service::defaults::kUpload));
        EXPECT_EQ(uploadRuns(), 0);
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), "Report to server");
        EXPECT_EQ(alert()->message(),
                  std::string("Reporting is on, but nothing is sent: ") + c.reason + ".");
        ASSERT_TRUE(host_->answerAlert("Close"));
    }
}

// Turned on, the switch's run that the server answers with an error (the reporting agent, to a
// server on loopback) is told once it is over, in the window, also when the user has left the
// settings meanwhile.
TEST_F(SettingsScreen, AnUndeliveredRunOfTheSwitchIsToldAlsoWhenTheScreenIsGone) {
    support::DmServer server;
    std::promise<void> answer;
    server.setHandler([answered = answer.get_future().share()](const support::HttpRequest&) {
        answered.wait_for(std::chrono::seconds(10));  // the user leaves the settings meanwhile
        return support::Reply::status(500);
    });
    settings_.set(base::settings::kReportingServer, server.url("/"));
    reportThroughTheAgent();
    service_->defaults().setBool(service::defaults::kUpload, false);
    open();
    tapAccessory({2, 0});
    EXPECT_EQ(alert(), nullptr);
    while (server.requestCount() == 0)  // the run reads the history on the main thread
        host_->advance(0.01);
    std::weak_ptr<Settings> gone = screen_;
    screen_.reset();
    back();
    EXPECT_TRUE(gone.expired());
    answer.set_value();
    EXPECT_EQ(uploadRuns(), 1);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Report Not Delivered");
    EXPECT_EQ(alert()->message(),
              "The report was not delivered to the Tavrix server: the server answered with the "
              "HTTP error 500. It will be tried again in 30 seconds.");
    EXPECT_EQ(top(), menu_);
}

TEST_F(SettingsScreen, ThePromptsOpenAsStoredAndStoreWhatTheirFieldHolds) {
    open();
    // The name prompt opens with the stored name; an untouched field keeps it.
    tapAccessory({2, 1});
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Device name");
    EXPECT_EQ(alert()->message(), "This name will be used on the Tavrix website.");
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), "I agree");
    EXPECT_EQ(alert()->textFieldAtIndex(0)->text(), "Reading room");
    ASSERT_TRUE(host_->answerAlert("I agree"));
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kDeviceName), "Reading room");
    // None stored: an empty field, and left so it stores the machine's name.
    service_->defaults().removeObject(service::defaults::kDeviceName);
    tapAccessory({2, 1});
    EXPECT_EQ(alert()->textFieldAtIndex(0)->text(), std::nullopt);
    ASSERT_TRUE(host_->answerAlert(0));
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kDeviceName), sys::deviceName());

    // The partner ID's prompt opens with the stored ID in a masked field: left untouched it
    // keeps the ID, each Backspace takes one character, emptied and typed it replaces it,
    // emptied it stores "".
    service_->defaults().setString(service::defaults::kPartnerId, "Ab12Cd");
    tapAccessory({2, 2});
    EXPECT_EQ(alert()->title(), "Norvane partner ID");
    EXPECT_EQ(alert()->message(), "Enter your ID to enable the reporting link to Tavrix server");
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), "Enter");
    EXPECT_EQ(alert()->alertViewStyle(), ui::AlertViewStyle::SecureTextInput);
    EXPECT_TRUE(alert()->textFieldAtIndex(0)->isSecureTextEntry());
    EXPECT_EQ(alert()->textFieldAtIndex(0)->text(), "Ab12Cd");
    ASSERT_TRUE(host_->answerAlert("Enter"));
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "Ab12Cd");
    tapAccessory({2, 2});
    ASSERT_TRUE(host_->pressKey(ui::Key::Backspace));
    ASSERT_TRUE(host_->pressKey(ui::Key::Enter));
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "Ab12C");
    edit(2, std::string("Zz98Yx"), /*emptyFirst=*/true);
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "Zz98Yx");
    edit(2, std::nullopt);  // untouched again: "Zz98Yx" stays
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "Zz98Yx");
    edit(2, std::nullopt, /*emptyFirst=*/true);
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "");
    EXPECT_EQ(describe({2, 2}), "SettingsTableCell2 | Norvane partner ID |  | [Edit]");
    // With none stored, the prompt opens on the registered "" and stores what is typed.
    service_->defaults().removeObject(service::defaults::kPartnerId);
    tapAccessory({2, 2});
    EXPECT_EQ(alert()->textFieldAtIndex(0)->text(), "");
    ASSERT_TRUE(host_->typeText("Ab12Cd"));
    ASSERT_TRUE(host_->answerAlert(0));
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "Ab12Cd");
    service_->defaults().setString(service::defaults::kPartnerId, "");
    // An alert of another title changes nothing.
    ui::AlertView other("Something else", "", {}, "OK");
    other.setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    other.textFieldAtIndex(0)->setText("Ab12Cd");
    screen_->alertViewClickedButtonAtIndex(other, 0);
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "");
}

// Both prompts take a paste (Ctrl+V or Shift+Insert) at the caret, its first line only: the
// partner ID sent to the user is pasted, shown as bullets, and stored as pasted.
TEST_F(SettingsScreen, ThePromptsTakeAPasteOfItsFirstLine) {
    open();
    struct Case {
        int row;
        ui::Key key;
        const char* copied;
        const char* stored;
    };
    const Case cases[] = {
        {2, ui::Key::Paste, "Zz98Yx\nthe rest of the mail", "Zz98Yx"},
        {1, ui::Key::Paste, " 2\r\n", "Reading room 2"},
        {2, ui::Key::Paste, "", ""},  // nothing copied: the field stays empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied);
        sys::Clipboard::setText(sys::Pasteboard::Clipboard, c.copied);
        tapAccessory({2, c.row});
        const auto prompt = alert();
        ASSERT_NE(prompt, nullptr);
        if (c.row == 2) {
            for (int i = 0; i < 40; ++i)
                host_->pressKey(ui::Key::Backspace);
        }
        EXPECT_TRUE(host_->pressKey(c.key));
        const auto field = prompt->textFieldAtIndex(0);
        EXPECT_EQ(field->isSecureTextEntry(), c.row == 2);
        ASSERT_TRUE(host_->answerAlert(0));
        const char* key =
            c.row == 2 ? service::defaults::kPartnerId : service::defaults::kDeviceName;
        EXPECT_EQ(service_->defaults().stringValue(key), c.stored);
    }
    // Shift+Insert is the same paste.
    std::vector<host::ScriptCommand> commands;
    std::string error;
    sys::Clipboard::setText(sys::Pasteboard::Clipboard, "Ab12Cd");
    tapAccessory({2, 2});
    ASSERT_TRUE(host::parseScript("key shift+insert\nkey enter\n", commands, error)) << error;
    ASSERT_TRUE(host::runScript(*host_, commands, error)) << error;
    EXPECT_EQ(service_->defaults().stringValue(service::defaults::kPartnerId), "Ab12Cd");
    EXPECT_EQ(describe({2, 2}),
              "SettingsTableCell2 | Norvane partner ID | \u2022\u2022\u2022\u2022Cd | [Edit]");
}

// A device name in a right-to-left script (Arabic, Hebrew) stands at the right of its row, by
// the Edit button, as every other name does, not beside the row's label.
TEST_F(SettingsScreen, ADeviceNameStandsAtTheRightWhateverTheDirectionOfItsScript) {
    open();
    for (const char* name :
         {"Reading room", "\u063a\u0631\u0641\u0629 \u0627\u0644\u0623\u0634\u0639\u0629",
          "\u05d7\u05d3\u05e8 \u05e7\u05e8\u05d9\u05d0\u05d4"}) {
        SCOPED_TRACE(name);
        service_->defaults().setString(service::defaults::kDeviceName, name);
        table().reloadData();
        host_->runPending();
        const auto row = cell({2, 1});
        ASSERT_NE(row, nullptr);
        const auto& detail = *row->detailTextLabel();
        ASSERT_EQ(detail.text(), name);
        const gfx::Rect area = detail.convertRectToView(detail.bounds(), nullptr);
        const gfx::Image& shot = host_->snapshot();
        // The detail's blue text on the white row.
        int left = 1 << 30, right = -1;
        for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y) {
            for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
                const gfx::Pixel p = shot.pixel(x, y);
                if (p.r < 180 && p.b > p.r + 20) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, 0) << "no name drawn";
        EXPECT_GT(right, area.maxX() - 4) << "the name ends at the right of its place";
        EXPECT_GT(left, area.minX() + 20) << "and does not start beside the label";
    }
}

// The keys scroll a list longer than the screen: a page, a line, back to the top.
TEST_F(SettingsScreen, TheKeysScrollAListLongerThanTheScreen) {
    for (int i = 0; i < 40; ++i)
        storeCalibration(*service_, kNow - (40 - i) * 3600.0, i % 5);
    open({1024, 768});
    const float screen = table().bounds().height() - ui::kScrollLine;
    ASSERT_GT(table().maximumContentOffset().y, 2 * screen);
    struct Step {
        ui::Key key;
        float offset;
    };
    const Step steps[] = {{ui::Key::PageDown, screen},
                          {ui::Key::Space, 2 * screen},
                          {ui::Key::Up, 2 * screen - ui::kScrollLine},
                          {ui::Key::PageUp, screen - ui::kScrollLine},
                          {ui::Key::PageUp, 0}};
    for (const Step& step : steps) {
        EXPECT_TRUE(host_->pressKey(step.key));
        EXPECT_EQ(table().contentOffset().y, step.offset);
    }
}

// A name without a visible character is not stored: the name before stays, and the same
// prompt comes back, empty and saying why, until a name is given.
TEST_F(SettingsScreen, TheNamePromptRefusesANameWithNothingVisible) {
    open();
    for (const char* blank : {"", "   ", "\u00a0\u200b"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(blank)));
        tapAccessory({2, 1});
        const auto prompt = alert();
        ASSERT_NE(prompt, nullptr);
        for (int i = 0; i < 20; ++i)
            host_->pressKey(ui::Key::Backspace);
        if (*blank) {
            ASSERT_TRUE(host_->typeText(blank));
        }
        ASSERT_TRUE(host_->answerAlert("I agree"));
        EXPECT_EQ(service_->defaults().stringValue(service::defaults::kDeviceName), "Reading room");
        EXPECT_EQ(describe({2, 1}), "SettingsTableCell2 | Device name | Reading room | [Edit]");
        ASSERT_EQ(alert(), prompt);
        EXPECT_EQ(prompt->title(), "Device name");
        EXPECT_EQ(prompt->message(), kBlankDeviceNameMessage);
        EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), "");
        ASSERT_TRUE(host_->answerAlert("I agree"));  // still nothing: asked again
        ASSERT_EQ(alert(), prompt);
        ASSERT_TRUE(host_->typeText("Ward 5"));
        ASSERT_TRUE(host_->answerAlert("I agree"));
        EXPECT_EQ(alert(), nullptr);
        EXPECT_EQ(describe({2, 1}), "SettingsTableCell2 | Device name | Ward 5 | [Edit]");
        service_->defaults().setString(service::defaults::kDeviceName, "Reading room");
        table().reloadData();
    }
}

TEST(PartnerIdMask, AllButTheLastTwoCharactersAreBullets) {
    struct Case {
        std::string id, shown;
    } cases[] = {
        {"", ""},
        {"A", "A"},
        {"Ab", "Ab"},
        {"Ab1", "\u2022b1"},
        {"Ab12Cd", "\u2022\u2022\u2022\u2022Cd"},
        {"\u00c4\u00d6\u00dc12", "\u2022\u2022\u202212"},
        {"12\u00e9\u00e8", "\u2022\u2022\u00e9\u00e8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Settings::maskedPartnerId(c.id), c.shown) << c.id;
}

// A history longer than the screen, scrolled through: every row shows its own calibration and
// nothing another row left in a reused cell; Apply far down brings that row's calibration in;
// Clear History leaves the one row, and no cell in sight keeps a date or an Apply.
TEST_F(SettingsScreen, ReusedCellsShowOnlyTheirOwnRowDownALongHistoryAndAfterClearing) {
    std::vector<std::shared_ptr<service::CalibrationEvent>> events;
    for (int i = 0; i < 40; ++i)
        events.push_back(storeCalibration(*service_, kNow - (40 - i) * 3600.0, i % 5));
    open({768, 1024});
    ASSERT_GT(table().contentSize().height, table().bounds().height() * 2);
    std::vector<std::string> expected = kFirstRows;
    for (const auto& e : events)
        expected.push_back(dateRow(*e));
    std::set<const ui::TableViewCell*> made;
    std::vector<std::string> seen;
    for (int s = 0; s < 4; ++s) {
        for (int r = 0; r < table().numberOfRowsInSection(s); ++r) {
            seen.push_back(describe({s, r}));
            made.insert(table().cellForRowAtIndexPath({s, r}).get());
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_LT(made.size(), expected.size()) << "cells were reused";
    // Back up the table and down again: the same rows.
    EXPECT_EQ(rows(), expected);

    // Apply on row 25, scrolled there, while row 40 (the newest) is in force.
    base::LogCapture log;
    const auto applied = events[24];
    tapAccessory({3, 25});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"25"});
    EXPECT_EQ(service_->calibrationPoints(), [&] {
        auto points = applied->calibrationPoints();
        std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
            return a->first().value_or(0) < b->first().value_or(0);
        });
        return points;
    }());

    tapAccessory({3, 0});
    ASSERT_EQ(table().numberOfRowsInSection(3), 1);
    expected.resize(kFirstRows.size());
    EXPECT_EQ(rows(), expected);
    for (const auto& c : table().visibleCells()) {
        const auto button = std::dynamic_pointer_cast<ui::Button>(c->accessoryView());
        if (button) {
            EXPECT_NE(button->titleForState(ui::ControlStateNormal), "Apply");
        }
        EXPECT_EQ(c->textLabel()->text().find("2025"), std::string::npos);
    }
}

// Clear History where the store cannot be written says so and why, and the list and the
// calibration in force stay as they were. Set TAVRIX_SNAPSHOT_DIR to see the alert at both
// orientations and both scales.
TEST_F(SettingsScreen, ClearHistoryThatCannotBeWrittenSaysSoAndKeepsTheList) {
    struct Case {
        const char* name;
        bool fullAtStart;  // the store is read only for the run; else the disk fills later
        const char* why;
    };
    const Case cases[] = {
        {"full-at-start", true, "the history can be read but not written (the disk is full)"},
        {"filled", false, "the history store could not be written (the disk is full)"},
    };
    const char* keep = std::getenv("TAVRIX_SNAPSHOT_DIR");
    std::vector<std::pair<gfx::Size, float>> looks = {{{1024, 768}, 1.0f}};
    if (keep)
        looks.insert(looks.end(), {{{768, 1024}, 1.0f}, {{1024, 768}, 2.0f}, {{768, 1024}, 2.0f}});
    storeCalibration(*service_, kNow - 2 * 86400, 0);
    storeCalibration(*service_, kNow - 86400, 25);
    for (const auto& [size, scale] : looks) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message()
                         << k.name << " at " << size.width << "x" << size.height << "@" << scale);
            TearDown();
            store::setDiskFull(k.fullAtStart);
            SetUp();
            store::setDiskFull(false);
            launch(/*answered=*/true, size, scale);
            if (k.fullAtStart) {
                ASSERT_TRUE(host_->answerAlert("Close"));  // results cannot be saved
            }
            open(size);
            const auto before = rows();
            const auto lut = service_->lutData();
            store::setDiskFull(true);
            tapAccessory({3, 0});
            store::setDiskFull(false);
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), "The history could not be cleared.");
            EXPECT_EQ(alert()->message(),
                      std::string("No calibration is deleted: ") + k.why +
                          ". The stored calibrations and the one in force stay as they are.");
            if (keep) {
                host_->saveSnapshot(std::string(keep) + "/settings-not-cleared-" + k.name + "-" +
                                    (size.width > size.height ? "landscape" : "portrait") +
                                    (scale == 2 ? "@2x" : "") + ".png");
            }
            ASSERT_TRUE(host_->answerAlert("Close"));
            EXPECT_EQ(rows(), before);
            EXPECT_EQ(service_->lutData(), lut);
            EXPECT_EQ(service_->calibrationEvents().size(), 2u);
        }
    }
    // The next start has them all.
    TearDown();
    SetUp();
    EXPECT_EQ(service_->calibrationEvents().size(), 2u);
}

// Apply on row 1 puts the oldest calibration in force: the LUT the service answers with (and
// hands the viewer and calling applications) is the oldest's again; the history stays.
TEST_F(SettingsScreen, ApplyOnRowOnePutsTheOldestCalibrationInForce) {
    const auto oldest = storeCalibration(*service_, kNow - 2 * 86400, 0);
    std::vector<float> oldestLut;
    for (int i = 0; i < 256; ++i)
        oldestLut.push_back(service_->lookup(static_cast<float>(i) / 255.0f));
    const std::vector<float> oldestTable(service_->_getLutRef(), service_->_getLutRef() + 256);
    const auto newest = storeCalibration(*service_, kNow - 86400, 25);
    ASSERT_NE(service_->lookup(0.5f), oldestLut[128]) << "the two calibrations differ";
    open();
    base::LogCapture log;
    tapAccessory({3, 1});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"1"});
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(service_->lookup(static_cast<float>(i) / 255.0f), oldestLut[i]) << i;
    EXPECT_EQ(std::vector<float>(service_->_getLutRef(), service_->_getLutRef() + 256),
              oldestTable);
    EXPECT_EQ(menu_->_getLutRef(), service_->_getLutRef());  // what the viewer draws with
    EXPECT_EQ(service_->calibrationEvents(), (service::CalibrationEventList{oldest, newest}));

    // Reset: the identity LUT, the history kept.
    tapAccessory({0, 0});
    EXPECT_FALSE(service_->isCalibrated());
    EXPECT_EQ(service_->lookup(0.5f), 0.5f);
    EXPECT_EQ(service_->calibrationEvents().size(), 2u);
    // An Apply that reaches the screen without a touch over a history row does nothing.
    ui::Button stray;
    screen_->applyCalibrationEvent(stray, nullptr);
    EXPECT_FALSE(service_->isCalibrated());
}

TEST_F(SettingsScreen, ItTurnsWithTheScreenAndKeepsItsRows) {
    open();
    const auto before = rows();
    host_->rotate();
    host_->advance(1);
    EXPECT_EQ(table().bounds().width(), 768);
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(screen_->shouldAutorotateToInterfaceOrientation(
        ui::InterfaceOrientation::PortraitUpsideDown));
}

}  // namespace
}  // namespace app
