// SOCKS message framing and reply codes.
#include "agent/net/AeWebSOCKSMessage.h"

#include <cstring>

namespace {

// A NULL text counts as empty, so absent credentials and user ids add 0 bytes.
size_t Length(const char* text) {
    return text ? strlen(text) : 0;
}

// memcpy keeps the bytes in their memory order, so a value already in network order lands
// big-endian with no conversion.
void Put16(unsigned char* p, uint16_t networkOrder) {
    memcpy(p, &networkOrder, 2);  // already in network byte order
}

void Put32(unsigned char* p, uint32_t networkOrder) {
    memcpy(p, &networkOrder, 4);
}

}  // namespace

AeError AeWebSOCKSCheckCredentials(const char* user, const char* password) {
    // The limit is inclusive: 255 bytes pass and 256 fail, while NULL counts as 0 and passes.
    return Length(user) > AeWebSOCKSMaxCredential || Length(password) > AeWebSOCKSMaxCredential
               ? AeESocksAuthFailed
               : AeEOK;
}

int32_t AeWebSOCKSRequestSize(int32_t kind, uint8_t version, const char* user,
                              const char* password) {
    switch (kind) {
        case AeWebSOCKSMethodSelection:
            return user ? 4 : 3;
        case AeWebSOCKSConnectRequest:
            // Version 4 has 8 fixed bytes (version, command, port, address) plus the user id and
            // its terminating zero, so an empty user id gives 9.
            return version == 5 ? 10 : static_cast<int32_t>(Length(user) + 9);
        case AeWebSOCKSAuthentication:
            return static_cast<int32_t>(Length(user) + Length(password) + 3);
        default:
            return 0;
    }
}

int32_t AeWebSOCKSReplySize(int32_t kind, uint8_t version) {
    // A version-5 connect reply is read as 10 bytes, its size with an IPv4 bound address.
    if (kind == AeWebSOCKSConnectRequest)
        return version == 5 ? 10 : 8;
    // Any unlisted kind gives 0, which ReadReply and ReplaceBuffer both refuse.
    return kind == AeWebSOCKSMethodSelection || kind == AeWebSOCKSAuthentication ? 2 : 0;
}

void AeWebSOCKSWriteMethodSelection(int bWithUser, unsigned char* pOut) {
    pOut[0] = 5;
    pOut[1] = bWithUser ? 2 : 1;
    pOut[2] = 0x00;  // no authentication
    if (bWithUser)
        pOut[3] = 0x02;  // user name and password
}

AeError AeWebSOCKSWriteAuthentication(const char* user, const char* password, unsigned char* pOut) {
    // The check comes before any write, so a refused credential leaves pOut untouched. pOut must
    // hold ULEN + PLEN + 3 bytes.
    if (!user || !password || AeWebSOCKSCheckCredentials(user, password) != AeEOK)
        return AeESocksAuthFailed;
    size_t userLength = strlen(user);
    size_t passwordLength = strlen(password);
    pOut[0] = 1;  // sub-negotiation version, RFC 1929 §2
    pOut[1] = static_cast<unsigned char>(userLength);
    memcpy(pOut + 2, user, userLength);
    // With user "ab", PLEN lands at offset 4 and the password starts at offset 5.
    pOut[2 + userLength] = static_cast<unsigned char>(passwordLength);
    memcpy(pOut + 3 + userLength, password, passwordLength);
    return AeEOK;
}

void AeWebSOCKSWriteConnect(uint8_t version, uint32_t address, uint16_t port, const char* userId,
                            unsigned char* pOut) {
    if (version == 5) {
        pOut[0] = 5;
        pOut[1] = 1;  // CONNECT
        pOut[2] = 0;  // reserved
        pOut[3] = 1;  // IPv4 address
        Put32(pOut + 4, address);
        Put16(pOut + 8, port);
        return;
    }
    size_t userIdLength = Length(userId);
    pOut[0] = 4;
    pOut[1] = 1;  // CONNECT
    // Version 4 puts the port before the address, the reverse of the version-5 layout.
    Put16(pOut + 2, port);
    Put32(pOut + 4, address);
    // For an empty user id only the terminating zero follows, at offset 8.
    if (userIdLength)
        memcpy(pOut + 8, userId, userIdLength);
    pOut[8 + userIdLength] = 0;
}

