/*
 * Checks the agent's NTLM code against known values: first the LM and NT hashes and their 24-byte
 * responses, then the three messages. Negotiate and authenticate messages come back as agent
 * allocations. Take copies each into a byte vector and frees it, and Get16, Get32 and Field read
 * the little-endian headers and security buffers. Challenge builds type-2 messages byte by byte,
 * so AeWebNTLMReadChallenge can be fed target names that lie inside or outside the message.
 * AeWebNTLMAuthenticate and AeWebNTLMHeaderValue then build from the state that call filled, so a
 * challenge is read before an authenticate message is asked for.
 */
#include "agent/http/AeWebNTLM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/os/AeOS.h"
#include "agent/util/AeString.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string Hex(const unsigned char* p, size_t n) {
    // The buffer has one byte more than the 2n hex digits, and resize drops it, so 8 bytes give a
    // 16-character string.
    std::string s(2 * n + 1, '\0');
    AeBinToHex(p, static_cast<int32_t>(n), s.data());
    s.resize(2 * n);
    return s;
}

Bytes Take(unsigned char* p, int32_t size) {
    // Copies exactly size bytes before freeing, so p must be an agent allocation and size must
    // come from the call that returned it.
    Bytes b(p, p + size);
    AeFree(p);
    return b;
}

uint32_t Get16(const Bytes& m, size_t at) {
    // Little-endian: bytes 0x34, 0x12 give 0x1234, and at() throws std::out_of_range instead of
    // reading past a short message.
    return m.at(at) | m.at(at + 1) << 8;
}
uint32_t Get32(const Bytes& m, size_t at) {
    return Get16(m, at) | Get16(m, at + 2) << 16;
}

