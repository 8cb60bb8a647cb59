// NTLM version 1 authentication over HTTP: the handshake record of one transaction, the LM
// and NT hashes and responses, and the three messages (negotiate, challenge, authenticate;
// MS-NLMP §2.2.1). Messages are little-endian; a security buffer is length (16 bits), allocated
// length (16 bits, the same) and offset from the message start (32 bits); an empty buffer has
// length 0 and offset 0.
#ifndef AGENT_HTTP_AEWEBNTLM_H
#define AGENT_HTTP_AEWEBNTLM_H

#include <cstdint>

// The handshake of one transaction. Empty (no challenge): a negotiate message is due; with a
// challenge: an authenticate message is due.
struct AeWebNTLMState {
    unsigned char* pChallenge;   // 8 owned bytes, NULL until a challenge message was read
    uint32_t iFlags;             // negotiate flags of the challenge message
    unsigned char* pTargetName;  // owned bytes without terminator, or NULL
    uint16_t iTargetNameLength;
};

enum : uint32_t {
    AeNTLMFlagUnicode = 0x1,
    AeNTLMFlagOEM = 0x2,
    AeNTLMFlagRequestTarget = 0x4,
    AeNTLMFlagNTLM = 0x200,
    AeNTLMFlagDomainSupplied = 0x1000,
    AeNTLMFlagWorkstationSupplied = 0x2000,
};

AeWebNTLMState* AeWebNTLMStateNew(void);
void AeWebNTLMStateDestroy(AeWebNTLMState* pState);

// LM hash (MS-NLMP §3.3.1 LMOWFv1): DES of "KGS!@#$%" under the upper-cased password padded
// to 14 bytes; 16 zero bytes for a password of more than 14 bytes.
void AeWebNTLMLMHash(const char* password, unsigned char pHash[16]);
// NT hash (NTOWFv1): MD4 of the password, each byte widened to 16 bits little-endian.
void AeWebNTLMNTHash(const char* password, unsigned char pHash[16]);
// The 24-byte response to the 8-byte challenge: the hash padded with five zero bytes, cut into
// three 7-byte DES keys, each encrypting the challenge (DESL).
void AeWebNTLMResponse(const unsigned char pHash[16], const unsigned char pChallenge[8],
                       unsigned char pResponse[24]);

// The negotiate message (type 1) for the domain (NULL or empty: none) and the workstation
// (empty: none), both written upper-cased. New bytes (AeFree) and their size, or NULL.
unsigned char* AeWebNTLMNegotiate(const char* domain, const char* workstation, int32_t* pSize);

// Reads a challenge message (type 2) into the state: 1, or 0 (state unchanged) when the bytes
// are no challenge message or memory runs out. The target name is kept only when it lies wholly
// inside the message; offsets and lengths from the server are summed in 64 bits.
int AeWebNTLMReadChallenge(AeWebNTLMState* pState, const unsigned char* pMessage, int32_t size);

// The authenticate message (type 3) answering the state's challenge. Without a domain (NULL)
// the domain field carries the challenge's target name as received. Texts go out as UTF-16LE
// when the challenge set the Unicode flag, else as single bytes. New bytes (AeFree) and their
// size, or NULL when out of memory or when a field would not fit its 16-bit length.
unsigned char* AeWebNTLMAuthenticate(const AeWebNTLMState* pState, const char* domain,
                                     const char* user, const char* workstation,
                                     const char* password, int32_t* pSize);

// This machine's name up to its first '.', upper-cased; empty when it cannot be read.
void AeWebNTLMWorkstation(char pName[64]);

// The header value "NTLM <Base64 of the message that is due>": the negotiate message while
// the state has no challenge, else the authenticate message. The user text may carry a domain
// before a backslash (upper-cased; the rest is the user name, unchanged). A new text (AeFree),
// or NULL.
char* AeWebNTLMHeaderValue(const AeWebNTLMState* pState, const char* userText, const char* password,
                           const char* workstation);

#endif  // AGENT_HTTP_AEWEBNTLM_H
