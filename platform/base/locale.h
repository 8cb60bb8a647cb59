// The user's locale as the environment names it, the way a Linux desktop session sets it:
// LC_ALL, then the category's own variable (LC_TIME for dates, LC_MESSAGES for texts), then
// LANG. "de_DE.UTF-8@euro" gives "de_DE"; unset, empty, "C" and "POSIX" give "en_US", the
// platform's own default region. Read at each call, so a changed environment takes effect.
#pragma once

#include <string>

namespace base {

enum class LocaleCategory { Time, Messages };

// The locale identifier, language and region joined by '_' ("de_DE", "fr", "en_US").
std::string userLocale(LocaleCategory category);
// Its language alone ("de", "en").
std::string userLanguage(LocaleCategory category);

}  // namespace base
