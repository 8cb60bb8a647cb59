// Another application's QA test request: when the requested test screen reports the end of
// the test it pops that screen and opens the caller's callback with "?score=" and the
// calibrated score of the newest test result. The test screen holds this object.
#pragma once

#include <cstdint>

#include "app/integration/URLRequest.h"
#include "service/qatest/QATestViewDelegate.h"

namespace app {

class Tavrix_Mobile_Service_QATestDelegate : public URLRequest, public service::QATestViewDelegate {
  public:
    explicit Tavrix_Mobile_Service_QATestDelegate(service::NorvaneQAService* service = nullptr)
        : URLRequest(service) {}

    // The caller's score marks, kept as given (0 when absent or not a number).
    std::int64_t goodScore() const { return goodScore_; }
    void setGoodScore(std::int64_t score) { goodScore_ = score; }
    std::int64_t excellentScore() const { return excellentScore_; }
    void setExcellentScore(std::int64_t score) { excellentScore_ = score; }

    void stepStarted(int32_t) override {}
    void stepStarted(int32_t, int32_t) override {}
    // The finished test's result is in the service's history.
    void testEnded() override;

  private:
    std::int64_t goodScore_ = 0;
    std::int64_t excellentScore_ = 0;
};

}  // namespace app
