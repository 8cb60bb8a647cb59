// Sealing a result text for a calling application: the text encrypted with the transport key
// (TransportUtility), then decrypted again as a check. A seal that does not check out (or no
// usable key) shows the alert "Encryption failed." and logs the failure, naming the texts'
// lengths only: a result text is never logged. Main thread (the alert).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/integration/TransportKey.h"

namespace app {

// The transport text of `text` under the key; nullopt, after the alert and the log lines,
// when there is no key (the alert then says why, and what to do), the cipher fails, or the
// text does not come back unchanged. Only a checked seal is ever handed out.
std::optional<std::string> sealResultText(std::string_view text, const TransportKey::Loaded& key);

// The alert of a result that could not be encrypted: "Encryption failed.", "The encryption of
// the requested data failed." and, when known, why (a sentence or two).
void showEncryptionFailedAlert(std::string_view why = {});

}  // namespace app
