#include "agent/net/AeWebSOCKSMessage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(AeWebSOCKSMessage, RequestsAreFramedByteForByte) {
    unsigned char out[600];
    AeWebSOCKSWriteMethodSelection(0, out);
    EXPECT_EQ(
        Bytes(out, out + AeWebSOCKSRequestSize(AeWebSOCKSMethodSelection, 5, nullptr, nullptr)),
        (Bytes{5, 1, 0}));
    AeWebSOCKSWriteMethodSelection(1, out);
    EXPECT_EQ(Bytes(out, out + AeWebSOCKSRequestSize(AeWebSOCKSMethodSelection, 5, "u", "p")),
              (Bytes{5, 2, 0, 2}));

    ASSERT_EQ(AeWebSOCKSWriteAuthentication("u", "p", out), AeEOK);
    EXPECT_EQ(Bytes(out, out + AeWebSOCKSRequestSize(AeWebSOCKSAuthentication, 5, "u", "p")),
              (Bytes{1, 1, 'u', 1, 'p'}));

    // 10.0.0.1 port 443.
    uint32_t address = htonl(0x0a000001);
    uint16_t port = htons(443);
    AeWebSOCKSWriteConnect(5, address, port, "ignored", out);
    EXPECT_EQ(Bytes(out, out + AeWebSOCKSRequestSize(AeWebSOCKSConnectRequest, 5, "x", nullptr)),
              (Bytes{5, 1, 0, 1, 10, 0, 0, 1, 0x01, 0xbb}));
    AeWebSOCKSWriteConnect(4, address, port, "bob", out);
    EXPECT_EQ(Bytes(out, out + AeWebSOCKSRequestSize(AeWebSOCKSConnectRequest, 4, "bob", nullptr)),
              (Bytes{4, 1, 0x01, 0xbb, 10, 0, 0, 1, 'b', 'o', 'b', 0}));
    AeWebSOCKSWriteConnect(4, address, port, nullptr, out);
    EXPECT_EQ(
        Bytes(out, out + AeWebSOCKSRequestSize(AeWebSOCKSConnectRequest, 4, nullptr, nullptr)),
        (Bytes{4, 1, 0x01, 0xbb, 10, 0, 0, 1, 0}));
}

TEST(AeWebSOCKSMessage, CredentialsThatCannotBeFramedAreRefusedWith24) {
    std::string longest(255, 'a');
    std::string tooLong(256, 'a');
    struct {
        const char* name;
        const char* user;
        const char* password;
        AeError check;
        AeError write;
    } cases[] = {
        {"255-byte user and password", longest.c_str(), longest.c_str(), AeEOK, AeEOK},
        {"empty password", "u", "", AeEOK, AeEOK},
        {"256-byte user", tooLong.c_str(), "p", AeESocksAuthFailed, AeESocksAuthFailed},
        {"256-byte password", "u", tooLong.c_str(), AeESocksAuthFailed, AeESocksAuthFailed},
        {"no password", "u", nullptr, AeEOK, AeESocksAuthFailed},
        {"no user", nullptr, "p", AeEOK, AeESocksAuthFailed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AeWebSOCKSCheckCredentials(c.user, c.password), c.check) << c.name;
        Bytes out(600, 0xee);
        EXPECT_EQ(AeWebSOCKSWriteAuthentication(c.user, c.password, out.data()), c.write) << c.name;
        if (c.write != AeEOK) {
            EXPECT_EQ(out[0], 0xee) << c.name << ": nothing written";
        }
    }
    Bytes out(600, 0);
    ASSERT_EQ(AeWebSOCKSWriteAuthentication(longest.c_str(), longest.c_str(), out.data()), AeEOK);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2 + 255], 255);
    EXPECT_EQ(AeWebSOCKSRequestSize(AeWebSOCKSAuthentication, 5, longest.c_str(), longest.c_str()),
              513);
}

struct ReplyCase {
    const char* name;
    int32_t kind;
    uint8_t version;
    Bytes reply;
    AeError result;
    int fallBack;
};

