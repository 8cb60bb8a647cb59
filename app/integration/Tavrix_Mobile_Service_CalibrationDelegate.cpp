/*
 * Answers a calibration request once its screen ends. The transport key is loaded from the
 * service's settings at that moment, and only a seal that checked out is sent as "lut".
 */
#include "app/integration/Tavrix_Mobile_Service_CalibrationDelegate.h"

#include "app/integration/LutText.h"
#include "app/integration/TransportKey.h"
#include "app/integration/TransportSeal.h"
#include "service/store/NorvaneQAService.h"

namespace app {

void Tavrix_Mobile_Service_CalibrationDelegate::calibrationEnded() {
    // Nothing at all is sent unless all three checks pass.
    if (!finishRequestedScreen() || !hasCallback() || !checkCallback())
        return;
    std::optional<std::string> sealed;
    if (const auto text = lutText(service()))
        sealed = sealResultText(*text, TransportKey::load(service().settings()));
    else
        showEncryptionFailedAlert();
    if (!sealed) {
        openBareCallback();  // the caller hears "cancelled", never an unchecked LUT
        return;
    }
    openResult("lut=" + *sealed);
}

}  // namespace app
