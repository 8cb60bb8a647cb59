// Text entry: an alert with a text field, its delegate calls in order, the keyboard, the
// difference between no text at all and an empty text, the masked field of the secure style,
// pastes, whole characters and right-to-left text.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/headless.h"
#include "platform/host/script.h"
#include "platform/system/clipboard.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/html_view.h"
#include "platform/ui/text_field.h"

namespace {

class Page : public ui::ViewController {};

// Records every delegate call with what the field holds at that moment.
class Prompt : public ui::AlertViewDelegate {
  public:
    std::vector<std::string> calls;
    bool enableFirstOther = true;

    void alertViewClickedButtonAtIndex(ui::AlertView& a, int i) override { note(a, "clicked", i); }
    void alertViewWillDismissWithButtonIndex(ui::AlertView& a, int i) override {
        note(a, "willDismiss", i);
    }
    void alertViewDidDismissWithButtonIndex(ui::AlertView& a, int i) override {
        note(a, "didDismiss", i);
    }
    void alertViewCancel(ui::AlertView& a) override { note(a, "cancel", -1); }
    void willPresentAlertView(ui::AlertView& a) override { note(a, "willPresent", -1); }
    void didPresentAlertView(ui::AlertView& a) override { note(a, "didPresent", -1); }
    bool alertViewShouldEnableFirstOtherButton(ui::AlertView& a) override {
        note(a, "shouldEnableFirstOther", -1);
        return enableFirstOther;
    }

  private:
    void note(ui::AlertView& alert, const char* call, int index) {
        std::string line = call;
        if (index >= 0) {
            line += ' ';
            line += std::to_string(index);
        }
        if (auto field = alert.textFieldAtIndex(0)) {
            if (field->text()) {
                line += " [";
                line += *field->text();
                line += ']';
            } else {
                line += " [none]";
            }
            if (field->isEditing())
                line += " editing";
        }
        calls.push_back(line);
    }
};

// A field's pixels as the window shows them, row by row.
std::vector<std::uint32_t> fieldPixels(host::Headless& host, const ui::TextField& field) {
    const gfx::Rect r = field.convertRectToView(field.bounds(), nullptr);
    const gfx::Image& shot = host.snapshot();
    std::vector<std::uint32_t> pixels;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
        for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
            const gfx::Pixel p = shot.pixel(x, y);
            pixels.push_back(static_cast<std::uint32_t>(p.r) << 16 | p.g << 8 | p.b);
        }
    }
    return pixels;
}

// What a paste reads while it is installed: the desktop's text as the window host's source
// gives it (nothing: the desktop gives none).
struct DesktopPasteboards {
    explicit DesktopPasteboards(std::optional<std::string> clipboard,
                                std::optional<std::string> primary = std::nullopt) {
        sys::Clipboard::setSource([clipboard, primary](sys::Pasteboard pasteboard) {
            return pasteboard == sys::Pasteboard::Clipboard ? clipboard : primary;
        });
    }
    ~DesktopPasteboards() { sys::Clipboard::setSource({}); }
    DesktopPasteboards(const DesktopPasteboards&) = delete;
    DesktopPasteboards& operator=(const DesktopPasteboards&) = delete;
};

struct Fixture {
    Fixture() {
        page = std::make_shared<Page>();
        host.setRootViewController(page);
        prompt = std::make_shared<Prompt>();
    }
    std::shared_ptr<ui::AlertView> show(
        std::optional<std::string> prefill, std::vector<std::string> others = {},
        ui::AlertViewStyle style = ui::AlertViewStyle::PlainTextInput) {
        auto alert = std::make_shared<ui::AlertView>(
            "Tavrix device name.", "This name will be used on the Tavrix website.", prompt,
            "I agree", std::move(others));
        alert->setAlertViewStyle(style);
        alert->textFieldAtIndex(0)->setText(std::move(prefill));
        alert->show();
        host.runPending();
        return alert;
    }
    host::Headless host{{1024, 768}, 1};
    std::shared_ptr<Page> page;
    std::shared_ptr<Prompt> prompt;
};

