// Response framing: "Content-Length" values and the chunked decoder, read strictly.
#include "agent/http/AeWebFraming.h"

#include <strings.h>

#include "agent/http/AeWebRequest.h"
#include "agent/os/AeLog.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Value of a hexadecimal digit in either case, or -1 so the caller stops at any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Logs only real transitions, so setting the current state again stays silent.
void SetState(AeWebChunkDecoder* d, int32_t state) {
    if (d->iState != state)
        AE_LOG(AeLogTrace, AeLogNetwork, "Chunked body [%s] -> [%s]",
               AeWebChunkStateName(d->iState), AeWebChunkStateName(state));
    d->iState = state;
}

// Records the reason and gives the result, so each refusal in the decoder is a single return.
AeWebChunkResult Bad(const char* what, const char** ppWhat) {
    *ppWhat = what;
    return AeWebChunkBad;
}

// Takes one line of the framing: NULL in *ppLine when none is complete yet; false when a line
// (complete or not) passes the line bound.
bool TakeLine(AeBuffer* b, char** ppLine, int32_t* pLength) {
    *pLength = AeBufferReadLn(b, ppLine);
    // Without a complete line, all unread bytes belong to one partial line; refusing them once
    // they pass AeWebMaxLine keeps the decoder from waiting on an endless line.
    if (!*ppLine)
        return AeBufferUnread(b) <= AeWebMaxLine;
    return *pLength <= AeWebMaxLine;
}

}  // namespace

// Every header is read, so a later conflicting one is still caught; e.g. "5" and "5, 5" give 5,
// while "5" and "6", "+5", "5 5" or an empty value give AeWebLengthBad.
AeWebLengthResult AeWebContentLength(AeList* pHeaders, int64_t* pLength) {
    AeWebLengthResult result = AeWebLengthAbsent;
    int64_t length = 0;
    for (AeListNode* n = pHeaders->pFirstNode; n; n = n->pNext) {
        const AeWebHeader* h = AeListData(n, AeWebHeader);
        if (strcasecmp(h->pName, "Content-Length") != 0)
            continue;
        const char* p = h->pValue;
        // One comma-separated element per pass; a trailing comma leaves an empty element, which
        // fails the digit test.
        for (;;) {
            while (IsBlank(*p))
                ++p;
            if (*p < '0' || *p > '9')
                return AeWebLengthBad;
            int64_t value = 0;
            while (*p >= '0' && *p <= '9') {
                value = value * 10 + (*p++ - '0');
                // Tested after each digit, so the value stays close to the bound and cannot
                // overflow.
                if (value > AeWebMaxBody)
                    return AeWebLengthBad;
            }
            while (IsBlank(*p))
                ++p;
            if (result == AeWebLengthGiven && value != length)
                return AeWebLengthBad;
            result = AeWebLengthGiven;
            length = value;
            if (*p == '\0')
                break;
            if (*p++ != ',')
                return AeWebLengthBad;
        }
    }
    if (result == AeWebLengthGiven)
        *pLength = length;
    return result;
}

// e.g. "1a" and "1a ;x=y" give 26, while " 1a", "1a x" and an empty line give 0 and leave *pSize
// untouched.
int AeWebChunkSize(const char* pLine, int32_t length, int64_t* pSize) {
    int32_t at = 0;
    int64_t size = 0;
    for (; at < length; ++at) {
        int digit = HexDigit(pLine[at]);
        if (digit < 0)
            break;
        size = size * 16 + digit;
        if (size > AeWebMaxBody)
            return 0;
    }
    if (at == 0)
        return 0;
    while (at < length && IsBlank(pLine[at]))
        ++at;
    if (at < length && pLine[at] != ';')
        return 0;
    *pSize = size;
    return 1;
}

const char* AeWebChunkStateName(int32_t state) {
    static const char* const kNames[] = {"size line", "data", "data end", "trailers", "done"};
    return state >= AeWebChunkSizeLine && state <= AeWebChunkDone ? kNames[state] : "?";
}

void AeWebChunkDecoderReset(AeWebChunkDecoder* pDecoder) {
    SetState(pDecoder, AeWebChunkSizeLine);
    pDecoder->iLeft = 0;
    pDecoder->iRead = 0;
}

// Line states consume their line and loop, so one call can pass a data-end line and the next size
// line before it returns.
AeWebChunkResult AeWebChunkDecoderNext(AeWebChunkDecoder* pDecoder, AeBuffer* pBuffer,
                                       char** ppData, int32_t* pLength, const char** ppWhat) {
    AeWebChunkDecoder* d = pDecoder;
    for (;;) {
        if (d->iState == AeWebChunkDone)
            return AeWebChunkEnd;
        if (d->iState == AeWebChunkData) {
            if (AeBufferUnread(pBuffer) == 0)
                return AeWebChunkNeedMore;
            // iLeft never exceeds AeWebMaxBody here, so the cap only keeps the narrowing defined;
            // only the bytes actually taken are subtracted.
            int32_t wanted = d->iLeft < INT32_MAX ? static_cast<int32_t>(d->iLeft) : INT32_MAX;
            int32_t take = AeBufferRead(pBuffer, ppData, wanted);
            *pLength = take;
            d->iLeft -= take;
            d->iRead += take;
            if (d->iLeft == 0)
                SetState(d, AeWebChunkDataEnd);
            return AeWebChunkPiece;
        }
        char* pLine = nullptr;
        int32_t length = 0;
        if (!TakeLine(pBuffer, &pLine, &length))
            return Bad("line too long", ppWhat);
        if (!pLine)
            return AeWebChunkNeedMore;
        switch (d->iState) {
            case AeWebChunkDataEnd:
                // Bytes before the line end mean the data ran past the declared size.
                if (length != 0)
                    return Bad("chunk longer than its size", ppWhat);
                SetState(d, AeWebChunkSizeLine);
                break;
            case AeWebChunkSizeLine: {
                int64_t size = 0;
                // The running total is checked together with the new size, so a chunk is refused
                // as it is announced, before its data arrives.
                if (!AeWebChunkSize(pLine, length, &size) || d->iRead + size > AeWebMaxBody)
                    return Bad("bad chunk size", ppWhat);
                d->iLeft = size;
                // Size zero marks the last chunk; trailer lines follow instead of data.
                SetState(d, size == 0 ? AeWebChunkTrailers : AeWebChunkData);
                break;
            }
            default:  // trailer lines until the empty one; their bytes count to the bound
                if (length == 0) {
                    SetState(d, AeWebChunkDone);
                    return AeWebChunkEnd;
                }
                d->iRead += length;
                if (d->iRead > AeWebMaxBody)
                    return Bad("trailers too long", ppWhat);
                break;
        }
    }
}
