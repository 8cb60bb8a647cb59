// The transport key text: the secret shared with the calling applications, 64 lower-case
// hexadecimal digits (its first 32 characters are the AES key). It is a setting, never part of
// the program and never logged:
//   transport.key      the key text itself (tavrix.conf, or --setting for one run)
//   transport.keyFile  a file holding it, a regular file of this user readable by no one else
// (base::settings::kTransportKey and kTransportKeyFile).
// With neither set, the file "transport.key" in the configuration directory is used, made with
// a random key (mode 0600) on first use, so that the service works out of the box and the
// calling applications of this user can read it; its location (never its value) is logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/settings.h"

namespace app {

class TransportKey {
  public:
    TransportKey() = delete;

    // A key text, or why there is none.
    struct Loaded {
        std::optional<std::string> key;
        // Without a key: why, for the user, in a sentence or two that name the setting or the
        // file and say what to do (never the key text). Empty with a key.
        std::string refusal;
    };

    // "transport.key" in the configuration directory: the key file used when neither setting
    // is set.
    static std::filesystem::path defaultFile();
    // The key from these settings, else from `defaultFile` (made when missing). No key, with a
    // log line and the refusal that say why (and never show the text), when the key is
    // refused: not 64 lower-case hexadecimal digits, a key file that is another user's or open
    // to other users, missing (when set) or unreadable.
    static Loaded load(const base::Settings& settings,
                       const std::filesystem::path& defaultFile = TransportKey::defaultFile());

    static bool isValidKeyText(std::string_view text);
};

}  // namespace app