TEST(TextEntryTest, NoTextAtAllIsNotAnEmptyText) {
    struct Case {
        const char* name;
        std::optional<std::string> prefill;
        std::vector<ui::Key> keys;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"never given a text", std::nullopt, {}, std::nullopt},
        {"keys on an empty field", std::nullopt, {ui::Key::Backspace, ui::Key::Left}, std::nullopt},
        {"pre-filled and untouched", "iPad", {}, "iPad"},
        {"pre-filled and emptied",
         "iPad",
         {ui::Key::Backspace, ui::Key::Backspace, ui::Key::Backspace, ui::Key::Backspace,
          ui::Key::Backspace},
         ""},
        {"given an empty text", "", {}, ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto alert = f.show(c.prefill);
        auto field = alert->textFieldAtIndex(0);
        for (ui::Key key : c.keys) {
            f.host.pressKey(key);
        }
        EXPECT_EQ(field->text(), c.text) << c.name;
        ASSERT_TRUE(f.host.answerAlert(0)) << c.name;
        EXPECT_EQ(field->text(), c.text) << c.name;
    }
}

TEST(TextEntryTest, TheDelegateHearsEveryCallInOrderWithTheFieldStillEditingUntilTheAlertGoes) {
    Fixture f;
    auto alert = f.show("iPad", {"Save"});
    EXPECT_TRUE(alert->textFieldAtIndex(0)->isEditing()) << "the field has the focus";
    EXPECT_TRUE(f.host.typeText(" 2"));
    ASSERT_TRUE(f.host.answerAlert("Save"));
    const std::vector<std::string> expected = {
        "willPresent [iPad]",
        "shouldEnableFirstOther [iPad]",
        "didPresent [iPad] editing",
        "shouldEnableFirstOther [iPad 2] editing",  // again after every change
        "clicked 1 [iPad 2] editing",
        "willDismiss 1 [iPad 2] editing",
        "didDismiss 1 [iPad 2]",
    };
    EXPECT_EQ(f.prompt->calls, expected);
    EXPECT_EQ(f.host.window().focusedField(), nullptr);
    EXPECT_FALSE(f.host.typeText("more")) << "no field has the focus any more";
}

TEST(TextEntryTest, TheKeyboardEditsAtTheCaretAndEnterAndEscapeAnswerTheAlert) {
    Fixture f;
    auto alert = f.show("Room 2");
    auto field = alert->textFieldAtIndex(0);
    for (ui::Key key : {ui::Key::Left, ui::Key::Left, ui::Key::Backspace}) {
        f.host.pressKey(key);
    }
    f.host.typeText("é");
    f.host.pressKey(ui::Key::End);
    f.host.typeText("ü\n!");  // a line break is not text of a one-line field
    EXPECT_EQ(*field->text(), "Rooé 2ü!");
    f.host.pressKey(ui::Key::Backspace);
    f.host.pressKey(ui::Key::Backspace);
    f.host.pressKey(ui::Key::Home);
    f.host.pressKey(ui::Key::Delete);
    EXPECT_EQ(*field->text(), "ooé 2");
    // Enter presses the only button, the cancel button.
    f.prompt->calls.clear();
    EXPECT_TRUE(f.host.pressKey(ui::Key::Enter));
    EXPECT_EQ(f.prompt->calls.front(), "clicked 0 [ooé 2] editing");
    EXPECT_FALSE(alert->isVisible());

    // With a first other button the delegate keeps disabled, Enter answers nothing; Escape is
    // the system's cancel.
    f.prompt->enableFirstOther = false;
    auto second = f.show("x", {"Enter"});
    EXPECT_FALSE(second->buttonAtIndex(1)->isEnabled());
    f.prompt->calls.clear();
    f.host.pressKey(ui::Key::Enter);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(f.host.pressKey(ui::Key::Escape));
    EXPECT_EQ(f.prompt->calls, (std::vector<std::string>{"cancel [x] editing"}));
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(f.host.pressKey(ui::Key::Left)) << "no field, no alert";
}

TEST(TextEntryTest, AScriptTypesIntoTheFocusedFieldAndPressesKeys) {
    Fixture f;
    auto alert = f.show(std::nullopt);
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(host::parseScript("type Reading room 2\nkey backspace\ntype 3\nkey enter\n",
                                  commands, error))
        << error;
    ASSERT_TRUE(host::runScript(f.host, commands, error)) << error;
    EXPECT_EQ(*alert->textFieldAtIndex(0)->text(), "Reading room 3");
    EXPECT_FALSE(alert->isVisible());
    ASSERT_TRUE(host::parseScript("type more\n", commands = {}, error));
    EXPECT_FALSE(host::runScript(f.host, commands, error));
    EXPECT_EQ(error, "line 1: no text field has the focus");
    EXPECT_FALSE(host::parseScript("key tab\n", commands = {}, error));
}

