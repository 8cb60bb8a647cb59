/*
 * Provides two growable buffers on the agent allocator. AeArray keeps its capacity in bytes and
 * reserves one element past the count, which writes and truncation set to zero so a byte array
 * stays NUL-terminated; writes overwrite at an index instead of shifting and zero-fill any gap
 * behind the end. AePtrArray keeps pointer slots that may be NULL, hands stored pointers to its
 * release function on clear, and finds by linear search with its compare function. Both grow
 * through the same power-of-two helper, copying the old contents into a fresh block.
 */
#include "agent/util/AeArray.h"

#include <cstring>

#include "agent/os/AeOS.h"

namespace {

// Smallest power of two not below `need`, at least `minimum`; 0 when it would not fit.
int64_t PowerOfTwoAtLeast(int64_t need, int64_t minimum) {
    // With need 24 and minimum 16 the loop doubles once, to 32.
    int64_t capacity = minimum;
    while (capacity < need) {
        capacity *= 2;
        if (capacity > INT32_MAX)
            return 0;
    }
    return capacity;
}

}  // namespace

AeArray* AeArrayNew(int32_t elementSize) {
    if (elementSize <= 0)
        return nullptr;
    AeArray* pArray = static_cast<AeArray*>(AeAlloc(sizeof(AeArray)));
    if (!pArray)
        return nullptr;
    pArray->pData = nullptr;
    pArray->iCount = 0;
    pArray->iCapacity = 0;
    pArray->iElementSize = elementSize;
    return pArray;
}

void AeArrayDestroy(AeArray* pArray) {
    if (!pArray)
        return;
    AeFree(pArray->pData);
    AeFree(pArray);
}

int AeArrayReserve(AeArray* pArray, int32_t n) {
    if (n < 0)
        return 0;
    // Bytes for the elements after growth plus the terminating element: element size 4, count 3
    // and n 2 need 24 bytes, which grow to 32.
    int64_t need = static_cast<int64_t>(pArray->iElementSize) * (int64_t{pArray->iCount} + n + 1);
    if (need <= pArray->iCapacity)
        return 1;
    int64_t capacity = PowerOfTwoAtLeast(need, 16);
    if (capacity == 0)
        return 0;
    char* pData = static_cast<char*>(AeAlloc(static_cast<size_t>(capacity)));
    if (!pData)
        return 0;
    if (pArray->pData) {
        // The terminating element is copied along with the counted ones.
        memcpy(pData, pArray->pData,
               static_cast<size_t>(pArray->iCount + 1) * static_cast<size_t>(pArray->iElementSize));
        AeFree(pArray->pData);
    }
    pArray->pData = pData;
    pArray->iCapacity = static_cast<int32_t>(capacity);
    return 1;
}

void AeArrayInsert(AeArray* pArray, int32_t index, const void* pSource, int32_t n) {
    if (index < 0 || n < 0 || (n > 0 && !pSource))
        return;
    int64_t end = int64_t{index} + n;
    // Writing at or past the end extends to at least index + 1 even when n is 0; inside the array
    // the count grows only if the write runs past it, so count 5, index 3 and n 4 gives 7.
    int64_t newCount = index >= pArray->iCount ? (end > index + 1 ? end : index + 1)
                                               : (end > pArray->iCount ? end : pArray->iCount);
    if (newCount >= INT32_MAX)
        return;
    // One reservation for the whole write, so a failure leaves the array as it was.
    if (!AeArrayReserve(pArray, static_cast<int32_t>(newCount - pArray->iCount)))
        return;
    size_t s = static_cast<size_t>(pArray->iElementSize);
    if (index >= pArray->iCount)  // the gap up to and including the index starts zero
        memset(pArray->pData + static_cast<size_t>(pArray->iCount) * s, 0,
               static_cast<size_t>(index - pArray->iCount + 1) * s);
    // Elements are overwritten, not shifted: what stood from the index on is replaced.
    if (n > 0)
        memcpy(pArray->pData + static_cast<size_t>(index) * s, pSource, static_cast<size_t>(n) * s);
    pArray->iCount = static_cast<int32_t>(newCount);
    memset(pArray->pData + static_cast<size_t>(pArray->iCount) * s, 0, s);
}

