// Growable arrays: AeArray of fixed-size elements (a byte-string builder with element size 1,
// kept NUL-terminated after every write) and AePtrArray of pointers with empty (NULL) slots.
#ifndef AGENT_UTIL_AEARRAY_H
#define AGENT_UTIL_AEARRAY_H

#include <cstdint>

#include "agent/util/AeList.h"

struct AeArray {
    char* pData;
    int32_t iCount;     // elements in use
    int32_t iCapacity;  // bytes
    int32_t iElementSize;
};

AeArray* AeArrayNew(int32_t elementSize);
void AeArrayDestroy(AeArray* pArray);
// Writes n elements at the index, overwriting what is there; a gap behind the old end is
// zero-filled and the element after the last one is zero. Nothing is written when out of memory.
void AeArrayInsert(AeArray* pArray, int32_t index, const void* pSource, int32_t n);
void AeArrayAppend(AeArray* pArray, const void* pSource, int32_t n);
// Room for n more elements and the terminating one: 1, or 0 when out of memory.
int AeArrayReserve(AeArray* pArray, int32_t n);
// How many more elements fit before the array must grow.
inline int32_t AeArrayRoom(const AeArray* pArray) {
    return pArray->pData ? pArray->iCapacity / pArray->iElementSize - pArray->iCount - 1 : 0;
}
// Appends n bytes to a byte array (element size 1) for the caller to write, with the NUL after
// them: where they start, or NULL when out of memory (the array as it was). In room already
// reserved it only counts them.
inline char* AeArrayExtend(AeArray* pArray, int32_t n) {
    if (pArray->iElementSize != 1 || n < 0 ||
        (!(pArray->pData && int64_t{pArray->iCount} + n < pArray->iCapacity) &&
         !AeArrayReserve(pArray, n)))
        return nullptr;
    char* pStart = pArray->pData + pArray->iCount;
    pArray->iCount += n;
    pArray->pData[pArray->iCount] = '\0';
    return pStart;
}
// Drops the elements from the index on (nothing when the index is not below the count); the
// element after the last one is zero.
void AeArrayTruncate(AeArray* pArray, int32_t count);
void AeArrayEmpty(AeArray* pArray);
inline int32_t AeArrayCount(const AeArray* pArray) {
    return pArray->iCount;
}
inline char* AeArrayGet(const AeArray* pArray) {
    return pArray->pData;
}

struct AePtrArray {
    AeCompareFunc pCompareFunc;
    AeReleaseFunc pReleaseFunc;
    void** pSlots;
    int32_t iCount;
    int32_t iCapacity;  // slots
};

AePtrArray* AePtrArrayNew(AeCompareFunc compare, AeReleaseFunc release);
void AePtrArrayDestroy(AePtrArray* pArray);
void AePtrArrayClear(AePtrArray* pArray);
// Stores the pointer at the index, growing the array with NULL slots first; nothing is stored
// when out of memory.
void AePtrArraySet(AePtrArray* pArray, int32_t index, void* pData);
int AePtrArrayReserve(AePtrArray* pArray, int32_t n);
void* AePtrArrayFind(AePtrArray* pArray, void* pKey);
inline int32_t AePtrArrayCount(const AePtrArray* pArray) {
    return pArray->iCount;
}
inline void* AePtrArrayGet(const AePtrArray* pArray, int32_t index) {
    return index >= 0 && index < pArray->iCount ? pArray->pSlots[index] : nullptr;
}

#endif  // AGENT_UTIL_AEARRAY_H
