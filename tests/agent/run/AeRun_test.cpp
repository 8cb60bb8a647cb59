// Whole runs of the agent against the device-management server's stand-in.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/drm/AeDRMExecute.h"
#include "agent/net/AeWeb.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeString.h"
#include "tests/agent/run/RunFixture.h"
#include "tests/support/dm_server.h"
#include "tests/support/process.h"
#include "tests/support/soap_replies.h"
#include "tests/support/test_certs.h"
#include "tests/support/xml_tree.h"

namespace {

using agenttest::Advance;
using agenttest::Logged;
using namespace runtest;
using namespace support::soap;

TEST_F(AeRunTest, RegistersThenDeliversTheItemsAndTheStatusInOneMessage) {
    support::DmServer server;
    Start(server.url("/eMessage"), "");
    Deliver();
    ASSERT_EQ(server.requestCount(), 2u);
    const std::string registration =
        "<?xml ?><eMessage id=\"" + std::to_string(m_firstId) + "\" rc=\"0\" v=\"6.1\">" +
        Device() + "<Re r=\"5000\" t=\"2023-11-14T22:13:20.000Z\" y=\"3\"/></De></eMessage>";
    const std::string items =
        "<?xml ?><eMessage id=\"" + std::to_string(m_firstId + 1) + "\" rc=\"0\" v=\"6.1\">" +
        Device() +
        "<Da><Di t=\"2023-11-14T19:26:40.000Z\" n=\"score\" y=\"a\" q=\"g\">7.5</Di></Da>"
        "<Da><Di t=\"2023-11-14T16:40:00.000Z\" n=\"calibration\" y=\"d\" q=\"g\">1</Di></Da>"
        "<Da><Di t=\"2023-11-14T22:13:20.000Z\" n=\"name\" y=\"s\" q=\"g\">Reading room "
        "&lt;2&gt;</Di></Da>"
        "<Da><Di t=\"2023-11-14T22:13:20.000Z\" n=\"depId\" y=\"s\" q=\"g\">143</Di></Da>"
        "<Ds ol=\"1\"/></De></eMessage>";
    EXPECT_EQ(server.request(0).raw, Head(registration.size()) + registration);
    EXPECT_EQ(server.request(1).raw, Head(items.size()) + items);
    EXPECT_EQ(QueueStatuses(), (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(WebErrors().empty());
    EXPECT_TRUE(Logged("Server is available: " + server.url("/eMessage")));
    EXPECT_TRUE(Logged("Device registered with server " + server.url("/eMessage") +
                       ": model: " + kModel + ", serial number: " + kSerial));
    for (const auto& line : agenttest::Log())
        EXPECT_GT(line.level, AeLogWarning) << line.text;
    Stop();
    EXPECT_TRUE(server.waitForClosedConnections(2));
}

// A device name typed with a control byte or broken UTF-8 leaves the message well-formed, so a
// server that refuses ill-formed XML takes it, and the items queued after it go too.
TEST_F(AeRunTest, ABadByteInAValueNeitherPoisonsTheMessageNorHoldsBackWhatFollows) {
    support::DmServer server;
    server.setHandler([](const support::HttpRequest& r) {
        return support::isWellFormedXml(r.xmlBody()) ? support::Reply::ok(statusBundle(0))
                                                     : support::Reply::status(400);
    });
    Start(server.url("/eMessage"), "");
    AeDataItemRecord name{"name", STRING, 0, {1700000000, 0}, {}};
    name.value.pString = "Room\x01 7\xff\xc3";
    AeDataItemRecord after{"after", DIGITAL, 0, {1700000000, 0}, {}};
    after.value.iDigital = 2;
    ASSERT_EQ(AeDRMPostDataItem(0, 0, 1, &name), AeEOK);
    ASSERT_EQ(AeDRMPostDataItem(0, 0, 1, &after), AeEOK);
    Deliver();
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(QueueStatuses().back(), 0);
    auto items = support::parseXml(server.request(1).xmlBody());
    ASSERT_TRUE(items);
    std::vector<std::string> texts;
    for (const auto* di : items->findAll("De/Da/Di"))
        texts.push_back(di->text);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[4], "Room\xef\xbf\xbd 7\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(texts[5], "2");
}

// The time of day, five seconds behind the steady clock and falling back another five at every
// reading after the first.
AeTime SteppingTimeOfDay() {
    static int readings = 0;
    return AeTime{agenttest::Now().iSec - 5 * ++readings, agenttest::Now().iMicroSec};
}

// Only the times written into messages follow the time of day; the time limit, the ticks and the
// retry pacing follow the steady clock, however the time of day steps.
TEST_F(AeRunTest, DurationsFollowTheSteadyClockAndMessageTimesTheTimeOfDay) {
    support::DmServer server;
    server.push(support::Reply::status(500));  // the registration fails first
    Start(server.url("/eMessage"), "");
    AeSetWallClock([](AeTime* pNow) { *pNow = SteppingTimeOfDay(); });
    const AeTime start = agenttest::Now();
    AeTimeValue two{2, 0};
    EXPECT_EQ(AeDRMExecute(&two), AeEOK);
    EXPECT_EQ(AeTimeCompare(agenttest::Now(), AeTimeAdd(start, AeTime{2, 0})), 0)
        << "the limit ran on the steady clock";
    ASSERT_EQ(server.requestCount(), 1u);
    auto first = support::parseXml(server.request(0).xmlBody());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->find("De/Re")->attr("t"), "2023-11-14T22:13:15.000Z");
    // The failure holds the address back for 30 s of the steady clock.
    Advance(27);
    EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
    EXPECT_EQ(server.requestCount(), 1u);
    Advance(1);
    EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.request(1).raw, server.request(0).raw) << "the same message again";
}

// The proxy's NTLM challenge: a type-2 message with the Unicode flag and a fixed challenge.
std::string NTLMChallenge() {
    unsigned char message[32] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2};
    message[20] = 0x01;
    memcpy(message + 24, "\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    char token[64];
    AeBase64Encode(message, sizeof(message), token);
    return std::string("NTLM ") + token;
}

// Through a proxy that wants NTLM, a message goes first without its body while the handshake
// waits for the challenge. A proxy that answers that leg with a 200 and a Status 0 confirms
// nothing: the items stay queued and go, with their message, once the handshake is done.
TEST_F(AeRunTest, AnAnswerToALegSentWithoutItsBodyConfirmsNothing) {
    support::DmServer proxy;
    auto ask = [] { return support::Reply::status(407).header("Proxy-Authenticate", "NTLM"); };
    auto challenge = [] {
        return support::Reply::status(407).header("Proxy-Authenticate", NTLMChallenge());
    };
    proxy.push(ask());                                // the registration, without credentials
    proxy.push(challenge());                          // its negotiate leg
    proxy.push(support::Reply::ok(statusBundle(0)));  // its authenticate leg, with the body
    proxy.push(support::Reply::ok(statusBundle(0)));  // the items' negotiate leg: no body
    Start("http://127.0.0.1:9/eMessage", "");
    ASSERT_EQ(AeWebSetHTTPProxy("127.0.0.1", proxy.port(), "CORP\\dave", "pw"), AeEOK);
    Deliver();
    ASSERT_EQ(proxy.requestCount(), 4u);
    EXPECT_NE(proxy.request(2).body.find("<Re "), std::string::npos);
    EXPECT_EQ(proxy.request(3).body, "") << "the items' first leg went without them";
    EXPECT_EQ(WebErrors(), (std::vector<std::pair<int32_t, AeError>>{{0, AeEWebBadResponse}}));
    EXPECT_EQ(QueueStatuses().back(), 1) << "nothing was confirmed";

    proxy.push(challenge());
    Advance(31);
    EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
    ASSERT_EQ(proxy.requestCount(), 6u);
    EXPECT_NE(proxy.request(5).body.find("n=\"depId\""), std::string::npos);
    EXPECT_EQ(QueueStatuses().back(), 0);
}

// A reply of this protocol is a few KiB. One that announces more than 1 MiB is refused at its
// head, before any of its body is read; one whose chunks pass 1 MiB, as they pass it. Either way
// the exchange fails with a bad response, and the items stay queued.
TEST_F(AeRunTest, RepliesPastOneMebibyteAreRefusedBeforeTheyAreReadWhole) {
    const std::string big(1024 * 1024 + 1, ' ');
    // The head only, then the close.
    support::Reply announced = support::Reply::raw(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n");
    struct {
        const char* name;
        support::Reply reply;
    } cases[] = {
        {"announced by its length", announced},
        {"chunked", support::Reply::ok(big).chunked(64 * 1024)},
        {"until the close", support::Reply::ok(big).closeDelimited()},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::DmServer server;
        server.push(support::Reply::ok(statusBundle(0)));  // the registration
        server.push(c.reply);
        Start(server.url("/eMessage"), "");
        Deliver();
        ASSERT_EQ(server.requestCount(), 2u);
        EXPECT_EQ(WebErrors(), (std::vector<std::pair<int32_t, AeError>>{{0, AeEWebBadResponse}}));
        EXPECT_EQ(QueueStatuses().back(), 1);
        Stop();
    }
}

TEST_F(AeRunTest, FollowsTheServersReplies) {
    support::DmServer server;
    const std::string eMessage = server.url("/eMessage");
    Start(eMessage, "");
    auto exchange = [&](int seconds) {
        Advance(seconds);
        size_t before = server.requestCount();
        EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
        return server.requestCount() - before;
    };

    // Not registered: the device waits 30 s before it registers again.
    server.push(support::Reply::ok(statusBundle(1)));
    ASSERT_EQ(exchange(0), 1u);
    EXPECT_TRUE(Logged("Device has not been registered with server " + eMessage +
                       ": model: " + kModel + ", serial number: " + kSerial));
    EXPECT_EQ(exchange(29), 0u);
    server.push(support::Reply::ok(statusBundle(0)));
    ASSERT_EQ(exchange(1), 1u);
    EXPECT_NE(support::parseXml(server.request(1).xmlBody())->find("De/Re"), nullptr);

    // The items, answered with a SetTag for this device and a ping rate of 2.5 s.
    server.push(support::Reply::ok(
        bundle({response({{.code = "0"}}),
                setTag({.target = {.mn = kModel, .sn = kSerial, .cmdId = "41", .userId = "7"},
                        .name = "stop",
                        .type = "STRING",
                        .value = "now"}),
                pu({.target = {.cmdId = "42"}, .rate = "2500"})})));
    ASSERT_EQ(exchange(1), 1u);
    EXPECT_EQ(Tags(), (std::vector<std::string>{"0 stop now"}));
    EXPECT_EQ(QueueStatuses().back(), 1);  // the answers are queued now
    ASSERT_EQ(exchange(1), 1u);
    auto answers = support::parseXml(server.request(3).xmlBody());
    ASSERT_TRUE(answers);
    std::vector<std::string> sent;
    for (const auto& c : answers->find("De")->children)
        sent.push_back(c.name + " " + c.attr("cmdId").value_or("-") + " " +
                       c.attr("sc").value_or(c.attr("r").value_or("-")) + " " +
                       c.attr("userId").value_or("-"));
    EXPECT_EQ(sent, (std::vector<std::string>{"SOAPStatus 41 c0000009 7", "Pr - 2500 -",
                                              "SOAPStatus 42 0 -"}));
    EXPECT_EQ(QueueStatuses().back(), 0);

    // Pings at the new rate: not after 2 s, after 3 s.
    EXPECT_EQ(exchange(2), 0u);
    server.push(support::Reply::ok(bundle(
        {response({{.code = "2", .inst = Inst{.intv = "60", .url = server.url("/maint")}}})})));
    ASSERT_EQ(exchange(1), 1u);
    EXPECT_NE(support::parseXml(server.request(4).xmlBody())->find("De/Pi"), nullptr);
    EXPECT_TRUE(Logged("Entering maintenance mode with server " + eMessage +
                       " for device: model: " + kModel + ", serial number: " + kSerial));

    // Maintenance: an empty "MtMessage" to the named address every 60 s, nothing else.
    size_t mt = server.requestCount();
    int waited = 0;
    while (server.requestCount() == mt && waited < 120)
        waited += 1, exchange(1);
    ASSERT_EQ(server.requestCount(), mt + 1);
    support::HttpRequest maintenance = server.request(mt);
    EXPECT_EQ(maintenance.target, "/maint");
    auto doc = support::parseXml(maintenance.xmlBody());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->name, "MtMessage");
    ASSERT_EQ(doc->findAll("De").size(), 1u);
    EXPECT_TRUE(doc->find("De")->children.empty());
    server.push(support::Reply::ok(statusBundle(0)));
    EXPECT_EQ(exchange(59), 0u);
    ASSERT_EQ(exchange(1), 1u);  // the next one, an interval later
    EXPECT_EQ(server.request(mt + 1).target, "/maint");

    // Leaving maintenance with a new owner: registration at "/eMessage" 30 s later.
    server.push(support::Reply::ok(bundle({response({{.code = "1000", .owner = "new-owner"}})})));
    ASSERT_EQ(exchange(60), 1u);
    EXPECT_TRUE(Logged("Exiting maintenance mode with server " + server.url("/maint") +
                       " for device: model: " + kModel + ", serial number: " + kSerial));
    EXPECT_EQ(exchange(29), 0u);
    ASSERT_EQ(exchange(1), 1u);
    support::HttpRequest again = server.requests().back();
    EXPECT_EQ(again.target, "/eMessage");
    doc = support::parseXml(again.xmlBody());
    ASSERT_TRUE(doc && doc->find("De/Re"));
    EXPECT_EQ(doc->find("De")->attr("ow"), "new-owner");

    // Failures: an HTTP 500, then two lost connections; each message is posted again, byte for
    // byte, 30 s later, and the third failure in a row makes the server unavailable.
    AeDataItemRecord late{"late", DIGITAL, 0, {1700000000, 0}, {}};
    ASSERT_EQ(AeDRMPostDataItem(0, 0, 1, &late), AeEOK);
    server.push(support::Reply::status(500));
    server.push(support::Reply::closeBeforeStatus());
    server.push(support::Reply::closeBeforeStatus());
    ASSERT_EQ(exchange(1), 1u);
    const std::string failed = server.requests().back().raw;
    EXPECT_NE(failed.find("n=\"late\""), std::string::npos);
    EXPECT_TRUE(Logged("Unexpected HTTP status received while posting to " + eMessage + ": 500"));
    EXPECT_TRUE(WebErrors().empty());
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(exchange(29), 0u) << attempt;
        ASSERT_EQ(exchange(1), 1u) << attempt;
        EXPECT_EQ(server.requests().back().raw, failed) << attempt;
    }
    ASSERT_EQ(WebErrors().size(), 2u);
    EXPECT_EQ(WebErrors()[0].first, 0);
    EXPECT_TRUE(Logged("Server is unavailable: " + eMessage));
    EXPECT_EQ(exchange(29), 0u);
    ASSERT_EQ(exchange(1), 1u);  // the default reply confirms it
    EXPECT_EQ(server.requests().back().raw, failed);
    EXPECT_EQ(QueueStatuses().back(), 0);
    EXPECT_EQ(agenttest::Log().back().text, "Server is available: " + eMessage);
}

