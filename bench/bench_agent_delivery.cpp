// bench-deps: agent test_support CURL::libcurl
// One whole reporting run on loopback: AeInitialize, a device and a server, 1000 data items
// posted, AeDRMExecute until the queue is empty, AeCleanup; the agent registers and then
// delivers the items in messages of at most 51200 bytes to the device-management stand-in, over
// HTTP and over HTTPS. Against it, like for like in the same process and on the same thread:
// libcurl posting the very request bodies the agent sent (as the stand-in recorded them) to the
// same server, with one easy handle for the whole run (its DNS, connection and TLS session
// caches kept, as the agent keeps its own for a run), each post on a new connection with
// "Connection: close", as the agent's posts go, and trusting the same roots loaded the same way:
// once for the run, the test CA file read and the library's default roots taken as the agent
// takes them (the hashed directory, read as a chain needs it, or the bundle the environment
// names, read whole), in one certificate store that every TLS context of curl's is given
// (CURLOPT_SSL_CTX_FUNCTION), so that curl reads no CA file or directory for each connection.
//
// Counters: wall and CPU time of each run (the CPU time of the calling thread: the stand-in
// serves on threads of its own) with the kernel's part of it, their ratios agent/curl, and the
// CPU time per item.
//
// The agent works in one-second ticks and sleeps between them; its clock here is the real one
// plus every sleep it asked for, so a tick comes as soon as the agent would sleep: the time
// measured is the agent's own work and its network exchanges, not the tick pacing.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>

#include <chrono>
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
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *pNow = AeTimeAdd(AeTime{ts.tv_sec, static_cast<int32_t>(ts.tv_nsec / 1000)}, g_skipped);
}

void SkippingSleep(const AeTime* pDuration) {
    g_skipped = AeTimeAdd(g_skipped, *pDuration);
}

void QuietLog(int32_t, uint32_t, const char*, va_list) {}

int g_queueStatus = 0;
void OnQueueStatus(int32_t status) {
    g_queueStatus = status;
}

// Wall, CPU and kernel CPU seconds of what runs between start() and stop() on this thread.
struct Meter {
    double wall = 0;
    double cpu = 0;
    double sys = 0;
    void start() {
        m_wall = std::chrono::steady_clock::now();
        m_cpu = ThreadCpu();
        m_sys = ThreadSys();
    }
    void stop() {
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        cpu += ThreadCpu() - m_cpu;
        sys += ThreadSys() - m_sys;
    }

  private:
    // The part of that CPU time spent in the kernel (sockets, page faults).
    static double ThreadSys() {
        rusage u;
        getrusage(RUSAGE_THREAD, &u);
        return static_cast<double>(u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_stime.tv_usec) * 1e-6;
    }
    static double ThreadCpu() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu = 0;
    double m_sys = 0;
};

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

// The roots the agent trusts, loaded as it loads them for a run: the library's default roots
// (the hashed directory, or every default path when the environment names a bundle) and the CA
// file. Null when they cannot be loaded.
X509_STORE* RunRoots(const std::string& caFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    const char* bundle = getenv(X509_get_default_cert_file_env());
    bool ok = false;
    if (bundle && *bundle) {
        ok = X509_STORE_set_default_paths(store) == 1;
    } else {
        X509_LOOKUP* dir = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
        ok = dir && X509_LOOKUP_add_dir(dir, nullptr, X509_FILETYPE_DEFAULT) == 1;
    }
    if (!ok || X509_STORE_load_file(store, caFile.c_str()) != 1) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

// Each new TLS context of curl's verifies with the run's roots.
CURLcode UseRunRoots(CURL*, void* sslContext, void* roots) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(roots));
    return CURLE_OK;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// libcurl posting the bodies to the URL one after the other: true when every post got a 200.
bool CurlRun(const std::vector<std::string>& bodies, const std::string& url,
             const std::string& caFile) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    X509_STORE* roots = nullptr;
    if (!caFile.empty()) {
        roots = RunRoots(caFile);
        if (!roots) {
            curl_easy_cleanup(curl);
            return false;
        }
        // Curl itself reads no roots: its contexts take the run's.
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, UseRunRoots);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, roots);
    }
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    headers = curl_slist_append(headers, "Connection: close");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    bool ok = true;
    for (const std::string& body : bodies) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        long status = 0;
        ok = ok && curl_easy_perform(curl) == CURLE_OK &&
             curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    X509_STORE_free(roots);  // each context holds its own reference
    return ok;
}

void Delivery(benchmark::State& state, bool tls) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    support::TempDir dir("tavrix-bench-delivery");
    support::DmServer server({.tls = tls});
    std::string caFile = tls ? support::TestCerts::shared().writeCaFile(dir.path()) : "";
    std::string url = server.url("/eMessage");
    AeSetClock(SkippingClock, SkippingSleep);
    Meter agent, curl;
    size_t messages = 0, bytes = 0;
    for (auto _ : state) {
        server.clearRequests();
        agent.start();
        bool agentOk = AgentRun(url, caFile);
        agent.stop();
        std::vector<std::string> bodies;
        bytes = 0;
        for (const support::HttpRequest& r : server.requests()) {
            bodies.push_back(r.body);
            bytes += r.body.size();
        }
        messages = bodies.size();
        server.clearRequests();
        curl.start();
        bool curlOk = CurlRun(bodies, url, caFile);
        curl.stop();
        if (!agentOk || !curlOk || server.requestCount() != messages) {
            state.SkipWithError(!agentOk ? "the agent did not deliver every item"
                                         : "curl did not post every body");
            break;
        }
    }
    AeSetClock(nullptr, nullptr);
    curl_global_cleanup();
    double n = static_cast<double>(state.iterations());
    state.counters["agent_wall_ms"] = 1000 * agent.wall / n;
    state.counters["curl_wall_ms"] = 1000 * curl.wall / n;
    state.counters["agent_cpu_ms"] = 1000 * agent.cpu / n;
    state.counters["curl_cpu_ms"] = 1000 * curl.cpu / n;
    state.counters["agent_per_curl_wall"] = curl.wall > 0 ? agent.wall / curl.wall : 0;
    state.counters["agent_per_curl_cpu"] = curl.cpu > 0 ? agent.cpu / curl.cpu : 0;
    state.counters["agent_cpu_us_per_item"] = 1e6 * agent.cpu / n / kItems;
    state.counters["curl_cpu_us_per_item"] = 1e6 * curl.cpu / n / kItems;
    state.counters["agent_sys_ms"] = 1000 * agent.sys / n;
    state.counters["curl_sys_ms"] = 1000 * curl.sys / n;
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["body_bytes"] = static_cast<double>(bytes);
}

void BM_DeliverItemsOverHttp(benchmark::State& state) {
    Delivery(state, false);
}
void BM_DeliverItemsOverHttps(benchmark::State& state) {
    Delivery(state, true);
}

BENCHMARK(BM_DeliverItemsOverHttp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DeliverItemsOverHttps)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
