// Random (version 4) UUIDs in their upper-case 36-character text form,
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F". The bits come from the process-wide random
// source, so a test that fixes its seed gets the same identifiers.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string makeUuid();

// True for the 8-4-4-4-12 hexadecimal form (either case).
bool isUuid(std::string_view text);

}  // namespace base
