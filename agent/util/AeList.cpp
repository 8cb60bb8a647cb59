/*
 * Implements a doubly linked list in which each node holds an untyped element and links in both
 * directions. The list tracks both ends and a count, so appending and prepending take constant
 * time. Lookups go through the compare callback. The release callback is called only from
 * AeListClear, and so from AeListDestroy; removal frees the node alone and leaves the element to
 * the caller.
 */
#include "agent/util/AeList.h"

#include "agent/os/AeOS.h"

AeList* AeListNew(AeCompareFunc compare, AeReleaseFunc release) {
    AeList* pList = static_cast<AeList*>(AeAlloc(sizeof(AeList)));
    if (!pList)
        return nullptr;
    pList->pCompareFunc = compare;
    pList->pReleaseFunc = release;
    pList->pFirstNode = nullptr;
    pList->pLastNode = nullptr;
    pList->iCount = 0;
    return pList;
}

void AeListDestroy(AeList* pList) {
    if (!pList)
        return;
    AeListClear(pList);
    AeFree(pList);
}

void AeListClear(AeList* pList) {
    AeListNode* pNode = pList->pFirstNode;
    while (pNode) {
        AeListNode* pNext = pNode->pNext;
        if (pList->pReleaseFunc)
            pList->pReleaseFunc(pNode->pData);
        AeFree(pNode);
        pNode = pNext;
    }
    pList->pFirstNode = nullptr;
    pList->pLastNode = nullptr;
    pList->iCount = 0;
}

static AeListNode* NewNode(void* pData) {
    AeListNode* pNode = static_cast<AeListNode*>(AeAlloc(sizeof(AeListNode)));
    if (!pNode)
        return nullptr;
    pNode->pData = pData;
    pNode->pNext = nullptr;
    pNode->pPrev = nullptr;
    return pNode;
}

AeListNode* AeListAdd(AeList* pList, void* pData) {
    AeListNode* pNode = NewNode(pData);
    if (!pNode)
        return nullptr;
    pNode->pPrev = pList->pLastNode;
    if (pList->pLastNode)
        pList->pLastNode->pNext = pNode;
    else
        pList->pFirstNode = pNode;
    pList->pLastNode = pNode;
    pList->iCount += 1;
    // Returns the first node rather than the new one; the appended node is reached through
    // pLastNode.
    return pList->pFirstNode;
}

AeListNode* AeListAddFirst(AeList* pList, void* pData) {
    AeListNode* pNode = NewNode(pData);
    if (!pNode)
        return nullptr;
    pNode->pNext = pList->pFirstNode;
    if (pList->pFirstNode)
        pList->pFirstNode->pPrev = pNode;
    else
        pList->pLastNode = pNode;
    pList->pFirstNode = pNode;
    pList->iCount += 1;
    return pNode;
}

// pNode must already be in this list; when it is the last node, the new node becomes pLastNode.
AeListNode* AeListInsertAfter(AeList* pList, AeListNode* pNode, void* pData) {
    AeListNode* pNew = NewNode(pData);
    if (!pNew)
        return nullptr;
    pNew->pPrev = pNode;
    pNew->pNext = pNode->pNext;
    if (pNode->pNext)
        pNode->pNext->pPrev = pNew;
    else
        pList->pLastNode = pNew;
    pNode->pNext = pNew;
    pList->iCount += 1;
    return pList->pFirstNode;
}

AeListNode* AeListFind(AeList* pList, void* pKey) {
    // With no compare callback nothing can match, so the search reports no node.
    if (!pList->pCompareFunc)
        return nullptr;
    for (AeListNode* pNode = pList->pFirstNode; pNode; pNode = pNode->pNext) {
        if (pList->pCompareFunc(pNode->pData, pKey) == 0)
            return pNode;
    }
    return nullptr;
}

AeListNode* AeListRemove(AeList* pList, void* pKey) {
    AeListNode* pNode = AeListFind(pList, pKey);
    // A key that matches nothing leaves the list unchanged and still returns the first node, so
    // the return value does not tell whether anything was removed.
    if (!pNode)
        return pList->pFirstNode;
    return AeListRemoveNode(pList, pNode);
}

AeListNode* AeListRemoveNode(AeList* pList, AeListNode* pNode) {
    // pNode must belong to this list, because its links are trusted as they stand to repair the
    // neighbours and both ends.
    if (!pList->pFirstNode || !pNode)
        return pList->pFirstNode;
    if (pNode->pPrev)
        pNode->pPrev->pNext = pNode->pNext;
    else
        pList->pFirstNode = pNode->pNext;
    if (pNode->pNext)
        pNode->pNext->pPrev = pNode->pPrev;
    else
        pList->pLastNode = pNode->pPrev;
    AeFree(pNode);
    pList->iCount -= 1;
    return pList->pFirstNode;
}

// Matches by identity, so it serves as the compare callback when the key is the element pointer
// itself.
int AePointerCompare(void* pElement, void* pKey) {
    return pElement == pKey ? 0 : 1;
}
