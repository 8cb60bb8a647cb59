#include "app/integration/TransportSeal.h"

#include <memory>

#include "app/integration/TransportUtility.h"
#include "platform/base/log.h"
#include "platform/ui/alert_view.h"

namespace app {

void showEncryptionFailedAlert() {
    ui::AlertView::showClose("Encryption failed.", "The encryption of the requested data failed.");
}

std::optional<std::string> sealResultText(std::string_view text,
                                          const std::optional<std::string>& keyText) {
    std::optional<std::string> sealed;
    std::optional<std::string> converted;
    if (keyText) {
        sealed = TransportUtility::encryptString(text, *keyText);
        if (sealed)
            converted = TransportUtility::decryptString(*sealed, *keyText);
    } else {
        base::log("no transport key: the result cannot be encrypted");
    }
    if (sealed && converted && *converted == text)
        return sealed;
    base::logf("original: %zu characters (not shown)", text.size());
    if (converted)
        base::logf("converted: %zu characters (not shown), not the original", converted->size());
    else
        base::log(sealed ? "converted: nothing (the encrypted text did not decrypt)"
                         : "converted: nothing (the text could not be encrypted)");
    showEncryptionFailedAlert();
    return std::nullopt;
}

}  // namespace app
