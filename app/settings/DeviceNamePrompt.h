// The rule of both device-name prompts, the shell's first-run prompt and the settings' Edit:
// the name is the field's text, or the machine's name when the field has no text at all, and
// a name without a visible character is refused and asked for again. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/alert_view.h"

namespace app {

// The prompts' message, and what it becomes when a name without a visible character was
// refused.
inline constexpr const char* kDeviceNameMessage = "This name will be used on the Tavrix website.";
inline constexpr const char* kBlankDeviceNameMessage =
    "This name will be used on the Tavrix website. It needs at least one visible character.";

// The name a device-name prompt holds: its field's text, or the machine's name when the field
// has no text at all. A name without a visible character (empty, or only spaces and other
// blanks) is refused: nothing.
std::optional<std::string> promptedDeviceName(const ui::AlertView& alert);
// After a device-name prompt was answered: when its name was refused, the same prompt comes
// back, its field emptied and its message saying why.
void askAgainUnlessNamed(ui::AlertView& alert);
// Whether the text holds a character that shows: not only spaces, control or format
// characters (such as a zero-width space).
bool hasVisibleCharacter(std::string_view text);

}  // namespace app
