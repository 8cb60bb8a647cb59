// The agent's small XML tree (elements, text nodes, attributes) with a serializer whose size
// is known exactly in advance, so a message can be kept under its byte limit while it grows.
#ifndef AGENT_XML_AEXML_H
#define AGENT_XML_AEXML_H

#include <cstdint>

#include "agent/util/AeArray.h"

struct AeXMLNode;
struct AeXMLElement;

// Operations of every node, in this order.
struct AeXMLNodeVTable {
    void (*pDestroy)(AeXMLNode* pNode);  // frees the node and all below it
    int (*pWrite)(AeXMLNode* pNode,
                  AeArray* pOutput);        // appends the serialized form; 0 on no memory
    int32_t (*pGetSize)(AeXMLNode* pNode);  // exact length of that form
};

enum { AeXMLNodeText = 0, AeXMLNodeElement = 1 };

struct AeXMLNode {
    const AeXMLNodeVTable* pVTable;
    int32_t iType;
    AeXMLElement* pParent;
    AeXMLNode* pNext;
};

struct AeXMLAttribute {
    char* pName;
    char* pValue;  // at most 250 bytes
    AeXMLAttribute* pNext;
};

struct AeXMLElement {
    AeXMLNode node;
    char* pName;
    AeXMLAttribute* pFirstAttribute;
    AeXMLAttribute* pLastAttribute;
    AeXMLNode* pFirstChild;
    AeXMLNode* pLastChild;
    int32_t bEmpty;  // written as an empty element; its children are ignored
};

struct AeXMLText {
    AeXMLNode node;
    char* pText;  // written unchanged, NUL-terminated
    int32_t iLength;
    int32_t iCapacity;  // Added: bytes pText has room for, NUL included; 0 when only iLength + 1
};

struct AeXMLDocument {
    AeXMLElement* pRoot;
};

enum { AeXMLMaxAttributeValue = 250 };

inline void AeXMLNodeDestroy(AeXMLNode* pNode) {
    pNode->pVTable->pDestroy(pNode);
}
inline int AeXMLNodeWrite(AeXMLNode* pNode, AeArray* pOutput) {
    return pNode->pVTable->pWrite(pNode, pOutput);
}
inline int32_t AeXMLNodeGetSize(AeXMLNode* pNode) {
    return pNode->pVTable->pGetSize(pNode);
}

AeXMLElement* AeXMLElementNew(void);
AeXMLText* AeXMLTextNew(void);
void AeXMLElementSetName(AeXMLElement* pElement, const char* name);
// Appends an attribute whose value is escaped for an outgoing document and cut, at a character
// boundary, so that its escaped form is at most 250 bytes. NULL when name or value is NULL.
AeXMLAttribute* AeXMLElementAddAttribute(AeXMLElement* pElement, const char* name,
                                         const char* value);
// Appends an attribute whose value is stored as given (a reply's value, already free of
// entities), cut at a character boundary to at most 250 bytes.
AeXMLAttribute* AeXMLElementAddRawAttribute(AeXMLElement* pElement, const char* name,
                                            const char* value);
AeXMLElement* AeXMLElementAddElement(AeXMLElement* pElement, const char* name, int empty);
void AeXMLElementAddNode(AeXMLElement* pElement, AeXMLNode* pNode);
AeXMLText* AeXMLElementAddText(AeXMLElement* pElement, const char* pData, int32_t length);
// Appends bytes to a document being written; 1, or 0 when out of memory.
int AeXMLAppend(AeArray* pOutput, const char* text, int32_t length);
// Appends ' name="value"' with the value escaped and cut as AeXMLElementAddAttribute stores it.
int AeXMLAppendAttribute(AeArray* pOutput, const char* name, const char* value);
// The node's serialized form in a new byte array, or NULL.
AeArray* AeXMLNodeToBuffer(AeXMLNode* pNode);

// Escapes '"', '&', ''', '<' and '>' into their entities, and writes U+FFFD for every character
// XML 1.0 does not allow (control bytes, U+FFFE, U+FFFF) and every ill-formed UTF-8 sequence, so
// that whatever the text holds the document stays well-formed; 1, or 0 when out of memory.
int AeXMLEscape(const char* text, int32_t length, AeArray* pOutput);
// Length of the longest prefix of the text (at most `length` bytes) that ends on a character
// boundary and whose escaped form (or raw form) fits in `limit` bytes: a cut never splits a
// character or an entity.
int32_t AeXMLFitPrefix(const char* text, int32_t length, int32_t limit, int escaped);

AeXMLDocument* AeXMLDocumentNew(void);
void AeXMLDocumentDestroy(AeXMLDocument* pDocument);
// Appends "<?xml ?>" and the root; 1, or 0 when out of memory (nothing appended).
int AeXMLDocumentWrite(AeXMLDocument* pDocument, AeArray* pOutput);
int32_t AeXMLDocumentSize(AeXMLDocument* pDocument);

const char* AeXMLElementName(AeXMLElement* pElement);
AeXMLElement* AeXMLElementFirstChild(AeXMLElement* pElement);
AeXMLElement* AeXMLElementNextSibling(AeXMLElement* pElement);
// First child element of that name (case-sensitive).
AeXMLElement* AeXMLElementFindChild(AeXMLElement* pElement, const char* name);
// Text of the first child that is a text node.
const char* AeXMLElementText(AeXMLElement* pElement);
const char* AeXMLElementChildText(AeXMLElement* pElement, const char* name);
// First attribute of that name, compared without regard to case.
AeXMLAttribute* AeXMLElementFindAttribute(AeXMLElement* pElement, const char* name);
const char* AeXMLElementAttributeValue(AeXMLElement* pElement, const char* name);

#endif  // AGENT_XML_AEXML_H