AeError AeWebSOCKSReadReply(int32_t kind, uint8_t version, const unsigned char* pReply,
                            int32_t size, AeWebSOCKSReply* pOut) {
    int32_t expected = AeWebSOCKSReplySize(kind, version);
    if (expected == 0 || size != expected)
        return AeEInternal;
    // Zeroing leaves address type, address and port at 0 for replies that carry none.
    memset(pOut, 0, sizeof(*pOut));
    pOut->iVersion = pReply[0];
    pOut->iCode = pReply[1];
    if (kind != AeWebSOCKSConnectRequest)
        return AeEOK;
    if (version == 5) {
        // Byte 2 is the reserved byte and goes unchecked.
        pOut->iAddressType = pReply[3];
        // Only an IPv4 address fits the fixed 10-byte reply, so any other type is refused.
        if (pOut->iAddressType != 1)
            return AeESocksBadAddress;
        memcpy(&pOut->iAddress, pReply + 4, 4);
        memcpy(&pOut->iPort, pReply + 8, 2);
    } else {
        memcpy(&pOut->iPort, pReply + 2, 2);
        memcpy(&pOut->iAddress, pReply + 4, 4);
    }
    return AeEOK;
}

AeError AeWebSOCKSCheckReply(int32_t kind, uint8_t version, const AeWebSOCKSReply* pReply,
                             int* pFallBack) {
    *pFallBack = 0;
    switch (kind) {
        case AeWebSOCKSMethodSelection:
            if (pReply->iVersion == 0) {
                // A version-4 server refuses the unknown greeting with a version-4 code.
                if (pReply->iCode >= 91 && pReply->iCode <= 93) {
                    *pFallBack = 1;
                    return AeEOK;
                }
                // Version 0 with any other code is neither a version-5 answer nor a known
                // version-4 refusal.
                return AeESocksWrongVersion;
            }
            if (pReply->iVersion != 5)
                return AeESocksWrongVersion;
            // Any other method, including 0xFF (no acceptable method), is a general failure.
            return pReply->iCode == 0x00 || pReply->iCode == 0x02 ? AeEOK : AeESocksGeneral;
        case AeWebSOCKSAuthentication:
            if (pReply->iVersion != 1)
                return AeESocksWrongVersion;
            return pReply->iCode == 0 ? AeEOK : AeESocksAuthFailed;
        case AeWebSOCKSConnectRequest:
            if (version == 5) {
                if (pReply->iVersion != 5)
                    return AeESocksWrongVersion;
                // RFC 1928 §6: 1 general failure, 2 to 8 map one to one onto 26 to 32.
                if (pReply->iCode == 0)
                    return AeEOK;
                // E.g. code 5 gives AeESocksPerm + 3; code 1 and codes above 8 fall through to
                // AeESocksGeneral.
                if (pReply->iCode >= 2 && pReply->iCode <= 8)
                    return AeESocksPerm + (pReply->iCode - 2);
                return AeESocksGeneral;
            }
            // A version-4 reply starts with version 0, not 4.
            if (pReply->iVersion != 0)
                return AeESocksWrongVersion;
            if (pReply->iCode == 90)
                return AeEOK;
            // Code 90 grants the request. Codes 92 and 93 are the identd refusals of SOCKS 4 and
            // are reported as an authentication failure; 91 and any other code are a general
            // failure.
            return pReply->iCode == 92 || pReply->iCode == 93 ? AeESocksAuthFailed
                                                              : AeESocksGeneral;
        default:
            // An unknown step kind cannot be judged.
            return AeEInternal;
    }
}
