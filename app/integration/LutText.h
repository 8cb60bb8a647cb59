// The LUT as the text a calling application receives before encryption: 256 items
// "input=output" ("%i=%f": the input level i, the output level of the LUT in force for
// i/255 in fixed notation with six decimals) joined by '&', 3,217 characters when every level
// lies between 0 and 1.
#pragma once

#include <optional>
#include <string>

namespace service {
class NorvaneQAService;
}

namespace app {

// The text from the service's lookup of the single-precision levels i/255; nullopt (with a
// log line) when an output level is not a finite number, which is never sent.
std::optional<std::string> lutText(const service::NorvaneQAService& service);

}  // namespace app