void AeArrayAppend(AeArray* pArray, const void* pSource, int32_t n) {
    AeArrayInsert(pArray, pArray->iCount, pSource, n);
}

void AeArrayTruncate(AeArray* pArray, int32_t count) {
    if (count < 0 || count >= pArray->iCount)
        return;
    pArray->iCount = count;
    memset(pArray->pData + static_cast<size_t>(count) * static_cast<size_t>(pArray->iElementSize),
           0, static_cast<size_t>(pArray->iElementSize));
}

void AeArrayEmpty(AeArray* pArray) {
    // Only the count is reset; the block and its capacity are kept for reuse.
    pArray->iCount = 0;
}

AePtrArray* AePtrArrayNew(AeCompareFunc compare, AeReleaseFunc release) {
    AePtrArray* pArray = static_cast<AePtrArray*>(AeAlloc(sizeof(AePtrArray)));
    if (!pArray)
        return nullptr;
    pArray->pCompareFunc = compare;
    pArray->pReleaseFunc = release;
    pArray->pSlots = nullptr;
    pArray->iCount = 0;
    pArray->iCapacity = 0;
    return pArray;
}

void AePtrArrayDestroy(AePtrArray* pArray) {
    if (!pArray)
        return;
    AePtrArrayClear(pArray);
    AeFree(pArray);
}

void AePtrArrayClear(AePtrArray* pArray) {
    // Only non-NULL slots reach the release function; without one the pointers are dropped
    // unreleased.
    if (pArray->pReleaseFunc) {
        for (int32_t i = 0; i < pArray->iCount; ++i) {
            if (pArray->pSlots[i])
                pArray->pReleaseFunc(pArray->pSlots[i]);
        }
    }
    AeFree(pArray->pSlots);
    pArray->pSlots = nullptr;
    pArray->iCount = 0;
    pArray->iCapacity = 0;
}

int AePtrArrayReserve(AePtrArray* pArray, int32_t n) {
    if (n < 0)
        return 0;
    int64_t need = int64_t{pArray->iCount} + n;
    if (need <= pArray->iCapacity)
        return 1;
    int64_t capacity = PowerOfTwoAtLeast(need, 16);
    // The second test keeps the slot block's size in bytes within INT32_MAX.
    if (capacity == 0 || capacity > INT32_MAX / static_cast<int64_t>(sizeof(void*)))
        return 0;
    void** pSlots = static_cast<void**>(AeAlloc(static_cast<size_t>(capacity) * sizeof(void*)));
    if (!pSlots)
        return 0;
    if (pArray->pSlots) {
        memcpy(pSlots, pArray->pSlots, static_cast<size_t>(pArray->iCount) * sizeof(void*));
        AeFree(pArray->pSlots);
    }
    pArray->pSlots = pSlots;
    pArray->iCapacity = static_cast<int32_t>(capacity);
    return 1;
}

void AePtrArraySet(AePtrArray* pArray, int32_t index, void* pData) {
    // INT32_MAX is refused because index + 1 would overflow.
    if (index < 0 || index == INT32_MAX)
        return;
    if (index >= pArray->iCount) {
        if (!AePtrArrayReserve(pArray, index + 1 - pArray->iCount))
            return;
        for (int32_t i = pArray->iCount; i < index; ++i)
            pArray->pSlots[i] = nullptr;
        pArray->iCount = index + 1;
    }
    // Overwriting a slot does not call the release function on the pointer it held.
    pArray->pSlots[index] = pData;
}

void* AePtrArrayFind(AePtrArray* pArray, void* pKey) {
    if (!pArray->pCompareFunc)
        return nullptr;
    for (int32_t i = 0; i < pArray->iCount; ++i) {
        // Every slot, empty ones as NULL, is passed to the compare function with the key; the
        // first match wins.
        if (pArray->pCompareFunc(pArray->pSlots[i], pKey) == 0)
            return pArray->pSlots[i];
    }
    return nullptr;
}