// The secure style's field holds and edits its text as any field does, but draws exactly what
// a plain field holding one bullet for each character would: the text itself never shows.
TEST(TextEntryTest, ASecureFieldDrawsABulletForEachCharacterAndEditsAsAnyOther) {
    Fixture f;
    auto fieldPixels = [&f](const ui::AlertView& alert) {
        return ::fieldPixels(f.host, *alert.textFieldAtIndex(0));
    };
    auto secure = f.show("Ab12Cd", {}, ui::AlertViewStyle::SecureTextInput);
    const auto field = secure->textFieldAtIndex(0);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isSecureTextEntry());
    EXPECT_EQ(field->text(), "Ab12Cd");
    // Backspace takes one character at a time; typed text goes in at the caret.
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(host::parseScript("key backspace\ntype \u00e9\n", commands, error)) << error;
    ASSERT_TRUE(host::runScript(f.host, commands, error)) << error;
    EXPECT_EQ(field->text(), "Ab12C\u00e9");
    const auto masked = fieldPixels(*secure);
    secure->cancel();

    auto bullets = f.show("\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_FALSE(bullets->textFieldAtIndex(0)->isSecureTextEntry());
    EXPECT_EQ(fieldPixels(*bullets), masked);
    bullets->cancel();
    auto plain = f.show("Ab12C\u00e9");
    EXPECT_NE(fieldPixels(*plain), masked);
    plain->cancel();

    // Emptied, it holds "", not nothing; the plain style again shows the text.
    secure->show();
    for (int i = 0; i < 6; ++i)
        f.host.pressKey(ui::Key::Backspace);
    EXPECT_EQ(field->text(), "");
    secure->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    EXPECT_EQ(secure->textFieldAtIndex(0), field);
    EXPECT_FALSE(field->isSecureTextEntry());
    ASSERT_TRUE(f.host.pressKey(ui::Key::Enter));
    EXPECT_FALSE(secure->isVisible());
}