// The bytes a security buffer at `at` points to; its allocated length must equal its length.
Bytes Field(const Bytes& m, size_t at) {
    // A security buffer is a 2-byte length, a 2-byte allocated length and a 4-byte offset, read
    // from at, at+2 and at+4.
    uint32_t length = Get16(m, at);
    EXPECT_EQ(Get16(m, at + 2), length) << "allocated length at " << at;
    uint32_t offset = Get32(m, at + 4);
    if (length == 0) {
        EXPECT_EQ(offset, 0u) << "an empty buffer has offset 0, at " << at;
        return {};
    }
    // The field must end within the message: offset 32 with length 8 in a 40-byte message ends
    // exactly at its end.
    EXPECT_LE(offset + length, m.size());
    return Bytes(m.begin() + offset, m.begin() + offset + length);
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// Each byte is followed by a zero byte, so "Ab" becomes 41 00 62 00, the form the unicode cases
// expect.
Bytes Wide(const std::string& s) {
    Bytes b;
    for (unsigned char c : s) {
        b.push_back(c);
        b.push_back(0);
    }
    return b;
}

const unsigned char kChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// MS-NLMP §4.2.2: password "Password", server challenge 0123456789abcdef.
TEST(AeWebNTLM, HashesAndResponsesOfThePublishedExample) {
    unsigned char hash[16];
    unsigned char response[24];
    // Both hash-and-response pairs use the same challenge, so AuthenticateMessageLayout can expect
    // these same two responses.
    AeWebNTLMLMHash("Password", hash);
    EXPECT_EQ(Hex(hash, 16), "e52cac67419a9a224a3b108f3fa6cb6d");
    AeWebNTLMResponse(hash, kChallenge, response);
    EXPECT_EQ(Hex(response, 24), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
    AeWebNTLMNTHash("Password", hash);
    EXPECT_EQ(Hex(hash, 16), "a4f49c406510bdcab6824ee7c30fd852");
    AeWebNTLMResponse(hash, kChallenge, response);
    EXPECT_EQ(Hex(response, 24), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
}

TEST(AeWebNTLM, LongAndEmptyPasswords) {
    unsigned char hash[16];
    AeWebNTLMLMHash("fifteen-letters", hash);  // more than 14 bytes: no LM hash
    // The whole 16-byte hash is zero, compared here as 32 '0' digits rather than a hash of the
    // first 14 bytes.
    EXPECT_EQ(Hex(hash, 16), std::string(32, '0'));
    AeWebNTLMLMHash("password", hash);  // upper-cased first
    EXPECT_EQ(Hex(hash, 16), "e52cac67419a9a224a3b108f3fa6cb6d");
    AeWebNTLMNTHash("", hash);  // MD4 of nothing
    EXPECT_EQ(Hex(hash, 16), "31d6cfe0d16ae931b73c59d7e0c089c0");
    // The NT hash goes on past the widening buffer: a 100-byte password still hashes whole.
    unsigned char other[16];
    // The two passwords differ only in their hundredth byte, so equal hashes would mean that byte
    // never reached MD4.
    AeWebNTLMNTHash((std::string(99, 'a') + "b").c_str(), hash);
    AeWebNTLMNTHash((std::string(99, 'a') + "c").c_str(), other);
    EXPECT_NE(Hex(hash, 16), Hex(other, 16));
}

TEST(AeWebNTLM, NegotiateMessageFlagsAndTexts) {
    struct {
        const char* name;
        const char* domain;
        const char* workstation;
        uint32_t flags;
    } cases[] = {
        {"no domain, no workstation", nullptr, "", 0x207},
        {"no domain, workstation", nullptr, "host", 0x2207},
        {"domain, no workstation", "corp", "", 0x1203},
        {"domain and workstation", "corp", "host", 0x3203},
    };
    // Domain and workstation go into the message upper-cased as single bytes, and the expected
    // flags differ for each of the four combinations. A null domain or an empty workstation gives
    // an empty buffer with offset 0.
    for (const auto& c : cases) {
        int32_t size = 0;
        unsigned char* p = AeWebNTLMNegotiate(c.domain, c.workstation, &size);
        ASSERT_NE(p, nullptr) << c.name;
        Bytes m = Take(p, size);
        EXPECT_EQ(std::memcmp(m.data(), "NTLMSSP\0", 8), 0) << c.name;
        EXPECT_EQ(Get32(m, 8), 1u) << c.name;
        EXPECT_EQ(Get32(m, 12), c.flags) << c.name;
        EXPECT_EQ(Field(m, 16), Text(c.domain ? "CORP" : "")) << c.name;
        EXPECT_EQ(Field(m, 24), Text(*c.workstation ? "HOST" : "")) << c.name;
        // The fixed part is 32 bytes, followed by 4 bytes for each of "CORP" and "HOST" that is
        // present.
        EXPECT_EQ(m.size(), 32 + (c.domain ? 4u : 0u) + (*c.workstation ? 4u : 0u)) << c.name;
    }
}

// A challenge message of `size` bytes with the given target name buffer.
Bytes Challenge(size_t size, uint16_t targetLength, uint32_t targetOffset, uint32_t flags) {
    // Under 8 bytes only part of the signature fits, and under 32 no header fields are written,
    // which is how the 31-byte case becomes too short to read.
    Bytes m(size, 0);
    std::memcpy(m.data(), "NTLMSSP\0", std::min<size_t>(size, 8));
    if (size >= 32) {
        m[8] = 2;
        m[12] = static_cast<unsigned char>(targetLength);
        m[13] = static_cast<unsigned char>(targetLength >> 8);
        for (int i = 0; i < 4; ++i) {
            m[16 + i] = static_cast<unsigned char>(targetOffset >> (8 * i));
            m[20 + i] = static_cast<unsigned char>(flags >> (8 * i));
        }
        std::memcpy(m.data() + 24, kChallenge, 8);
    }
    // Bytes from 32 on cycle through 'A' to 'Z', so a 6-byte target name at offset 32 reads
    // "ABCDEF".
    for (size_t i = 32; i < size; ++i)
        m[i] = static_cast<unsigned char>('A' + (i - 32) % 26);
    return m;
}

TEST(AeWebNTLM, ChallengeMessageIsReadWithinItsBounds) {
    struct {
        const char* name;
        Bytes message;
        int read;
        uint16_t targetLength;
    } cases[] = {
        {"target name inside", Challenge(40, 6, 32, 0x8201), 1, 6},
        {"target name ends at the message end", Challenge(40, 8, 32, 0x8201), 1, 8},
        {"target name one byte past the end", Challenge(40, 9, 32, 0x8201), 1, 0},
        {"offset beyond the message", Challenge(40, 4, 1000, 0x8201), 1, 0},
        {"offset plus length wraps in 32 bits", Challenge(40, 0x20, 0xfffffff0u, 0x8201), 1, 0},
        {"no target name", Challenge(32, 0, 0, 0x8201), 1, 0},
        {"31 bytes", Challenge(31, 0, 0, 0), 0, 0},
        {"wrong signature",
         [] {
             Bytes m = Challenge(32, 0, 0, 0);
             m[3] = 'X';
             return m;
         }(),
         0, 0},
    };
    for (const auto& c : cases) {
        AeWebNTLMState* pState = AeWebNTLMStateNew();
        ASSERT_NE(pState, nullptr);
        // A bad target name drops only the name: the challenge and flags are still read, with
        // length 0 and a null pointer. In the wrapping case 0xfffffff0 + 0x20 is 0x100000010,
        // which is 16 in 32 bits and below the 40-byte size, so only a check that does not wrap
        // refuses it.
        EXPECT_EQ(AeWebNTLMReadChallenge(pState, c.message.data(),
                                         static_cast<int32_t>(c.message.size())),
                  c.read)
            << c.name;
        if (c.read) {
            ASSERT_NE(pState->pChallenge, nullptr) << c.name;
            EXPECT_EQ(Hex(pState->pChallenge, 8), "0123456789abcdef") << c.name;
            EXPECT_EQ(pState->iFlags, 0x8201u) << c.name;
        } else {
            // A refused message leaves no challenge in the state.
            EXPECT_EQ(pState->pChallenge, nullptr) << c.name;
        }
        EXPECT_EQ(pState->iTargetNameLength, c.targetLength) << c.name;
        EXPECT_EQ(pState->pTargetName != nullptr, c.targetLength != 0) << c.name;
        if (c.targetLength) {
            EXPECT_EQ(Bytes(pState->pTargetName, pState->pTargetName + c.targetLength),
                      Bytes(c.message.begin() + 32, c.message.begin() + 32 + c.targetLength))
                << c.name;
        }
        AeWebNTLMStateDestroy(pState);
    }
}

TEST(AeWebNTLM, AuthenticateMessageLayout) {
    struct {
        const char* name;
        uint32_t flags;
        const char* domain;
        const char* workstation;
        Bytes domainField, userField, workstationField;
    } cases[] = {
        {"unicode with domain", 0x8201, "Domain", "COMPUTER", Wide("DOMAIN"), Wide("User"),
         Wide("COMPUTER")},
        {"single bytes with domain", 0x8202, "Domain", "COMPUTER", Text("DOMAIN"), Text("User"),
         Text("COMPUTER")},
        {"no domain: the target name as received", 0x8201, nullptr, "COMPUTER", Text("ABCDEF"),
         Wide("User"), Wide("COMPUTER")},
        {"no workstation", 0x8201, "Domain", "", Wide("DOMAIN"), Wide("User"), Bytes{}},
    };
    for (const auto& c : cases) {
        AeWebNTLMState* pState = AeWebNTLMStateNew();
        // 38 bytes with a 6-byte target name at 32, so the name is "ABCDEF". The no-domain case
        // expects that name in its domain field as received, single bytes even under 0x8201.
        Bytes challenge = Challenge(38, 6, 32, c.flags);
        ASSERT_EQ(AeWebNTLMReadChallenge(pState, challenge.data(), 38), 1);
        int32_t size = 0;
        unsigned char* p =
            AeWebNTLMAuthenticate(pState, c.domain, "User", c.workstation, "Password", &size);
        ASSERT_NE(p, nullptr) << c.name;
        Bytes m = Take(p, size);
        EXPECT_EQ(std::memcmp(m.data(), "NTLMSSP\0", 8), 0) << c.name;
        EXPECT_EQ(Get32(m, 8), 3u) << c.name;
        // Same password and challenge as HashesAndResponsesOfThePublishedExample, so the responses
        // match its values whatever the domain, user and workstation.
        EXPECT_EQ(Hex(Field(m, 12).data(), 24), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13")
            << c.name;
        EXPECT_EQ(Hex(Field(m, 20).data(), 24), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94")
            << c.name;
        // The domain is upper-cased as in the negotiate message, while the user keeps its case.
        // Flags 0x8201 give two bytes per character, 0x8202 one.
        EXPECT_EQ(Field(m, 28), c.domainField) << c.name;
        EXPECT_EQ(Field(m, 36), c.userField) << c.name;
        EXPECT_EQ(Field(m, 44), c.workstationField) << c.name;
        EXPECT_EQ(Field(m, 52), Bytes{}) << c.name;
        EXPECT_EQ(Get32(m, 60), c.flags) << c.name;
        // The data area starts at 64 in the order domain, user, workstation, LM, NT.
        size_t at = 64;
        // Empty buffers take no room and are skipped. With unicode and a domain: domain 12 bytes
        // at 64, user 8 at 76, workstation 16 at 84, LM 24 at 100 and NT 24 at 124, ending at 148,
        // the message size.
        for (size_t field : {28, 36, 44, 12, 20}) {
            if (Get16(m, field)) {
                EXPECT_EQ(Get32(m, field + 4), at) << c.name << " field " << field;
                at += Get16(m, field);
            }
        }
        EXPECT_EQ(at, m.size()) << c.name;
        AeWebNTLMStateDestroy(pState);
    }
}

TEST(AeWebNTLM, HeaderValueSplitsTheDomainFromTheUser) {
    AeWebNTLMState* pState = AeWebNTLMStateNew();
    // With no challenge in the state yet, the value carries a negotiate message. The text before
    // the backslash becomes its domain.
    char* pValue = AeWebNTLMHeaderValue(pState, "corp\\alice", "pw", "HOST");
    ASSERT_NE(pValue, nullptr);
    std::string value = pValue;
    AeFree(pValue);
    ASSERT_EQ(value.rfind("NTLM ", 0), 0u);
    // Base64 decodes to fewer bytes than its text, so a buffer as long as the whole header value
    // is enough.
    Bytes m(value.size(), 0);
    int32_t n = AeBase64Decode(value.c_str() + 5, static_cast<int32_t>(value.size() - 5), m.data());
    ASSERT_GT(n, 0);
    m.resize(static_cast<size_t>(n));
    EXPECT_EQ(Get32(m, 8), 1u);
    EXPECT_EQ(Get32(m, 12), 0x3203u);
    EXPECT_EQ(Field(m, 16), Text("CORP"));

    Bytes challenge = Challenge(38, 6, 32, 0x8201);
    ASSERT_EQ(AeWebNTLMReadChallenge(pState, challenge.data(), 38), 1);
    // The same call, once the state holds a challenge, gives the authenticate message.
    pValue = AeWebNTLMHeaderValue(pState, "corp\\alice", "pw", "HOST");
    ASSERT_NE(pValue, nullptr);
    value = pValue;
    AeFree(pValue);
    m.assign(value.size(), 0);
    n = AeBase64Decode(value.c_str() + 5, static_cast<int32_t>(value.size() - 5), m.data());
    ASSERT_GT(n, 0);
    m.resize(static_cast<size_t>(n));
    EXPECT_EQ(Get32(m, 8), 3u);
    EXPECT_EQ(Field(m, 28), Wide("CORP"));
    EXPECT_EQ(Field(m, 36), Wide("alice"));  // the user name keeps its case
    AeWebNTLMStateDestroy(pState);
}

TEST(AeWebNTLM, WorkstationIsTheHostNameBeforeItsFirstDot) {
    char host[64] = {0};
    ASSERT_EQ(AeGetHostName(host, sizeof(host)), AeEOK);
    std::string expected;
    // Keeps characters up to the first dot and upper-cases them, so a host named ab.cd gives AB.
    for (const char* p = host; *p && *p != '.'; ++p)
        expected += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    char name[64];
    AeWebNTLMWorkstation(name);
    EXPECT_EQ(std::string(name), expected);
}

}  // namespace
