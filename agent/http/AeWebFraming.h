// The framing of a response body (RFC 9112 §6, §7.1): the length its "Content-Length" headers
// give, and a decoder of the chunked transfer coding that reads the receive buffer in place.
// Both refuse what a strict reader must: signs, blanks inside numbers, conflicting lengths,
// sizes past the body bound, and lines past the line bound.
#ifndef AGENT_HTTP_AEWEBFRAMING_H
#define AGENT_HTTP_AEWEBFRAMING_H

#include <cstdint>

#include "agent/util/AeBuffer.h"
#include "agent/util/AeList.h"

// Bounds on what a server may send: one line of the head or of the chunk framing, and a body
// (its declared length, chunk sizes and the bytes read, framing and trailers included). A reply
// of the device-management protocol is a few KiB; one past 1 MiB is refused as it is announced
// or as it passes the bound, never read whole first.
constexpr int32_t AeWebMaxLine = 8 * 1024;
constexpr int64_t AeWebMaxBody = int64_t{1024} * 1024;

enum AeWebLengthResult {
    AeWebLengthAbsent = 0,  // no "Content-Length" header
    AeWebLengthGiven = 1,   // every header gives the same length, written to *pLength
    AeWebLengthBad = 2,     // a value is not a list of digits, passes the bound, or differs
};
// Reads every "Content-Length" of the header list (RFC 9110 §8.6: repeated identical values,
// also as a comma-separated list, are one length).
AeWebLengthResult AeWebContentLength(AeList* pHeaders, int64_t* pLength);

// Reads a chunk-size line: hexadecimal digits, then nothing, or blanks and a ";" extension.
// 0 when it is not one or the size passes the body bound.
int AeWebChunkSize(const char* pLine, int32_t length, int64_t* pSize);

enum AeWebChunkState {
    AeWebChunkSizeLine = 0,  // a chunk-size line is due
    AeWebChunkData = 1,      // data bytes of the current chunk are due
    AeWebChunkDataEnd = 2,   // the line end after a chunk's data is due
    AeWebChunkTrailers = 3,  // trailer lines are due, until the empty line
    AeWebChunkDone = 4,      // the last chunk and the end of the trailers were read
};

struct AeWebChunkDecoder {
    int32_t iState;  // AeWebChunkState
    int64_t iLeft;   // data bytes still due in the current chunk
    int64_t iRead;   // data and trailer bytes read so far, held to AeWebMaxBody
};

enum AeWebChunkResult {
    AeWebChunkNeedMore = 0,  // nothing more can be taken until more bytes arrive
    AeWebChunkPiece = 1,     // a piece of chunk data, pointing into the buffer
    AeWebChunkEnd = 2,       // the body is complete
    AeWebChunkBad = 3,       // the framing is broken; *ppWhat says how
};

// A decoder at the first chunk-size line.
void AeWebChunkDecoderReset(AeWebChunkDecoder* pDecoder);
// Takes what the next step needs from the buffer. A piece (*ppData, *pLength) stays valid until
// the buffer is written again; a line is taken only once it is complete.
AeWebChunkResult AeWebChunkDecoderNext(AeWebChunkDecoder* pDecoder, AeBuffer* pBuffer,
                                       char** ppData, int32_t* pLength, const char** ppWhat);
const char* AeWebChunkStateName(int32_t state);

#endif  // AGENT_HTTP_AEWEBFRAMING_H