// A paste goes in at the caret as typing does: the first line of the text only, without
// control characters. An empty clipboard, or one the desktop does not give, changes nothing.
TEST(TextEntryTest, APasteGoesInAtTheCaretUpToItsFirstLineBreak) {
    struct Case {
        const char* name;
        std::optional<std::string> desktop;  // what the desktop gives (nothing: it refuses)
        std::string text;
    };
    const Case cases[] = {
        {"a line", "3 ", "Ward 3 east"},
        {"up to a line feed", "3 \nsecond line", "Ward 3 east"},
        {"up to a carriage return", "3 \r\nsecond line", "Ward 3 east"},
        {"up to a line separator", "3 \u2028second line", "Ward 3 east"},
        {"without a tab", "3\t ", "Ward 3 east"},
        {"whole characters", "\U0001f1ef\U0001f1f5 ", "Ward \U0001f1ef\U0001f1f5 east"},
        {"a first line that is empty", "\nsecond line", "Ward east"},
        {"an empty clipboard", "", "Ward east"},
        {"a clipboard the desktop does not give", std::nullopt, "Ward east"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto field = f.show("Ward east")->textFieldAtIndex(0);
        int changes = 0;
        field->addAction([&changes](ui::Control&, const ui::Event*) { ++changes; },
                         ui::EditingChanged);
        for (int i = 0; i < 4; ++i)
            f.host.pressKey(ui::Key::Left);
        sys::Clipboard::setText(sys::Pasteboard::Clipboard, "what the program copied");
        const DesktopPasteboards desktop(c.desktop);
        EXPECT_TRUE(f.host.pressKey(ui::Key::Paste));
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(changes, c.text == "Ward east" ? 0 : 1);
        EXPECT_EQ(field->caret(), c.text.size() - 4) << "the caret is after what went in";
    }
}

// Without a desktop's clipboard (a headless run) a paste takes what the run copied itself:
// Ctrl+V and Shift+Insert the clipboard, the middle button the primary selection, which the
// last selection made holds. The middle button pastes into the field under it, which takes
// the focus; elsewhere it does nothing. Nothing is pasted where no field has the focus.
TEST(TextEntryTest, AScriptPastesWhatTheRunCopiedAndTheMiddleButtonTheSelection) {
    Fixture f;
    auto page = std::make_shared<ui::HtmlView>(gfx::Rect{0, 100, 1024, 300});
    f.page->view()->addSubview(page);
    page->loadHTMLString("<p>AB12CD</p>", "");
    auto field = std::make_shared<ui::TextField>(gfx::Rect{100, 500, 300, ui::TextField::kHeight});
    f.page->view()->addSubview(field);
    f.host.runPending();
    EXPECT_FALSE(f.host.pressKey(ui::Key::Paste)) << "no field has the focus";
    std::vector<host::ScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(
        host::parseScript("key ctrl+v\nkey ctrl+a\nkey ctrl+c\ntap 150 535\nkey ctrl+v\n"
                          "type -\nkey shift+insert\n",
                          commands, error))
        << error;
    EXPECT_FALSE(host::runScript(f.host, {commands.front()}, error));
    EXPECT_EQ(error, "line 1: nothing took the key ctrl+v");
    ASSERT_TRUE(host::runScript(f.host, {commands.begin() + 1, commands.end()}, error)) << error;
    EXPECT_EQ(field->text(), "AB12CD-AB12CD");

    // The middle button: the primary selection is the page's last selection.
    field->setText("");
    field->resignFirstResponder();
    page->setSelection({});
    f.host.tap(page->convertPointToView({20, 20}, nullptr));
    f.host.tap(page->convertPointToView({20, 20}, nullptr), 2);  // selects the word
    ASSERT_EQ(sys::Clipboard::text(sys::Pasteboard::PrimarySelection), "AB12CD");
    sys::Clipboard::setText(sys::Pasteboard::Clipboard, "the clipboard");
    EXPECT_FALSE(f.host.middleClick({700, 600})) << "no field there";
    EXPECT_TRUE(f.host.middleClick(field->convertPointToView({250, 10}, nullptr)));
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(field->text(), "AB12CD");
}

// A secure field takes a paste as any field does and shows it as bullets only.
TEST(TextEntryTest, ASecureFieldShowsAPasteAsBullets) {
    Fixture f;
    auto secure = f.show(std::nullopt, {}, ui::AlertViewStyle::SecureTextInput);
    const DesktopPasteboards desktop("AB12CD\n");
    ASSERT_TRUE(f.host.pressKey(ui::Key::Paste));
    EXPECT_EQ(secure->textFieldAtIndex(0)->text(), "AB12CD");
    const auto masked = fieldPixels(f.host, *secure->textFieldAtIndex(0));
    secure->cancel();
    auto bullets = f.show("\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_EQ(fieldPixels(f.host, *bullets->textFieldAtIndex(0)), masked);
}

// Backspace, Delete and the arrows take and step over whole characters as a reader counts
// them: a flag, a thumb with its skin tone, a family joined into one picture, a letter with
// its accent. In right-to-left text the arrows move as the text runs on screen: Left goes on
// towards its end, Right back to its start.
TEST(TextEntryTest, TheKeysMoveAndDeleteByWholeCharactersAndTheArrowsAsTheTextRuns) {
    const std::string flag = "\U0001f1ef\U0001f1f5";                          // 8 bytes
    const std::string thumb = "\U0001f44d\U0001f3fd";                         // 8 bytes
    const std::string family = "\U0001f468\u200d\U0001f469\u200d\U0001f467";  // 18 bytes
    const std::string accented = "e\u0301";                                   // 3 bytes
    const std::string arabic = "\u0645\u0631\u062d\u0628\u0627";              // 5 letters, 10 bytes
    struct Case {
        const char* name;
        std::string prefill;  // the caret at its end
        std::vector<ui::Key> keys;
        std::string text;
        std::size_t caret;
    };
    using K = ui::Key;
    const Case cases[] = {
        {"backspace takes a flag", "A" + flag, {K::Backspace}, "A", 1},
        {"backspace takes a family", "A" + family, {K::Backspace}, "A", 1},
        {"backspace takes a letter with its accent", "A" + accented, {K::Backspace}, "A", 1},
        {"delete takes a thumb with its skin tone", thumb + "x", {K::Home, K::Delete}, "x", 0},
        {"right steps over the thumb", thumb + "x", {K::Home, K::Right}, thumb + "x", 8},
        {"left steps over the family", "A" + family, {K::Left}, "A" + family, 1},
        {"left steps over the flag then the letter", "A" + flag, {K::Left, K::Left}, "A" + flag, 0},
        {"in arabic left goes on towards the end", arabic, {K::Home, K::Left}, arabic, 2},
        {"in arabic right goes back to the start", arabic, {K::Right, K::Right}, arabic, 6},
        {"in arabic right stays at the start", arabic, {K::Home, K::Right}, arabic, 0},
        {"in arabic left stays at the end", arabic, {K::Left}, arabic, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto field = f.show(c.prefill)->textFieldAtIndex(0);
        for (ui::Key key : c.keys)
            EXPECT_TRUE(f.host.pressKey(key));
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(field->caret(), c.caret);
    }
}

// A secure field shows one bullet for each character as a reader counts it, and Backspace
// takes one bullet.
TEST(TextEntryTest, ASecureFieldShowsABulletForEachWholeCharacter) {
    Fixture f;
    auto secure = f.show("\U0001f1ef\U0001f1f5\U0001f44d\U0001f3fde\u0301x", {},
                         ui::AlertViewStyle::SecureTextInput);
    f.host.pressKey(ui::Key::Backspace);
    EXPECT_EQ(secure->textFieldAtIndex(0)->text(),
              "\U0001f1ef\U0001f1f5\U0001f44d\U0001f3fde\u0301");
    const auto masked = fieldPixels(f.host, *secure->textFieldAtIndex(0));
    secure->cancel();
    auto bullets = f.show("\u2022\u2022\u2022");
    EXPECT_EQ(fieldPixels(f.host, *bullets->textFieldAtIndex(0)), masked);
}

// The caret is drawn where the text's direction puts its place: after a Latin text at its
// right, but the end of an Arabic text is at its left and its start at its right; End and a
// letter put the letter at the left and the caret beside it there.
TEST(TextEntryTest, TheCaretIsDrawnWhereTheTextsDirectionPutsItsPlace) {
    const std::string arabic = "\u0645\u0631\u062d\u0628\u0627";
    struct Case {
        const char* name;
        std::string prefill;
        std::vector<ui::Key> keys;
        std::string typed;
        bool caretLeftOfTheText;
    };
    const Case cases[] = {
        {"latin at its end", "Ward", {ui::Key::End}, "", false},
        {"latin at its start", "Ward", {ui::Key::Home}, "", true},
        {"arabic at its end", arabic, {ui::Key::End}, "", true},
        {"arabic at its start", arabic, {ui::Key::Home}, "", false},
        {"arabic, end and a letter", arabic, {ui::Key::End}, "\u0628", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto field = f.show(c.prefill)->textFieldAtIndex(0);
        for (ui::Key key : c.keys)
            f.host.pressKey(key);
        if (!c.typed.empty())
            f.host.typeText(c.typed);
        // The caret's blue and the text's dark pixels along the field's middle rows.
        const gfx::Rect r = field->convertRectToView(field->bounds(), nullptr);
        const gfx::Image& shot = f.host.snapshot();
        int caretLeft = 1 << 30, caretRight = -1, inkLeft = 1 << 30, inkRight = -1;
        for (int y = static_cast<int>(r.minY()) + 6; y < static_cast<int>(r.maxY()) - 6; ++y) {
            for (int x = static_cast<int>(r.minX()) + 3; x < static_cast<int>(r.maxX()) - 3; ++x) {
                const gfx::Pixel p = shot.pixel(x, y);
                if (p.b > 200 && p.r < 120 && p.g < 150) {
                    caretLeft = std::min(caretLeft, x);
                    caretRight = std::max(caretRight, x);
                } else if (p.r < 100 && p.g < 100 && p.b < 100) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        }
        ASSERT_GE(caretRight, 0) << "no caret drawn";
        ASSERT_GE(inkRight, 0) << "no text drawn";
        EXPECT_LE(caretRight - caretLeft, 2) << "one caret";
        if (c.caretLeftOfTheText)
            EXPECT_LE(caretRight, inkLeft + 1);
        else
            EXPECT_GE(caretLeft, inkRight - 1);
        EXPECT_NEAR(r.minX() + field->caretPosition(), caretLeft, 1);
    }
}

TEST(TextEntryTest, ATapOnAFieldGivesItTheFocus) {
    Fixture f;
    auto a = std::make_shared<ui::TextField>(gfx::Rect{100, 100, 200, ui::TextField::kHeight});
    auto b = std::make_shared<ui::TextField>(gfx::Rect{100, 200, 200, ui::TextField::kHeight});
    f.page->view()->addSubview(a);
    f.page->view()->addSubview(b);
    std::vector<std::string> log;
    a->addAction([&](ui::Control&, const ui::Event*) { log.push_back("a ends"); },
                 ui::EditingDidEnd);
    b->addAction([&](ui::Control&, const ui::Event*) { log.push_back("b begins"); },
                 ui::EditingDidBegin);
    f.host.tap(a->convertPointToView({20, 10}, nullptr));
    EXPECT_TRUE(a->isEditing());
    f.host.tap(b->convertPointToView({20, 10}, nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"a ends", "b begins"}));
    EXPECT_FALSE(a->endEditing(true)) << "a is not being edited";
    EXPECT_TRUE(f.page->view()->endEditing(true));
    EXPECT_FALSE(b->isEditing());
    b->becomeFirstResponder();
    b->removeFromSuperview();
    EXPECT_EQ(f.host.window().focusedField(), nullptr) << "a field that leaves loses the focus";
}

}  // namespace
