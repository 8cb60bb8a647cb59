// A one-line text field: a white rounded box with its text and, while it is being edited, a
// caret. A tap on the field gives it the focus (becomeFirstResponder); the window then hands
// it the keyboard: text, a paste, backspace and delete, the cursor keys, and Return, which
// sends editing did end on exit. The caret moves and deletes by whole characters as a reader
// counts them (a flag, an emoji with its skin tone, a letter with its accents), and the arrow
// keys move it on screen, so in right-to-left text Left goes towards the text's end. `text` is
// nothing at all until the field is given a text or typed in; a field the user empties holds
// "". Sends editing did begin, editing changed (on every change by the keyboard or a paste)
// and editing did end. A secure field (for a password or an ID) draws a bullet for each
// character instead of its text; it is edited the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/gfx/font.h"
#include "platform/ui/control.h"

namespace ui {

class TextField : public Control {
  public:
    static constexpr float kHeight = 31;

    explicit TextField(const gfx::Rect& frame = {});

    // Nothing when the field has no text at all (see above).
    const std::optional<std::string>& text() const { return text_; }
    // The caret goes to the end. Sends nothing.
    void setText(std::optional<std::string> text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font);
    // Whether the text is drawn masked, a bullet for each character.
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);

    // Editing: the field with the window's focus. becomeFirstResponder fails outside a window.
    bool isEditing() const;
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // What the window's keyboard does (UTF-8 text; control characters are dropped). The
    // caret is a byte offset into the text, at a boundary between two characters.
    void insertText(std::string_view text);
    // A pasted text goes in at the caret as typed text does, up to its first line break: the
    // field holds one line.
    void paste(std::string_view text);
    // Backspace and Delete take the whole character before or after the caret.
    void deleteBackward();
    void deleteForward();
    // Moves the caret by whole characters through the text (negative: towards its start).
    void moveCaret(int characters);
    // Moves the caret by whole characters on screen (negative: to the left), as the arrow keys
    // do: the way right-to-left text runs, Left goes on towards its end.
    void moveCaretOnScreen(int characters);
    void moveCaretToStart();
    void moveCaretToEnd();
    std::size_t caret() const { return caret_; }
    // Where the caret is drawn, in the field's coordinates: its left edge (also while the field
    // is not being edited, when it is not drawn).
    float caretPosition() const;

    gfx::Size sizeThatFits(gfx::Size size) const override;

  protected:
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(const gfx::Rect& rect) override;

  private:
    friend class Window;
    // What the field draws: its text, or a bullet for each of its characters; and the place in
    // it of the caret.
    struct Shown {
        std::string text;
        std::size_t caret = 0;
    };
    Shown shown() const;
    // Where the shown text starts, in the field's coordinates: left of the box's padding by as
    // much as keeps the caret in the box.
    float textOrigin(const gfx::TextLine& line, std::size_t shownCaret) const;
    void changed();
    void focusChanged(bool focused);
    std::optional<std::string> text_;
    std::size_t caret_ = 0;
    gfx::Font font_ = gfx::Font::system(17);
    bool secure_ = false;
};

}  // namespace ui
