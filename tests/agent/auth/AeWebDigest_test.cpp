#include "agent/http/AeWebDigest.h"

#include <gtest/gtest.h>

#include <string>

#include "agent/http/AeWebRequest.h"
#include "agent/os/AeOS.h"

namespace {

// RFC 2617 §3.5's inputs, answered without qop as RFC 2069 does. HA1 and HA2 are the values
// that RFC's example is built on; the response is MD5(HA1 ":" nonce ":" HA2) of them.
TEST(AeWebDigest, ResponseOfTheRfcExampleInputs) {
    char response[33];
    AeWebDigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                        "dcd98b7102dd2f0e8b11d0f600bfb0c093", response);
    EXPECT_STREQ(response, "670fd8c2df070c60b045671b8b24ff02");
    AeWebDigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "CONNECT",
                        "example.org:443", "dcd98b7102dd2f0e8b11d0f600bfb0c093", response);
    EXPECT_STREQ(response, "1c6ad45fc5ffdb937bb9b6ec53ceacce");
}

struct ParseCase {
    const char* name;
    const char* text;
    int usable;
    const char* realm;
    const char* nonce;
    const char* opaque;
};

TEST(AeWebDigest, DirectivesAreReadInEveryForm) {
    const ParseCase cases[] = {
        {"quoted", " realm=\"r\", nonce=\"n\"", 1, "r", "n", nullptr},
        {"bare values", " realm=r,nonce=n", 1, "r", "n", nullptr},
        {"names in any case", " REALM=\"r\", Nonce=\"n\", OpAqUe=\"o\"", 1, "r", "n", "o"},
        {"blanks around commas and equals", " realm = \"r\" ,\tnonce= n , opaque =\"o\"", 1, "r",
         "n", "o"},
        {"other directives around",
         " qop=\"auth\", algorithm=MD5, realm=\"r\", stale=false, "
         "nonce=\"n\", domain=\"/a /b\"",
         1, "r", "n", nullptr},
        {"later replaces earlier", " realm=a, nonce=n, realm=b", 1, "b", "n", nullptr},
        {"comma and blank inside quotes", " realm=\"a, b\", nonce=\"n\"", 1, "a, b", "n", nullptr},
        {"bare Base64 nonce keeps its padding", " realm=r, nonce=YWJj==", 1, "r",
         "YWJj==", nullptr},
        {"empty quoted value", " realm=\"\", nonce=n", 1, "", "n", nullptr},
        {"no nonce", " realm=\"r\"", 0, "r", nullptr, nullptr},
        {"no realm", " nonce=\"n\"", 0, nullptr, "n", nullptr},
        {"nothing", "", 0, nullptr, nullptr, nullptr},
        {"a directive without value ends the reading", " realm=r, stale, nonce=n", 0, "r", nullptr,
         nullptr},
        {"an empty directive ends the reading", " realm=r, , nonce=n", 0, "r", nullptr, nullptr},
        {"a directive without name ends the reading", " realm=r, =x, nonce=n", 0, "r", nullptr,
         nullptr},
        // Values the answer would carry between quotes: refused when they could break out.
        {"CR in a value", " realm=\"a\rb\", nonce=n", 0, "a\rb", "n", nullptr},
        {"LF in a value", " realm=r, nonce=\"a\nInjected: 1\"", 0, "r", "a\nInjected: 1", nullptr},
        {"escaped double quote in a value", " realm=r, nonce=\"a\\\"b\"", 0, "r", "a\"b", nullptr},
        {"backslash in a value", " realm=r, nonce=n, opaque=\"a\\\\\"", 0, "r", "n", "a\\"},
        {"refused values of skipped directives do not matter", " qop=\"a\nb\", realm=r, nonce=n", 1,
         "r", "n", nullptr},
    };
    for (const auto& c : cases) {
        AeWebDigestChallenge* p = AeWebDigestChallengeNew();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(AeWebDigestParse(p, c.text), c.usable) << c.name;
        auto same = [](const char* a, const char* b) {
            return (!a && !b) || (a && b && std::string(a) == b);
        };
        EXPECT_TRUE(same(p->pRealm, c.realm)) << c.name;
        EXPECT_TRUE(same(p->pNonce, c.nonce)) << c.name;
        EXPECT_TRUE(same(p->pOpaque, c.opaque)) << c.name;
        AeWebDigestChallengeDestroy(p);
    }
}

TEST(AeWebDigest, HeaderValueListsDirectivesInOrderWithOpaqueLast) {
    AeWebDigestChallenge challenge = {const_cast<char*>("testrealm@host.com"),
                                      const_cast<char*>("dcd98b7102dd2f0e8b11d0f600bfb0c093"),
                                      nullptr};
    char* pValue =
        AeWebDigestHeaderValue(&challenge, "Mufasa", "Circle Of Life", "GET", "/dir/index.html");
    ASSERT_NE(pValue, nullptr);
    EXPECT_STREQ(pValue,
                 "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
                 "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
                 "response=\"670fd8c2df070c60b045671b8b24ff02\"");
    AeFree(pValue);

    challenge.pOpaque = const_cast<char*>("5ccc069c403ebaf9f0171e9517f40e41");
    pValue =
        AeWebDigestHeaderValue(&challenge, "Mufasa", "Circle Of Life", "GET", "/dir/index.html");
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(std::string(pValue).substr(std::string(pValue).rfind(", ")),
              ", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    AeFree(pValue);
}

TEST(AeWebDigest, UriIsThePathOrForConnectTheHostAndPort) {
    AeWebRequest* pRequest = AeWebRequestNew();
    ASSERT_NE(pRequest, nullptr);
    ASSERT_EQ(AeWebRequestSetURL(pRequest, "https://example.org/eMessage?x=1"), 1);
    char uri[256];
    AeWebDigestURI(pRequest, "POST", uri);
    EXPECT_STREQ(uri, "/eMessage?x=1");
    AeWebDigestURI(pRequest, "connect", uri);
    EXPECT_STREQ(uri, "example.org:443");
    std::string longPath = "/" + std::string(300, 'p');
    AeWebRequestSetPath(pRequest, longPath.c_str());
    AeWebDigestURI(pRequest, "POST", uri);
    EXPECT_EQ(std::string(uri), longPath.substr(0, 255));
    AeWebRequestDestroy(pRequest);
}

}  // namespace
