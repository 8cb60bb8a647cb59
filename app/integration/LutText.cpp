/*
 * Builds the LUT text by sampling the service's lookup at i/255 for i from 0 to 255 in order. It
 * stops at the first level that is not finite.
 */
#include "app/integration/LutText.h"

#include <cmath>
#include <cstdio>

#include "platform/base/log.h"
#include "service/store/NorvaneQAService.h"

namespace app {

std::optional<std::string> lutText(const service::NorvaneQAService& service) {
    std::string text;
    text.reserve(3217);
    for (int i = 0; i < 256; ++i) {
        const float level = service.lookup(static_cast<float>(i) / 255.0f);
        if (!std::isfinite(level)) {
            base::logf("the LUT has no number for input level %d; it is not sent", i);
            return std::nullopt;
        }
        char item[64];
        // Only the last item, i = 255, has no trailing '&'. For example, i = 0 with level 0 gives
        // "0=0.000000&".
        std::snprintf(item, sizeof item, i < 255 ? "%i=%f&" : "%i=%f", i,
                      static_cast<double>(level));
        text += item;
    }
    return text;
}

}  // namespace app
