// The service's run of the agent, step by step, for the whole-run tests: AeInitialize, the
// handlers, TLS, server, device, items, AeDRMExecute, AeCleanup. The agent's clock is the
// manual one; the server answers on its own threads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/Ae.h"
#include "agent/drm/AeDRM.h"
#include "tests/agent/AgentTest.h"

namespace runtest {

inline const char* const kModel = "com.norvane.apple.ipad.brevio";
inline const char* const kSerial = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

using agenttest::QueueStatuses;
using agenttest::Tags;
using agenttest::WebErrors;

class AeRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        agenttest::Now() = AeTime{1700000000, 0};  // 2023-11-14T22:13:20Z
        AeSetClock(agenttest::ManualClock, agenttest::ManualSleep);
        agenttest::Log().clear();
    }
    void TearDown() override {
        if (m_started)
            AeCleanup();
        AeSetClock(nullptr, nullptr);
        AeSetSocketFailure(0, 0, 0);
    }

    // The service's set-up, in its order, up to the posted items.
    void Start(const std::string& url, const std::string& caFile) {
        ASSERT_EQ(AeInitialize(), AeEOK);
        m_started = true;
        AeSetLogHandler(agenttest::CaptureLog);
        agenttest::RecordCallbacks();
        AeDRMSetTagCommandHandler([](int32_t device, AeDataItemRecord* item, AeSoapStatus*) {
            Tags().push_back(std::to_string(device) + " " + item->pName + " " +
                             (item->iType == STRING ? item->value.pString : "?"));
        });
        ASSERT_EQ(AeWebSetSSL(2, 1, caFile.empty() ? nullptr : caFile.c_str()), AeEOK);
        AeTimeValue rate{5, 0};
        int32_t id = -1;
        ASSERT_EQ(AeDRMAddServer(AeDRMServerPrimary, url.c_str(), "drm-data_source", &rate, &id),
                  AeEOK);
        ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, kModel, kSerial, &id), AeEOK);
        AeDRMUseServerTime(0);
        m_firstId = g_iDRMNextMessageId;
        AeDataItemRecord score{"score", ANALOG, 0, {1699990000, 0}, {}};
        score.value.dAnalog = 7.5;
        AeDataItemRecord calibration{"calibration", DIGITAL, 0, {1699980000, 0}, {}};
        calibration.value.iDigital = 1;
        AeDataItemRecord name{"name", STRING, 0, {1700000000, 0}, {}};
        name.value.pString = "Reading room <2>";
        AeDataItemRecord depId{"depId", STRING, 0, {1700000000, 0}, {}};
        depId.value.pString = "143";
        for (const AeDataItemRecord* item : {&score, &calibration, &name, &depId})
            ASSERT_EQ(AeDRMPostDataItem(0, 0, 1, item), AeEOK);
        AeDRMSetReturnWhenIdle(0);
    }
    // The service's two calls, and one more without a limit that lets an exchange the second
    // call started finish.
    void Deliver() {
        EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
        AeTimeValue second{1, 0};
        EXPECT_EQ(AeDRMExecute(&second), AeEOK);
        EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
    }
    void Stop() {
        AeCleanup();
        m_started = false;
    }
    static std::string Head(size_t length) {
        return "POST /eMessage HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "application/octet-stream\r\nContent-Length: " +
               std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    }
    std::string Device() const {
        return std::string("<De mn=\"") + kModel + "\" sn=\"" + kSerial +
               "\" ow=\"drm-data_source\">";
    }

    bool m_started = false;
    int32_t m_firstId = 0;
};

}  // namespace runtest