TEST_F(AeRunTest, OverHttpsWithTheSessionReusedOnTheSecondConnection) {
    support::TempDir dir;
    const auto& certs = support::TestCerts::shared();
    support::DmServer server({.tls = true});
    Start(server.url("/eMessage"), certs.writeCaFile(dir.path()));
    Deliver();
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(server.request(0).tls);
    EXPECT_FALSE(server.request(0).sessionResumed);
    EXPECT_TRUE(server.request(1).sessionResumed);
    EXPECT_EQ(server.request(1).connection, 1);
    auto items = support::parseXml(server.request(1).xmlBody());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->findAll("De/Da").size(), 4u);
    EXPECT_EQ(QueueStatuses(), (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(WebErrors().empty());
    for (const auto& line : agenttest::Log())
        EXPECT_GT(line.level, AeLogWarning) << line.text;
}

TEST_F(AeRunTest, BadServerCertificatesAreRefused) {
    support::TempDir dir;
    const std::string caFile = support::TestCerts::shared().writeCaFile(dir.path());
    struct {
        support::CertKind kind;
        AeError error;
    } cases[] = {
        {support::CertKind::WrongHost, AeESSLCertVerifyFailed},  // the chain is good, the host not
        {support::CertKind::Expired, AeESSLCertInvalid},
        {support::CertKind::SelfSigned, AeESSLCertInvalid},
        {support::CertKind::UnknownIssuer, AeESSLCertIssuerUnknown},
        {support::CertKind::NulInCn, AeESSLCertVerifyFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(support::certKindName(c.kind));
        support::DmServer server({.tls = true, .cert = c.kind});
        WebErrors().clear();
        agenttest::Log().clear();
        Start(server.localhostUrl("/eMessage"), caFile);
        EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
        EXPECT_EQ(server.requestCount(), 0u);
        EXPECT_EQ(WebErrors(), (std::vector<std::pair<int32_t, AeError>>{{0, c.error}}));
        EXPECT_TRUE(Logged(std::string("HTTP error: ") + AeErrorText(c.error)));
        Stop();
    }
}

// Running out of memory at any one allocation of a run loses nothing and leaves nothing hanging:
// when the exchanges are over no message is still marked as on its way, and 30 s later both
// addresses have their registration confirmed.
TEST_F(AeRunTest, AnAllocationFailingAnywhereInTheRunLosesNothing) {
    support::DmServer server;
    for (long n = 1; n <= 160; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(AeInitialize(), AeEOK);
        m_started = true;
        AeSetLogHandler(agenttest::CaptureLog);
        AeTimeValue rate{5, 0};
        int32_t id = -1;
        ASSERT_EQ(AeDRMAddServer(AeDRMServerPrimary, server.url("/eMessage").c_str(), nullptr,
                                 &rate, &id),
                  AeEOK);
        ASSERT_EQ(AeDRMAddServer(AeDRMServerAdditional, server.url("/other").c_str(), nullptr,
                                 &rate, &id),
                  AeEOK);
        ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, kModel, kSerial, &id), AeEOK);
        AeSetAllocFailure(n, 0);
        EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
        AeSetAllocFailure(0, 0);
        auto onItsWay = [] {
            int count = 0;
            for (AeListNode* u = g_drmSettings.pURLs->pFirstNode; u; u = u->pNext) {
                AeDRMURL* url = AeListData(u, AeDRMURL);
                count += url->pContext && url->pContext->bPosted;
            }
            return count;
        };
        EXPECT_EQ(onItsWay(), 0);
        for (int i = 0; i < 2; ++i) {
            Advance(30);
            EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
        }
        EXPECT_EQ(onItsWay(), 0);
        EXPECT_EQ(AeDRMGetState(AeDRMGetServer(0), 0)->bRegistered, 1);
        EXPECT_EQ(AeDRMGetState(AeDRMGetServer(2), 0)->bRegistered, 1);
        Stop();
        if (HasFailure())
            break;
    }
}

