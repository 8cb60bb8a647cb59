/*
 * Implements a growable byte buffer that keeps separate write and read positions over one block of
 * storage. AeBufferWrite appends bytes, grows the block through AeBufferExpand, and keeps a NUL
 * after the written bytes. Readers take bytes or LF-ended lines as pointers into the block, not
 * copies. Once the read position reaches the write end, both positions drop to zero, so the same
 * storage is refilled from its start. A buffer made over caller memory reads that memory in place
 * until the first growth copies it into storage the buffer owns.
 */
#include "agent/util/AeBuffer.h"

#include <cstring>

#include "agent/os/AeOS.h"

AeBuffer* AeBufferNew(char* pData, int32_t size, int32_t chunkSize) {
    AeBuffer* pBuffer = static_cast<AeBuffer*>(AeAlloc(sizeof(AeBuffer)));
    if (!pBuffer)
        return nullptr;
    // A chunk size of zero or less is treated as 1, so capacity then grows to exactly the amount
    // needed.
    pBuffer->iChunkSize = chunkSize > 0 ? chunkSize : 1;
    pBuffer->iReadPos = 0;
    if (pData && size > 0) {
        pBuffer->pData = pData;
        pBuffer->iCapacity = size;
        pBuffer->iWritePos = size;
        pBuffer->bExternal = 1;
    } else {
        pBuffer->pData = nullptr;
        pBuffer->iCapacity = 0;
        pBuffer->iWritePos = 0;
        pBuffer->bExternal = 0;
    }
    return pBuffer;
}

void AeBufferDestroy(AeBuffer* pBuffer) {
    if (!pBuffer)
        return;
    // Memory handed in to AeBufferNew is never freed here; it stays the caller's.
    if (!pBuffer->bExternal)
        AeFree(pBuffer->pData);
    AeFree(pBuffer);
}

int AeBufferExpand(AeBuffer* pBuffer, int32_t n) {
    if (n < 0)
        return 0;
    // The +1 reserves the NUL byte that AeBufferWrite stores, and 64-bit arithmetic keeps a write
    // end near INT32_MAX from overflowing.
    int64_t need = int64_t{pBuffer->iWritePos} + n + 1;
    if (need <= pBuffer->iCapacity)
        return 1;
    int64_t unit = pBuffer->iChunkSize;
    // Rounds up to a whole number of chunks: with a chunk of 256 and 300 bytes needed, capacity
    // becomes 512.
    int64_t capacity = (need + unit - 1) / unit * unit;
    if (capacity > INT32_MAX)
        return 0;
    char* pData = static_cast<char*>(AeAlloc(static_cast<size_t>(capacity)));
    if (!pData)
        return 0;
    if (pBuffer->pData && pBuffer->iWritePos > 0)
        memcpy(pData, pBuffer->pData, static_cast<size_t>(pBuffer->iWritePos));
    // After the copy, external memory goes back to the caller's keeping, and from then on the
    // buffer owns the new block and frees it on destroy.
    if (!pBuffer->bExternal)
        AeFree(pBuffer->pData);
    pBuffer->pData = pData;
    pBuffer->iCapacity = static_cast<int32_t>(capacity);
    pBuffer->bExternal = 0;
    return 1;
}

int32_t AeBufferWrite(AeBuffer* pBuffer, const char* pData, int32_t n) {
    if (n < 0 || !AeBufferExpand(pBuffer, n))
        return 0;
    if (n > 0)
        memcpy(pBuffer->pData + pBuffer->iWritePos, pData, static_cast<size_t>(n));
    pBuffer->iWritePos += n;
    pBuffer->pData[pBuffer->iWritePos] = '\0';
    return n;
}

int32_t AeBufferWriteLn(AeBuffer* pBuffer, const char* pData, int32_t n) {
    if (AeBufferWrite(pBuffer, pData, n) != n)
        return 0;
    if (AeBufferWrite(pBuffer, "\r\n", 2) != 2)
        return 0;
    return n + 2;
}

void AeBufferSetWritePos(AeBuffer* pBuffer, int32_t position, int relative) {
    int64_t p = relative ? int64_t{pBuffer->iWritePos} + position : position;
    if (p < 0)
        p = 0;
    if (p > pBuffer->iCapacity)
        p = pBuffer->iCapacity;
    pBuffer->iWritePos = static_cast<int32_t>(p);
    if (pBuffer->iReadPos > pBuffer->iWritePos)
        pBuffer->iReadPos = pBuffer->iWritePos;
}

void AeBufferGetWriteArea(AeBuffer* pBuffer, char** ppData, int32_t* pSize) {
    *ppData = pBuffer->pData ? pBuffer->pData + pBuffer->iWritePos : nullptr;
    *pSize = pBuffer->iCapacity - pBuffer->iWritePos;
}

void AeBufferGetReadArea(AeBuffer* pBuffer, char** ppData, int32_t* pSize) {
    *ppData = pBuffer->pData ? pBuffer->pData + pBuffer->iReadPos : nullptr;
    *pSize = pBuffer->iWritePos - pBuffer->iReadPos;
}

static void ResetWhenRead(AeBuffer* pBuffer) {
    if (pBuffer->iReadPos >= pBuffer->iWritePos)
        AeBufferReset(pBuffer);
}

int32_t AeBufferRead(AeBuffer* pBuffer, char** ppData, int32_t n) {
    int32_t unread = pBuffer->iWritePos - pBuffer->iReadPos;
    int32_t take = (n < 0 || n > unread) ? unread : n;
    *ppData = pBuffer->pData ? pBuffer->pData + pBuffer->iReadPos : nullptr;
    // The returned pointer stays usable after the reset below, because the block is not freed, but
    // the next write overwrites those bytes, so callers must consume them first.
    pBuffer->iReadPos += take;
    ResetWhenRead(pBuffer);
    return take;
}

void AeBufferSetReadPos(AeBuffer* pBuffer, int32_t position, int relative) {
    int64_t p = relative ? int64_t{pBuffer->iReadPos} + position : position;
    if (p < 0)
        p = 0;
    if (p > pBuffer->iWritePos)
        p = pBuffer->iWritePos;
    pBuffer->iReadPos = static_cast<int32_t>(p);
    ResetWhenRead(pBuffer);
}

int32_t AeBufferReadLn(AeBuffer* pBuffer, char** ppLine) {
    *ppLine = nullptr;
    int32_t unread = pBuffer->iWritePos - pBuffer->iReadPos;
    if (unread <= 0 || !pBuffer->pData)
        return 0;
    char* pStart = pBuffer->pData + pBuffer->iReadPos;
    char* pEnd = static_cast<char*>(memchr(pStart, '\n', static_cast<size_t>(unread)));
    if (!pEnd)
        return 0;
    int32_t length = static_cast<int32_t>(pEnd - pStart);
    // The read position moves past the LF even though the returned length leaves out the LF and
    // any CR: for "ab\r\n" the length is 2 and the position moves by 4.
    pBuffer->iReadPos += length + 1;
    if (length > 0 && pStart[length - 1] == '\r')
        length -= 1;
    *ppLine = pStart;
    ResetWhenRead(pBuffer);
    return length;
}

void AeBufferReset(AeBuffer* pBuffer) {
    pBuffer->iWritePos = 0;
    pBuffer->iReadPos = 0;
}
