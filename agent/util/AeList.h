// A doubly linked list of untyped elements, with optional compare and destroy callbacks.
#ifndef AGENT_UTIL_AELIST_H
#define AGENT_UTIL_AELIST_H

#include <cstdint>

typedef int (*AeCompareFunc)(void* pElement, void* pKey);  // 0 when the element matches
typedef void (*AeReleaseFunc)(void* pElement);

struct AeListNode {
    void* pData;
    AeListNode* pNext;
    AeListNode* pPrev;
};

struct AeList {
    AeCompareFunc pCompareFunc;
    AeReleaseFunc pReleaseFunc;
    AeListNode* pFirstNode;
    AeListNode* pLastNode;
    int32_t iCount;
};

AeList* AeListNew(AeCompareFunc compare, AeReleaseFunc release);
void AeListDestroy(AeList* pList);
// Destroys every element (when a destroy callback is set) and frees every node.
void AeListClear(AeList* pList);
// Appends; returns the list's first node, NULL when out of memory (list unchanged).
AeListNode* AeListAdd(AeList* pList, void* pData);
// Prepends; returns the new node, NULL when out of memory.
AeListNode* AeListAddFirst(AeList* pList, void* pData);
// Inserts after the node; returns the first node, NULL when out of memory.
AeListNode* AeListInsertAfter(AeList* pList, AeListNode* pNode, void* pData);
AeListNode* AeListFind(AeList* pList, void* pKey);
// Unlinks the first matching node (the element is not destroyed); returns the first node.
AeListNode* AeListRemove(AeList* pList, void* pKey);
// Unlinks and frees the node (the element is not destroyed); returns the new first node.
AeListNode* AeListRemoveNode(AeList* pList, AeListNode* pNode);
int AePointerCompare(void* pElement, void* pKey);

#define AeListData(node, type) (reinterpret_cast<type*>((node)->pData))

#endif  // AGENT_UTIL_AELIST_H