TEST(AeWebSOCKSMessage, RepliesMapOntoTheAgentsCodes) {
    constexpr int32_t kGreeting = AeWebSOCKSMethodSelection;
    constexpr int32_t kLogin = AeWebSOCKSAuthentication;
    constexpr int32_t kConnect = AeWebSOCKSConnectRequest;
    const ReplyCase cases[] = {
        {"greeting accepted without authentication", kGreeting, 5, {5, 0}, AeEOK, 0},
        {"greeting accepted with user and password", kGreeting, 5, {5, 2}, AeEOK, 0},
        {"no acceptable method", kGreeting, 5, {5, 0xff}, AeESocksGeneral, 0},
        {"GSSAPI chosen", kGreeting, 5, {5, 1}, AeESocksGeneral, 0},
        {"version-4 reply code to the greeting", kGreeting, 5, {4, 0x5a}, AeESocksWrongVersion, 0},
        {"version-4 server: 91", kGreeting, 5, {0, 91}, AeEOK, 1},
        {"version-4 server: 92", kGreeting, 5, {0, 92}, AeEOK, 1},
        {"version-4 server: 93", kGreeting, 5, {0, 93}, AeEOK, 1},
        {"version 0 with a code of no version-4 refusal",
         kGreeting,
         5,
         {0, 90},
         AeESocksWrongVersion,
         0},
        {"authentication passed", kLogin, 5, {1, 0}, AeEOK, 0},
        {"authentication refused", kLogin, 5, {1, 1}, AeESocksAuthFailed, 0},
        {"authentication reply version 5", kLogin, 5, {5, 0}, AeESocksWrongVersion, 0},
        {"connect granted", kConnect, 5, {5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90}, AeEOK, 0},
        {"connect general failure",
         kConnect,
         5,
         {5, 1, 0, 1, 0, 0, 0, 0, 0, 0},
         AeESocksGeneral,
         0},
        {"connect not allowed by ruleset",
         kConnect,
         5,
         {5, 2, 0, 1, 0, 0, 0, 0, 0, 0},
         AeESocksPerm,
         0},
        {"connect network unreachable",
         kConnect,
         5,
         {5, 3, 0, 1, 0, 0, 0, 0, 0, 0},
         AeESocksNetUnreach,
         0},
        {"connect host unreachable",
         kConnect,
         5,
         {5, 4, 0, 1, 0, 0, 0, 0, 0, 0},
         AeESocksHostUnreach,
         0},
        {"connect refused", kConnect, 5, {5, 5, 0, 1, 0, 0, 0, 0, 0, 0}, AeESocksConnRefused, 0},
        {"connect TTL expired", kConnect, 5, {5, 6, 0, 1, 0, 0, 0, 0, 0, 0}, AeESocksTTLExpired, 0},
        {"connect command not supported",
         kConnect,
         5,
         {5, 7, 0, 1, 0, 0, 0, 0, 0, 0},
         AeESocksBadCommand,
         0},
        {"connect address type not supported",
         kConnect,
         5,
         {5, 8, 0, 1, 0, 0, 0, 0, 0, 0},
         AeESocksBadAddress,
         0},
        {"connect unassigned code 9",
         kConnect,
         5,
         {5, 9, 0, 1, 0, 0, 0, 0, 0, 0},
         AeESocksGeneral,
         0},
        {"connect code 255", kConnect, 5, {5, 255, 0, 1, 0, 0, 0, 0, 0, 0}, AeESocksGeneral, 0},
        {"connect reply of version 4",
         kConnect,
         5,
         {4, 0, 0, 1, 0, 0, 0, 0, 0, 0},
         AeESocksWrongVersion,
         0},
        {"version-4 connect granted", kConnect, 4, {0, 90, 0x1f, 0x90, 127, 0, 0, 1}, AeEOK, 0},
        {"version-4 connect rejected (91)",
         kConnect,
         4,
         {0, 91, 0, 0, 0, 0, 0, 0},
         AeESocksGeneral,
         0},
        {"version-4 no identd (92)", kConnect, 4, {0, 92, 0, 0, 0, 0, 0, 0}, AeESocksAuthFailed, 0},
        {"version-4 user id differs (93)",
         kConnect,
         4,
         {0, 93, 0, 0, 0, 0, 0, 0},
         AeESocksAuthFailed,
         0},
        {"version-4 reply version 4",
         kConnect,
         4,
         {4, 90, 0, 0, 0, 0, 0, 0},
         AeESocksWrongVersion,
         0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(static_cast<int32_t>(c.reply.size()), AeWebSOCKSReplySize(c.kind, c.version))
            << c.name;
        AeWebSOCKSReply reply;
        ASSERT_EQ(AeWebSOCKSReadReply(c.kind, c.version, c.reply.data(),
                                      static_cast<int32_t>(c.reply.size()), &reply),
                  AeEOK)
            << c.name;
        int fallBack = -1;
        EXPECT_EQ(AeWebSOCKSCheckReply(c.kind, c.version, &reply, &fallBack), c.result) << c.name;
        EXPECT_EQ(fallBack, c.fallBack) << c.name;
    }
}

TEST(AeWebSOCKSMessage, ConnectReplyFieldsAndAddressTypes) {
    AeWebSOCKSReply reply;
    Bytes v5 = {5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90};
    ASSERT_EQ(AeWebSOCKSReadReply(2, 5, v5.data(), 10, &reply), AeEOK);
    EXPECT_EQ(reply.iAddress, htonl(0x7f000001));
    EXPECT_EQ(reply.iPort, htons(8080));
    Bytes v4 = {0, 90, 0x1f, 0x90, 127, 0, 0, 1};
    ASSERT_EQ(AeWebSOCKSReadReply(2, 4, v4.data(), 8, &reply), AeEOK);
    EXPECT_EQ(reply.iAddress, htonl(0x7f000001));
    EXPECT_EQ(reply.iPort, htons(8080));
    // A domain-name or IPv6 bound address fails in reading, whatever its code.
    for (uint8_t type : {3, 4, 0}) {
        Bytes r = {5, 0, 0, type, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(AeWebSOCKSReadReply(2, 5, r.data(), 10, &reply), AeESocksBadAddress) << int(type);
    }
    EXPECT_EQ(AeWebSOCKSReadReply(2, 5, v5.data(), 9, &reply), AeEInternal) << "short reply";
    EXPECT_EQ(AeWebSOCKSReadReply(7, 5, v5.data(), 2, &reply), AeEInternal) << "unknown kind";
}

}  // namespace
