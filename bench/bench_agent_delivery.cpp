// bench-deps: agent test_support
// One whole reporting run on loopback: AeInitialize, a device and a server, 1000 data items
// posted, AeDRMExecute until the queue is empty, AeCleanup; the agent registers and then
// delivers the items in messages of at most 51200 bytes to the device-management stand-in, over
// HTTP and over HTTPS. Against it, in the same run: curl posting the very request bodies the
// agent sent (as the stand-in recorded them) to the same server in one invocation over one
// kept connection. The counters "agent_ms", "curl_ms" and "agent_per_curl" are the two times
// and their ratio.
//
// The agent works in one-second ticks and sleeps between them; its clock here is the real one
// plus every sleep it asked for, so a tick comes as soon as the agent would sleep: the time
// measured is the agent's own work and its network exchanges, not the tick pacing.
#include <benchmark/benchmark.h>

#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/Ae.h"
#include "agent/os/AeOS.h"
#include "tests/support/dm_server.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"

namespace {

constexpr int kItems = 1000;

AeTime g_skipped{0, 0};

void SkippingClock(AeTime* pNow) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    *pNow = AeTimeAdd(AeTime{tv.tv_sec, static_cast<int32_t>(tv.tv_usec)}, g_skipped);
}

void SkippingSleep(const AeTime* pDuration) {
    g_skipped = AeTimeAdd(g_skipped, *pDuration);
}

void QuietLog(int32_t, uint32_t, const char*, va_list) {}

int g_queueStatus = 0;
void OnQueueStatus(int32_t status) {
    g_queueStatus = status;
}

// One reporting run as the service makes it; true when every item was delivered.
bool AgentRun(const std::string& url, const std::string& caFile) {
    if (AeInitialize() != AeEOK)
        return false;
    AeSetLogHandler(QuietLog);
    AeDRMSetQueueStatusHandler(OnQueueStatus);
    bool ok = AeWebSetSSL(1, 1, caFile.empty() ? nullptr : caFile.c_str()) == AeEOK;
    int32_t serverId = -1, deviceId = -1;
    AeTimeValue pingRate{3600, 0};
    ok = ok &&
         AeDRMAddServer(AeDRMServerPrimary, url.c_str(), "drm-data_source", &pingRate, &serverId) ==
             AeEOK &&
         AeDRMAddDevice(AeDRMDevicePrimary, "com.norvane.apple.ipad.brevio",
                        "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", &deviceId) == AeEOK;
    AeDRMUseServerTime(1);
    // Text items the size of a calibration's report: 8 points of (percentage, level).
    const std::string text =
        "0.000000=0&3.125000=21&6.250000=33&12.500000=52&25.000000=81&50.000000=124&"
        "75.000000=161&100.000000=255&";
    for (int i = 0; ok && i < kItems; ++i) {
        AeDataItemRecord item{};
        item.pName = "calibration";
        item.iType = STRING;
        item.iQuality = AeQualityGood;
        item.timeStamp = {1700000000 + i, 0};
        item.value.pString = text.c_str();
        ok = AeDRMPostDataItem(deviceId, serverId, 1, &item) == AeEOK;
    }
    ok = ok && AeDRMExecute(nullptr) == AeEOK;
    AeTimeValue second{1, 0};
    for (int pass = 0; ok && g_queueStatus != 0 && pass < 1000; ++pass)
        ok = AeDRMExecute(&second) == AeEOK;
    ok = ok && g_queueStatus == 0;
    AeCleanup();
    return ok;
}

// curl posting the bodies to the URL one after the other on one connection: true when every
// post got a 200.
bool CurlRun(const std::vector<std::string>& files, const std::string& url,
             const std::string& caFile) {
    std::string command = "curl -s";
    for (size_t i = 0; i < files.size(); ++i) {
        if (i)
            command += " --next";
        command +=
            " -o /dev/null -w '%{http_code}\\n' -H 'Content-Type: application/octet-stream'"
            " --data-binary @" +
            files[i] + " " + url;
        if (!caFile.empty())
            command += " --cacert " + caFile;
    }
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return false;
    char line[64];
    size_t ok = 0;
    while (fgets(line, sizeof(line), p))
        ok += std::string(line) == "200\n";
    return pclose(p) == 0 && ok == files.size();
}

void Delivery(benchmark::State& state, bool tls) {
    support::TempDir dir("tavrix-bench-delivery");
    support::DmServer server({.tls = tls});
    std::string caFile = tls ? support::TestCerts::shared().writeCaFile(dir.path()) : "";
    std::string url = server.url("/eMessage");
    AeSetClock(SkippingClock, SkippingSleep);
    double agentSeconds = 0, curlSeconds = 0;
    size_t messages = 0, bytes = 0;
    for (auto _ : state) {
        server.clearRequests();
        auto t0 = std::chrono::steady_clock::now();
        bool agentOk = AgentRun(url, caFile);
        auto t1 = std::chrono::steady_clock::now();
        std::vector<support::HttpRequest> sent = server.requests();
        std::vector<std::string> files;
        bytes = 0;
        for (size_t i = 0; i < sent.size(); ++i) {
            files.push_back(dir.write("body" + std::to_string(i), sent[i].body));
            bytes += sent[i].body.size();
        }
        messages = sent.size();
        server.clearRequests();
        auto t2 = std::chrono::steady_clock::now();
        bool curlOk = CurlRun(files, url, caFile);
        auto t3 = std::chrono::steady_clock::now();
        if (!agentOk || !curlOk || server.requestCount() != messages) {
            state.SkipWithError(!agentOk ? "the agent did not deliver every item"
                                         : "curl did not post every body");
            break;
        }
        agentSeconds += std::chrono::duration<double>(t1 - t0).count();
        curlSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    AeSetClock(nullptr, nullptr);
    double n = static_cast<double>(state.iterations());
    state.counters["agent_ms"] = 1000 * agentSeconds / n;
    state.counters["curl_ms"] = 1000 * curlSeconds / n;
    state.counters["agent_per_curl"] = curlSeconds > 0 ? agentSeconds / curlSeconds : 0;
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["body_bytes"] = static_cast<double>(bytes);
}

void BM_DeliverItemsOverHttp(benchmark::State& state) {
    Delivery(state, false);
}
void BM_DeliverItemsOverHttps(benchmark::State& state) {
    Delivery(state, true);
}

BENCHMARK(BM_DeliverItemsOverHttp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeliverItemsOverHttps)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
