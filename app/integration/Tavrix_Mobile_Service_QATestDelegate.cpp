/*
 * Answers a QA test request once its screen ends by sending the newest test event's calibrated
 * score.
 */
#include "app/integration/Tavrix_Mobile_Service_QATestDelegate.h"

#include <string>

#include "service/store/NorvaneQAService.h"

namespace app {

void Tavrix_Mobile_Service_QATestDelegate::testEnded() {
    if (!finishRequestedScreen())
        return;
    // With no event, or no calibrated score, the score sent is 0.
    std::int64_t score = 0;
    if (const auto event = service().lastQATestEvent())
        score = event->calibratedScore().value_or(0);
    openResult("score=" + std::to_string(static_cast<int>(score)));
}

}  // namespace app