// A socket or TLS call failing at any one point of a run, once or from there on, loses nothing
// and leaves nothing hanging: every call of the run returns, and once the network is back every
// item reaches the server and the queue is empty. A clean run's count of calls bounds the loop.
TEST_F(AeRunTest, ASocketCallFailingAnywhereInTheRunLosesNothing) {
    // The system's roots from their hashed directory, read as a chain needs them: a bundle the
    // environment names would be read whole at every run's first TLS connection.
    const char* bundle = getenv("SSL_CERT_FILE");
    const std::string saved = bundle ? bundle : "";
    unsetenv("SSL_CERT_FILE");
    struct Restore {
        std::string value;
        ~Restore() {
            if (!value.empty())
                setenv("SSL_CERT_FILE", value.c_str(), 1);
        }
    } restore{saved};
    support::TempDir dir;
    const std::string caFile = support::TestCerts::shared().writeCaFile(dir.path());
    const AeTimeValue second{1, 0};
    for (bool tls : {false, true}) {
        support::DmServer server({.tls = tls});
        long calls = 0;
        for (long n = 0; n == 0 || n <= calls; ++n) {
            for (int forever : {0, 1}) {
                if (n == 0 && forever)
                    continue;
                SCOPED_TRACE(std::string(tls ? "https" : "http") + ", call " + std::to_string(n) +
                             (forever ? " and every one after it" : ""));
                size_t before = server.requestCount();
                Start(server.url("/eMessage"), tls ? caFile : "");
                AeSetSocketFailure(n, forever, ECONNRESET);
                for (const AeTimeValue* limit :
                     {(const AeTimeValue*)nullptr, &second, (const AeTimeValue*)nullptr}) {
                    AeError rc = AeDRMExecute(limit);
                    EXPECT_TRUE(rc == AeEOK || rc == AeENetGeneral) << rc;
                }
                if (n == 0)
                    calls = AeSocketCalls();
                AeSetSocketFailure(0, 0, 0);
                for (int round = 0; round < 6 && QueueStatuses().back() != 0; ++round) {
                    Advance(31);
                    EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
                    EXPECT_EQ(AeDRMExecute(&second), AeEOK);
                    EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);
                }
                EXPECT_EQ(QueueStatuses().back(), 0);
                std::string bodies;
                std::vector<support::HttpRequest> requests = server.requests();
                for (size_t i = before; i < requests.size(); ++i)
                    bodies += requests[i].body;
                for (const char* name : {"score", "calibration", "name", "depId"})
                    EXPECT_NE(bodies.find(std::string("n=\"") + name + "\""), std::string::npos)
                        << name;
                Stop();
            }
            if (HasFailure())
                return;
        }
        EXPECT_GT(calls, 10);
    }
}

}  // namespace
