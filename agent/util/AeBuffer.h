// An input/output byte buffer: content is bytes 0 to the write end; bytes from the read
// position to the write end are unread. It hands out pointers into its storage rather than
// copying, and resets itself when fully read so that a long exchange reuses one block.
#ifndef AGENT_UTIL_AEBUFFER_H
#define AGENT_UTIL_AEBUFFER_H

#include <cstdint>

struct AeBuffer {
    char* pData;
    int32_t iCapacity;
    int32_t iWritePos;
    int32_t iReadPos;
    int32_t bExternal;   // pData is the caller's memory
    int32_t iChunkSize;  // capacity grows to a multiple of it
};

// With data and a nonzero size the buffer reads the caller's memory (all of it unread);
// otherwise it starts empty without storage.
AeBuffer* AeBufferNew(char* pData, int32_t size, int32_t chunkSize);
void AeBufferDestroy(AeBuffer* pBuffer);
// Room for n more bytes behind the write end plus a NUL: 1, or 0 when out of memory.
int AeBufferExpand(AeBuffer* pBuffer, int32_t n);
// Appends and keeps a NUL behind the write end; n, or 0 when room cannot be made.
int32_t AeBufferWrite(AeBuffer* pBuffer, const char* pData, int32_t n);
int32_t AeBufferWriteLn(AeBuffer* pBuffer, const char* pData, int32_t n);
void AeBufferSetWritePos(AeBuffer* pBuffer, int32_t position, int relative);
void AeBufferGetWriteArea(AeBuffer* pBuffer, char** ppData, int32_t* pSize);
void AeBufferGetReadArea(AeBuffer* pBuffer, char** ppData, int32_t* pSize);
// Takes min(n, unread) bytes (all for -1); returns the count taken.
int32_t AeBufferRead(AeBuffer* pBuffer, char** ppData, int32_t n);
void AeBufferSetReadPos(AeBuffer* pBuffer, int32_t position, int relative);
// Takes one line ended by LF (a CR before it is dropped); returns its length, with *ppLine
// NULL when no complete line is buffered. The line is not NUL-terminated.
int32_t AeBufferReadLn(AeBuffer* pBuffer, char** ppLine);
void AeBufferReset(AeBuffer* pBuffer);
inline int32_t AeBufferUnread(const AeBuffer* pBuffer) {
    return pBuffer->iWritePos - pBuffer->iReadPos;
}

#endif  // AGENT_UTIL_AEBUFFER_H
