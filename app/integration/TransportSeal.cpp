/*
 * Seals result texts by encrypting with TransportUtility and decrypting the result again. The seal
 * is handed out only when this round trip reproduces the text exactly. Each failure logs lengths
 * only and ends in the same alert.
 */
#include "app/integration/TransportSeal.h"

#include <memory>

#include "app/integration/TransportUtility.h"
#include "platform/base/log.h"
#include "platform/ui/alert_view.h"

namespace app {

void showEncryptionFailedAlert(std::string_view why) {
    std::string message = "The encryption of the requested data failed.";
    if (!why.empty()) {
        message += ' ';
        message += why;
    }
    ui::AlertView::showClose("Encryption failed.", std::move(message));
}

std::optional<std::string> sealResultText(std::string_view text, const TransportKey::Loaded& key) {
    std::optional<std::string> sealed;
    std::optional<std::string> converted;
    if (key.key) {
        sealed = TransportUtility::encryptString(text, *key.key);
        if (sealed)
            converted = TransportUtility::decryptString(*sealed, *key.key);
    } else {
        base::log("no transport key: the result cannot be encrypted");
    }
    // All three must hold. For example, a text that is not valid UTF-8 encrypts, but its
    // decryption returns nullopt, so it is refused.
    if (sealed && converted && *converted == text)
        return sealed;
    base::logf("original: %zu characters (not shown)", text.size());
    if (converted)
        base::logf("converted: %zu characters (not shown), not the original", converted->size());
    else
        base::log(sealed ? "converted: nothing (the encrypted text did not decrypt)"
                         : "converted: nothing (the text could not be encrypted)");
    // The refusal becomes the alert's reason only when no key was loaded. A cipher or check
    // failure gives no reason.
    showEncryptionFailedAlert(key.key ? std::string_view() : std::string_view(key.refusal));
    return std::nullopt;
}

}  // namespace app
