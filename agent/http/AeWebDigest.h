// Digest access authentication with MD5 in its original form (RFC 2069: no qop, no client
// nonce, no nonce count): the server's challenge record, the reading of its directives, and
// the credentials that answer it.
#ifndef AGENT_HTTP_AEWEBDIGEST_H
#define AGENT_HTTP_AEWEBDIGEST_H

#include <cstdint>

struct AeWebRequest;

// What the agent keeps of a Digest challenge: owned texts; opaque is NULL when the challenge
// had none. Owned by its credential cache entry.
struct AeWebDigestChallenge {
    char* pRealm;
    char* pNonce;
    char* pOpaque;
};

AeWebDigestChallenge* AeWebDigestChallengeNew(void);
void AeWebDigestChallengeDestroy(AeWebDigestChallenge* pChallenge);

// Reads the directives of a challenge (the text after the word "Digest") into the record:
// realm, nonce and opaque (names in any case, values quoted or bare, a later one replacing an
// earlier one); other directives are skipped, and a directive without name or value ends the
// reading. Inside double quotes a backslash takes the next character as it is (RFC 7616 §3.3).
// 1 when realm and nonce were found and every value kept can be written back between double
// quotes as it stands; 0 otherwise, in particular for a value holding CR, LF, a double quote or
// a backslash, which would let the server's text split or rewrite the answering header.
int AeWebDigestParse(AeWebDigestChallenge* pChallenge, const char* text);

// The digest-uri of a request (RFC 2069 §2.1.2), at most 255 characters: the request's path,
// or for the method CONNECT (any case) its host, a colon and its port.
void AeWebDigestURI(const AeWebRequest* pRequest, const char* method, char pURI[256]);

// response = MD5(hex(MD5(user ":" realm ":" password)) ":" nonce ":" hex(MD5(method ":" uri)))
// as 32 lower-case hexadecimal digits and a NUL (RFC 2069 §2.1.2).
void AeWebDigestResponse(const char* user, const char* realm, const char* password,
                         const char* method, const char* uri, const char* nonce, char pHex[33]);

// The whole header value: "Digest username=\"…\", realm=\"…\", nonce=\"…\", uri=\"…\",
// response=\"…\"" and ", opaque=\"…\"" when the challenge had one. A new text (AeFree), or NULL
// when out of memory.
char* AeWebDigestHeaderValue(const AeWebDigestChallenge* pChallenge, const char* user,
                             const char* password, const char* method, const char* uri);

#endif  // AGENT_HTTP_AEWEBDIGEST_H
