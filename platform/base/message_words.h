// Outside text and lists as the program's messages write them (the log's lines, alerts, the
// command line's refusals).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Outside text as a message quotes it: in double quotes, only its first 40 bytes (cut at a
// character's end, then "..."), so a line of megabytes is not echoed back, and each control
// byte written as \xNN, so that the message shows what is there (a NUL would end it where it
// is printed) and stays on one line.
std::string quoted(std::string_view text);

// Names as a sentence lists them: "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names);

}  // namespace base
