#include "agent/http/AeURL.h"

#include <gtest/gtest.h>

#include <string>

#include "agent/http/AeWebRequest.h"

namespace {

struct Parsed {
    int secure;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* normal;
};

std::string Or(const char* s) {
    return s ? s : "(null)";
}

TEST(AeURL, ParsesIntoPartsAndComposesTheNormalForm) {
    struct {
        const char* text;
        Parsed want;
    } cases[] = {
        {"http://host/eMessage",
         {0, nullptr, nullptr, "host", 80, "/eMessage", "http://host/eMessage"}},
        {"HTTPS://u:p@server.example/",
         {1, "u", "p", "server.example", 443, "/", "https://u:p@server.example/"}},
        {"HTTPS://user:pw@host", {1, "user", "pw", "host", 443, "", "https://user:pw@host"}},
        {"host:8080/a?b=c&d",
         {0, nullptr, nullptr, "host", 8080, "/a?b=c&d", "http://host:8080/a?b=c&d"}},
        {"http://host:80/x", {0, nullptr, nullptr, "host", 80, "/x", "http://host/x"}},
        {"https://host:443/x", {1, nullptr, nullptr, "host", 443, "/x", "https://host/x"}},
        {"https://host:8443", {1, nullptr, nullptr, "host", 8443, "", "https://host:8443"}},
        {"http://host:80/x", {0, nullptr, nullptr, "host", 80, "/x", "http://host/x"}},
        {"http://127.0.0.1:8080x/p",
         {0, nullptr, nullptr, "127.0.0.1", 8080, "/p", "http://127.0.0.1:8080/p"}},
        {"hTtP://only@host/", {0, "only", nullptr, "host", 80, "/", "http://only@host/"}},
        {"http://a:b@c@host/", {0, "a", "b@c", "host", 80, "/", "http://a:b@c@host/"}},
        {"http://host/p@q:1", {0, nullptr, nullptr, "host", 80, "/p@q:1", "http://host/p@q:1"}},
        {"http://host:65535/", {0, nullptr, nullptr, "host", 65535, "/", "http://host:65535/"}},
    };
    for (const auto& c : cases) {
        AeURL* u = AeURLNew();
        ASSERT_EQ(AeURLSet(u, c.text), 1) << c.text;
        EXPECT_EQ(u->bSecure, c.want.secure) << c.text;
        EXPECT_EQ(Or(u->pUser), Or(c.want.user)) << c.text;
        EXPECT_EQ(Or(u->pPassword), Or(c.want.password)) << c.text;
        EXPECT_EQ(Or(u->pHost), Or(c.want.host)) << c.text;
        EXPECT_EQ(u->iPort, c.want.port) << c.text;
        EXPECT_EQ(Or(u->pPath), Or(c.want.path)) << c.text;
        EXPECT_STREQ(AeURLGet(u), c.want.normal) << c.text;
        AeURLDestroy(u);
    }
}

TEST(AeURL, RefusesAddressesItCannotUse) {
    const char* cases[] = {
        "/eMessage",  // nothing before the first "/"
        "http:///eMessage",
        "https://",
        "",
        "http://host:/x",  // a port without digits
        "http://host:abc/x",
        "http://host:65536/x",  // no port wraps around
        "http://host:99999999999999999999/",
        "http://user@/x",  // no host
        "http://:80/x",
        "http://host/a b",  // blanks and control characters would split a request head
        "http://host/a\r\nX-Injected: 1",
        "http://ho\tst/",
    };
    for (const char* text : cases) {
        AeURL* u = AeURLNew();
        EXPECT_EQ(AeURLSet(u, text), 0) << text;
        AeURLDestroy(u);
    }
}

TEST(AeURL, LogFormLeavesOutUserInformation) {
    struct {
        const char* text;
        const char* log;
    } cases[] = {
        {"https://user:secret@host:8443/eMessage", "https://host:8443/eMessage"},
        {"http://user@host/", "http://host/"},
        {"http://host/path@x", "http://host/path@x"},
        {"http://a:b@c@host/", "http://host/"},
        {"host/x", "host/x"},
    };
    for (const auto& c : cases) {
        char out[128];
        AeURLTextForLog(c.text, out, sizeof(out));
        EXPECT_STREQ(out, c.log) << c.text;
    }
    AeURL* u = AeURLNew();
    ASSERT_EQ(AeURLSet(u, "https://user:secret@host/eMessage"), 1);
    EXPECT_STREQ(AeURLGetForLog(u), "https://host/eMessage");
    AeURLSetHost(u, "other");
    AeURLSetPath(u, "/MtMessage");
    EXPECT_STREQ(AeURLGet(u), "https://user:secret@other/MtMessage");
    AeURLDestroy(u);
}

TEST(AeWebRequest, DefaultsAndURL) {
    AeWebRequest* r = AeWebRequestNew();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->pVersion, "1.1");
    EXPECT_STREQ(r->pMethod, "GET");
    EXPECT_STREQ(r->pPath, "/");
    EXPECT_EQ(r->iPort, 80);
    EXPECT_EQ(r->timeOut.iSec, 30);
    EXPECT_EQ(r->pContentType, nullptr);

    ASSERT_EQ(AeWebRequestSetURL(r, "https://u:p@127.0.0.1:8443"), 1);
    EXPECT_EQ(r->bSecure, 1);
    EXPECT_STREQ(r->pHost, "127.0.0.1");
    EXPECT_EQ(r->iPort, 8443);
    EXPECT_STREQ(r->pPath, "/");  // no path: "/"
    EXPECT_STREQ(r->pUser, "u");
    EXPECT_STREQ(r->pPassword, "p");
    EXPECT_EQ(AeWebRequestSetURL(r, "http://:1/"), 0);

    AeWebRequestSetPath(r, "");
    EXPECT_STREQ(r->pPath, "/");
    AeWebRequestSetMethod(r, "POST");
    AeWebRequestSetVersion(r, "1.0");
    EXPECT_STREQ(r->pMethod, "POST");
    EXPECT_STREQ(r->pVersion, "1.0");

    AeWebRequestAddResponseHeader(r, "Content-Length", "5");
    r->iResponseStatus = 200;
    r->iError = AeENetTimeout;
    AeWebRequestReset(r);
    EXPECT_EQ(r->iResponseStatus, 0);
    EXPECT_EQ(r->iError, AeEOK);
    EXPECT_EQ(r->pResponseHeaders, nullptr);
    AeWebRequestDestroy(r);
}

TEST(AeWebHeaderList, KeepsOrderAndDuplicatesAndFindsNamesInAnyCase) {
    AeList* l = AeWebHeaderListNew();
    AeWebHeaderListAdd(l, "Host", "127.0.0.1");
    AeWebHeaderListAdd(l, "Set-Cookie", "a=1");
    AeWebHeaderListAdd(l, "set-cookie", "b=2");
    EXPECT_STREQ(AeWebHeaderListGetValue(l, "SET-COOKIE"), "a=1");
    EXPECT_STREQ(AeWebHeaderListGetValue(l, "host"), "127.0.0.1");
    EXPECT_EQ(AeWebHeaderListGetValue(l, "Content-Length"), nullptr);
    AeBuffer* b = AeBufferNew(nullptr, 0, 64);
    ASSERT_EQ(AeWebHeaderListWrite(l, b), 1);
    EXPECT_EQ(std::string(b->pData, static_cast<size_t>(b->iWritePos)),
              "Host: 127.0.0.1\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n");
    AeWebHeaderListClear(l);
    EXPECT_EQ(l->iCount, 0);
    AeBufferDestroy(b);
    AeWebHeaderListDestroy(l);
}

}  // namespace
