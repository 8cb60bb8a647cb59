#include "agent/http/AeWebAuth.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWeb.h"
#include "agent/os/AeLog.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeString.h"
#include "tests/agent/auth/AuthFixture.h"

namespace {

std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}
void CaptureLog(int32_t, uint32_t, const char* format, va_list args) {
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    LogLines().push_back(text);
}

// The agent started around each test, logging everything (down to TRACE) into LogLines().
class AeWebAuthTest : public authtest::AuthFixture {
  protected:
    void SetUp() override {
        AuthFixture::SetUp();
        LogLines().clear();
        AeSetLogHandler(CaptureLog);
        AeLogLevel = AeLogTrace;
    }
    void TearDown() override {
        AuthFixture::TearDown();
        // Nothing secret ever reached the log.
        for (const auto& line : LogLines())
            for (const char* secret :
                 {"s3cret", "pxpass", "Authorization", "czNjcmV0", "TlRMTVNTUA"})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    void SetURL(const char* url) { ASSERT_EQ(AeWebRequestSetURL(m_pRequest, url), 1); }
    void UseProxy(const char* user = "px", const char* password = "pxpass") {
        m_pProxy = AeWebProxyNew(AeWebProxyHTTP, "proxy.local", 3128, user, password);
    }
    std::string Header(const char* name) {
        const char* v = AeWebHeaderListGetValue(m_pHeaders, name);
        return v ? v : "";
    }
    void Challenge(const char* name, const char* value) {
        AeWebHeaderListClear(m_pResponse);
        AeWebHeaderListAdd(m_pResponse, name, value);
    }
    // Writes a request head's credentials afresh into m_pHeaders.
    void Write(int bConnect = 0, int bReused = 0) {
        AeWebHeaderListClear(m_pHeaders);
        AeWebAuthWriteCredentials(m_pHeaders, m_pRequest, m_pProxy, bConnect, bReused, &m_pNTLM);
    }
    AeError OnChallenge(int32_t status) {
        return AeWebAuthOnChallenge(status, m_pRequest, m_pProxy, m_pResponse, &m_pNTLM);
    }
};

TEST_F(AeWebAuthTest, CacheKeysMatchByHostPortAndPathWhenBothHaveOne) {
    AeWebAuthScheme scheme = AeWebAuthNone;
    void* pData = nullptr;
    EXPECT_EQ(AeWebAuthCacheLookup("h", 80, "/a", &scheme, &pData), 0);  // no cache yet
    AeWebAuthCacheStore("h", 80, "/a", AeWebAuthBasic, nullptr);
    struct {
        const char* name;
        const char* host;
        uint16_t port;
        const char* path;
        int found;
    } cases[] = {
        {"same key", "h", 80, "/a", 1},
        {"other path", "h", 80, "/b", 0},
        {"no path matches any path", "h", 80, nullptr, 1},
        {"other port", "h", 81, "/a", 0},
        {"host compared case-sensitively", "H", 80, "/a", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AeWebAuthCacheLookup(c.host, c.port, c.path, &scheme, &pData), c.found) << c.name;

    // A store under the same key replaces the entry (and frees its Digest record).
    AeWebDigestChallenge* pChallenge = AeWebDigestChallengeNew();
    AeSetString(&pChallenge->pRealm, "r", -1);
    AeSetString(&pChallenge->pNonce, "n", -1);
    AeWebAuthCacheStore("h", 80, "/a", AeWebAuthDigest, pChallenge);
    AeWebAuthCacheStore("h", 80, "/a", AeWebAuthNTLM, nullptr);
    ASSERT_EQ(AeWebAuthCacheLookup("h", 80, "/a", &scheme, &pData), 1);
    EXPECT_EQ(scheme, AeWebAuthNTLM);
    EXPECT_EQ(g_webSettings.pAuthCache->iCount, 1);
}

TEST_F(AeWebAuthTest, StoreWithoutMemoryStoresNothingAndFreesTheData) {
    AeWebDigestChallenge* pChallenge = AeWebDigestChallengeNew();
    AeSetString(&pChallenge->pRealm, "r", -1);
    AeSetString(&pChallenge->pNonce, "n", -1);
    AeSetAllocFailure(1, 1);
    AeWebAuthCacheStore("h", 80, "/a", AeWebAuthDigest, pChallenge);  // leak-checked by ASan
    AeSetAllocFailure(0, 0);
    AeWebAuthScheme scheme = AeWebAuthNone;
    void* pData = nullptr;
    EXPECT_EQ(AeWebAuthCacheLookup("h", 80, "/a", &scheme, &pData), 0);
}

TEST_F(AeWebAuthTest, BasicHeaderValues) {
    SetURL("http://127.0.0.1/");
    struct {
        const char* name;
        int isProxy;
        const char* user;
        const char* password;
        const char* header;
        const char* value;
    } cases[] = {
        {"user and password", 0, "user", "pass", "Authorization", "Basic dXNlcjpwYXNz"},
        {"empty password still sends the colon", 0, "user", "", "Authorization", "Basic dXNlcjo="},
        {"proxy", 1, "Aladdin", "open sesame", "Proxy-Authorization",
         "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"no password", 0, "user", nullptr, "Authorization", nullptr},
        {"no user", 1, nullptr, "pass", "Proxy-Authorization", nullptr},
    };
    for (const auto& c : cases) {
        AeWebHeaderListClear(m_pHeaders);
        AeWebAuthAddHeader(m_pHeaders, c.isProxy, AeWebAuthBasic, nullptr, m_pRequest, "GET",
                           c.user, c.password);
        const char* v = AeWebHeaderListGetValue(m_pHeaders, c.header);
        if (c.value)
            EXPECT_STREQ(v, c.value) << c.name;
        else
            EXPECT_EQ(m_pHeaders->iCount, 0) << c.name;
    }
    AeWebHeaderListClear(m_pHeaders);
    AeWebAuthAddHeader(m_pHeaders, 0, 7, nullptr, m_pRequest, "GET", "u", "p");
    EXPECT_EQ(m_pHeaders->iCount, 0) << "unknown scheme";
}

TEST_F(AeWebAuthTest, ChallengeSchemesAreRecognisedByTheirFirstWord) {
    struct {
        const char* value;
        int usable;
        AeWebAuthScheme scheme;
    } cases[] = {
        {"Basic realm=\"x\"", 1, AeWebAuthBasic},
        {"basic", 1, AeWebAuthBasic},
        {"Digest realm=\"r\", nonce=\"n\"", 1, AeWebAuthDigest},
        {"DIGEST nonce=\"n\"", 0, -1},
        {"NTLM", 1, AeWebAuthNTLM},
        {"Negotiate", 1, AeWebAuthNTLM},
        {"Bearer realm=\"x\"", 0, -1},
        {"", 0, -1},
    };
    for (const auto& c : cases) {
        AeWebAuthScheme scheme = -1;
        void* pData = nullptr;
        EXPECT_EQ(AeWebAuthParseChallenge(c.value, &scheme, &pData), c.usable) << c.value;
        EXPECT_EQ(scheme, c.scheme) << c.value;
        if (scheme == AeWebAuthDigest)
            AeWebDigestChallengeDestroy(static_cast<AeWebDigestChallenge*>(pData));
        if (scheme == AeWebAuthNTLM)
            AeWebNTLMStateDestroy(static_cast<AeWebNTLMState*>(pData));
    }
}

TEST_F(AeWebAuthTest, NtlmTokenMustBeAChallengeMessage) {
    // A type-2 message: signature, type 2, no target name, flags 0x201, challenge 1..8.
    unsigned char message[32] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2};
    message[20] = 0x01;
    message[21] = 0x02;
    for (int i = 0; i < 8; ++i)
        message[24 + i] = static_cast<unsigned char>(i + 1);
    char token[64];
    AeBase64Encode(message, 32, token);
    struct {
        std::string value;
        int usable;
    } cases[] = {
        {std::string("NTLM ") + token, 1},
        {std::string("Negotiate \t") + token + "  ", 1},
        {"NTLM", 0},
        {"NTLM   ", 0},
        {"NTLM bm90IGEgY2hhbGxlbmdl", 0},  // "not a challenge"
        {"NTLM ***", 0},
    };
    for (const auto& c : cases) {
        AeWebNTLMState* pState = AeWebNTLMStateNew();
        AeWebAuthScheme scheme = AeWebAuthNone;
        void* pData = pState;
        EXPECT_EQ(AeWebAuthParseChallenge(c.value.c_str(), &scheme, &pData), c.usable) << c.value;
        EXPECT_EQ(pData, pState) << c.value;
        EXPECT_EQ(pState->pChallenge != nullptr, c.usable == 1) << c.value;
        EXPECT_EQ(scheme, c.usable ? AeWebAuthNTLM : AeWebAuthNone) << c.value;
        AeWebNTLMStateDestroy(pState);
    }
}

TEST_F(AeWebAuthTest, ServerBasicAnsweredOnceThenRefusedWith15) {
    SetURL("http://alice:s3cret@127.0.0.1:8080/eMessage");
    Write();
    EXPECT_EQ(m_pHeaders->iCount, 0) << "nothing cached: no credentials on the first attempt";
    Challenge("WWW-Authenticate", "Basic realm=\"tavrix\"");
    ASSERT_EQ(OnChallenge(401), AeEOK);
    Write();
    EXPECT_EQ(Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
    EXPECT_EQ(OnChallenge(401), AeEWebAuthFailed) << "credentials sent and refused: no loop";
}

TEST_F(AeWebAuthTest, ChallengeErrors) {
    SetURL("http://alice:s3cret@127.0.0.1/");
    EXPECT_EQ(OnChallenge(401), AeEWebBadResponse) << "no challenge header";
    Challenge("Proxy-Authenticate", "Basic realm=\"x\"");
    EXPECT_EQ(OnChallenge(401), AeEWebBadResponse) << "a 401 reads only WWW-Authenticate";
    Challenge("WWW-Authenticate", "Bearer realm=\"x\"");
    EXPECT_EQ(OnChallenge(401), AeEWebAuthUnsupported);
    Challenge("WWW-Authenticate", "Digest realm=\"x\", nonce=\"a\r\nX-Injected: 1\"");
    EXPECT_EQ(OnChallenge(401), AeEWebAuthUnsupported) << "a nonce that would split the header";
    Challenge("Proxy-Authenticate", "Basic realm=\"x\"");
    EXPECT_EQ(OnChallenge(407), AeEWebAuthFailed) << "407 without an HTTP proxy";
    AeWebAuthScheme scheme;
    void* pData;
    EXPECT_EQ(AeWebAuthCacheLookup("127.0.0.1", 80, "/", &scheme, &pData), 0)
        << "no failure left anything cached";
}

TEST_F(AeWebAuthTest, OnlyTheFirstChallengeHeaderCounts) {
    SetURL("http://alice:s3cret@127.0.0.1/");
    AeWebHeaderListAdd(m_pResponse, "WWW-Authenticate", "Bearer x");
    AeWebHeaderListAdd(m_pResponse, "WWW-Authenticate", "Basic realm=\"x\"");
    EXPECT_EQ(OnChallenge(401), AeEWebAuthUnsupported);
}

TEST_F(AeWebAuthTest, DigestThroughTheProxyForATunnelUsesConnectAndHostPort) {
    SetURL("https://alice:s3cret@server.local:8443/eMessage");
    UseProxy();
    Challenge("Proxy-Authenticate", "Digest realm=\"squid\", nonce=\"abc\", qop=\"auth\"");
    ASSERT_EQ(OnChallenge(407), AeEOK);
    Write(/*bConnect=*/1);
    EXPECT_EQ(Header("Authorization"), "") << "the CONNECT carries no server credentials";
    char response[33];
    AeWebDigestResponse("px", "squid", "pxpass", "CONNECT", "server.local:8443", "abc", response);
    EXPECT_EQ(Header("Proxy-Authorization"),
              std::string("Digest username=\"px\", realm=\"squid\", nonce=\"abc\", "
                          "uri=\"server.local:8443\", response=\"") +
                  response + "\"");
    // Inside the established tunnel the proxy reads nothing: no proxy credentials.
    Write(/*bConnect=*/0);
    EXPECT_EQ(Header("Proxy-Authorization"), "");
    // A second 407 for the proxy after its credentials were sent fails.
    EXPECT_EQ(OnChallenge(407), AeEWebAuthFailed);
}

TEST_F(AeWebAuthTest, PlainRequestThroughTheProxyCarriesBothCredentials) {
    SetURL("http://alice:s3cret@server.local/eMessage");
    UseProxy();
    Challenge("WWW-Authenticate", "Basic realm=\"server\"");
    ASSERT_EQ(OnChallenge(401), AeEOK);
    Challenge("Proxy-Authenticate", "Basic realm=\"proxy\"");
    ASSERT_EQ(OnChallenge(407), AeEOK);
    Write();
    EXPECT_EQ(Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
    EXPECT_EQ(Header("Proxy-Authorization"), "Basic cHg6cHhwYXNz");
}

TEST_F(AeWebAuthTest, ServerAndProxyAtOneHostAndPortShareAnEntry) {
    SetURL("http://alice:s3cret@proxy.local:3128/eMessage");
    UseProxy();
    Challenge("Proxy-Authenticate", "Basic realm=\"proxy\"");
    ASSERT_EQ(OnChallenge(407), AeEOK);
    Challenge("WWW-Authenticate", "Basic realm=\"server\"");
    EXPECT_EQ(OnChallenge(401), AeEWebAuthFailed);
}

TEST_F(AeWebAuthTest, NtlmThreeLegsThenRefusal) {
    SetURL("http://corp%5Calice:s3cret@127.0.0.1/eMessage");
    AeSetString(&m_pRequest->pUser, "corp\\alice", -1);
    Challenge("WWW-Authenticate", "NTLM");
    ASSERT_EQ(OnChallenge(401), AeEOK);  // first leg: no credentials were sent
    ASSERT_NE(m_pNTLM, nullptr);
    EXPECT_EQ(m_pNTLM->pChallenge, nullptr);

    Write();
    std::string negotiate = Header("Authorization");
    ASSERT_EQ(negotiate.rfind("NTLM TlRMTVNTUAAB", 0), 0u) << negotiate;  // type 1

    unsigned char message[40] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2};
    message[12] = 8;  // target name "CORPNAME" at 32
    message[16] = 32;
    message[20] = 0x01;  // Unicode
    message[22] = 0x01;
    memcpy(message + 24, "\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    memcpy(message + 32, "CORPNAME", 8);
    char token[64];
    AeBase64Encode(message, 40, token);
    Challenge("WWW-Authenticate", (std::string("NTLM ") + token).c_str());
    AeWebNTLMState* pBefore = m_pNTLM;
    ASSERT_EQ(OnChallenge(401), AeEOK);  // second leg: the challenge goes into the same record
    EXPECT_EQ(m_pNTLM, pBefore);
    ASSERT_NE(m_pNTLM->pChallenge, nullptr);

    Write(0, /*bReused=*/1);  // the third leg goes out on the kept connection
    std::string authenticate = Header("Authorization");
    ASSERT_EQ(authenticate.rfind("NTLM TlRMTVNTUAAD", 0), 0u) << authenticate;  // type 3

    EXPECT_EQ(OnChallenge(401), AeEWebAuthFailed) << "a further 401 ends it";
}

TEST_F(AeWebAuthTest, NtlmOnAReusedConnectionWithoutRecordSendsNothing) {
    SetURL("http://alice:s3cret@127.0.0.1/eMessage");
    AeWebAuthCacheStore("127.0.0.1", 80, "/eMessage", AeWebAuthNTLM, nullptr);
    Write(0, /*bReused=*/1);
    EXPECT_EQ(m_pHeaders->iCount, 0);
    EXPECT_EQ(m_pNTLM, nullptr);
    Write(0, 0);  // a new connection starts with the negotiate message
    EXPECT_EQ(Header("Authorization").rfind("NTLM TlRMTVNTUAAB", 0), 0u);
    ASSERT_NE(m_pNTLM, nullptr);
}

TEST_F(AeWebAuthTest, WithoutUserInTheUrlNtlmEndsWith16) {
    SetURL("http://127.0.0.1/eMessage");
    Challenge("WWW-Authenticate", "NTLM");
    ASSERT_EQ(OnChallenge(401), AeEOK);
    Write();
    EXPECT_EQ(m_pHeaders->iCount, 0);
    EXPECT_EQ(OnChallenge(401), AeEWebAuthUnsupported) << "the second challenge has no token";
}

TEST_F(AeWebAuthTest, WithoutUserInTheUrlBasicEndsWith15) {
    SetURL("http://127.0.0.1/eMessage");
    Challenge("WWW-Authenticate", "Basic realm=\"x\"");
    ASSERT_EQ(OnChallenge(401), AeEOK);
    Write();
    EXPECT_EQ(m_pHeaders->iCount, 0);
    EXPECT_EQ(OnChallenge(401), AeEWebAuthFailed);
}

}  // namespace

namespace {

// Every allocation of a whole Digest and NTLM exchange failing in turn: no crash, no leak
// (under the sanitizers), and a failure never leaves credentials half-built in a header.
TEST_F(AeWebAuthTest, EachAllocationFailingInTurn) {
    SetURL("http://alice:s3cret@127.0.0.1/eMessage");
    unsigned char message[32] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2};
    message[20] = 0x01;
    char token[64];
    AeBase64Encode(message, 32, token);
    std::string ntlm = std::string("NTLM ") + token;
    for (long nth = 1; nth <= 80; ++nth) {
        AeSetAllocFailure(0, 0);
        AeCleanup();
        ASSERT_EQ(AeInitialize(), AeEOK);
        AeWebNTLMStateDestroy(m_pNTLM);
        m_pNTLM = nullptr;
        AeSetAllocFailure(nth, 0);
        Challenge("WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", opaque=\"o\"");
        OnChallenge(401);
        Write();
        std::string digest = Header("Authorization");
        EXPECT_TRUE(digest.empty() || digest.find("opaque=\"o\"") != std::string::npos)
            << nth << ": " << digest;
        AeSetAllocFailure(0, 0);
        AeCleanup();
        ASSERT_EQ(AeInitialize(), AeEOK);
        AeSetAllocFailure(nth, 0);
        Challenge("WWW-Authenticate", "NTLM");
        OnChallenge(401);
        Write();
        Challenge("WWW-Authenticate", ntlm.c_str());
        OnChallenge(401);
        Write(0, 1);
        AeSetAllocFailure(0, 0);
    }
}

}  // namespace

namespace {

// An empty password is a password: Digest and NTLM answer with hashes of the empty text.
TEST_F(AeWebAuthTest, EmptyPasswordStillAnswersDigestAndNtlm) {
    SetURL("http://127.0.0.1/eMessage");
    AeWebDigestChallenge challenge = {const_cast<char*>("r"), const_cast<char*>("n"), nullptr};
    AeWebAuthAddHeader(m_pHeaders, 0, AeWebAuthDigest, &challenge, m_pRequest, "POST", "u", "");
    char response[33];
    AeWebDigestResponse("u", "r", "", "POST", "/eMessage", "n", response);
    EXPECT_NE(Header("Authorization").find(std::string("response=\"") + response + "\""),
              std::string::npos)
        << Header("Authorization");

    AeWebNTLMState* pState = AeWebNTLMStateNew();
    unsigned char message[32] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2};
    ASSERT_EQ(AeWebNTLMReadChallenge(pState, message, 32), 1);
    AeWebHeaderListClear(m_pHeaders);
    AeWebAuthAddHeader(m_pHeaders, 1, AeWebAuthNTLM, pState, m_pRequest, "POST", "u", "");
    EXPECT_EQ(Header("Proxy-Authorization").rfind("NTLM TlRMTVNTUAAD", 0), 0u);
    AeWebNTLMStateDestroy(pState);
}

}  // namespace
