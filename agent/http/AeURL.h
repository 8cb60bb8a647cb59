// URLs of the agent: "http" and "https" addresses with optional user information and port,
// parsed into their parts and composed back into the normal form the agent keeps.
#ifndef AGENT_HTTP_AEURL_H
#define AGENT_HTTP_AEURL_H

#include <cstdint>

#include "agent/util/AeBuffer.h"

struct AeURL {
    int32_t bSecure;
    char* pHost;
    uint16_t iPort;
    char* pPath;  // from the first "/" after the authority, query included
    char* pUser;
    char* pPassword;
    AeBuffer* pText;  // the last composed text
};

AeURL* AeURLNew(void);
void AeURLDestroy(AeURL* pURL);
// Parses the text: 1 valid, 0 invalid (fields as far as parsed). A text without scheme is
// read as "http". Invalid: an empty host, a port without digits or above 65535, and any
// blank or control character (such a text could split the request head it is written into).
int AeURLSet(AeURL* pURL, const char* text);
// Composes "http[s]://[user[:password]@]host[:port]path", the port only when it is not the
// scheme's default. Valid until the next AeURLGet or AeURLDestroy.
const char* AeURLGet(AeURL* pURL);
// The same text without the user information: the only form the agent logs.
const char* AeURLGetForLog(AeURL* pURL);
void AeURLSetHost(AeURL* pURL, const char* host);
void AeURLSetPath(AeURL* pURL, const char* path);

// The log form of a URL text: a copy without "user[:password]@" in the authority, written
// into the buffer (cut to its size).
void AeURLTextForLog(const char* text, char* pOutput, int32_t size);

#endif  // AGENT_HTTP_AEURL_H
