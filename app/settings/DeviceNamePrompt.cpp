#include "app/settings/DeviceNamePrompt.h"

#include <glib.h>

#include "platform/system/device_name.h"
#include "platform/ui/text_field.h"

namespace app {

std::optional<std::string> promptedDeviceName(const ui::AlertView& alert) {
    const auto field = alert.textFieldAtIndex(0);
    const std::optional<std::string> text = field ? field->text() : std::nullopt;
    std::string name = text ? *text : sys::deviceName();
    if (!hasVisibleCharacter(name))
        return std::nullopt;
    return name;
}

void askAgainUnlessNamed(ui::AlertView& alert) {
    if (promptedDeviceName(alert))
        return;
    // Blanks the user may not even see are no start for a name: the field comes back empty.
    if (const auto field = alert.textFieldAtIndex(0))
        field->setText("");
    alert.setMessage(kBlankDeviceNameMessage);
    alert.show();
}

bool hasVisibleCharacter(std::string_view text) {
    // Bytes that are no UTF-8 show nothing of their own and are stepped over one by one.
    std::size_t i = 0;
    while (i < text.size()) {
        const gunichar c =
            g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++i;
            continue;
        }
        // Printable and not a space: false for control and format characters too.
        if (g_unichar_isgraph(c))
            return true;
        i += static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr));
    }
    return false;
}

}  // namespace app
