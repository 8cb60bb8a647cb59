// Localised texts of the user interface: a key's text from a strings table in the bundle. A
// table "<table>.strings" holds a property list dictionary of keys to texts; the folder of the
// user's language ("de.lproj/<table>.strings", after base::userLanguage) is looked in first,
// then the bundle at large. Tables are read once and kept. Main thread or any, one at a time.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The key's text in the table. A key the table lacks, a missing table or one that cannot be
// read (said once in the log) gives `value`, or the key itself when `value` is empty.
std::string localizedString(std::string_view key, std::string_view table,
                            std::string_view value = {});

}  // namespace base
