#include "agent/xml/AeXML.h"

#include <strings.h>
#include <cstring>

#include "agent/os/AeOS.h"
#include "agent/util/AeString.h"

namespace {

void ElementDestroy(AeXMLNode* pNode);
int ElementWrite(AeXMLNode* pNode, AeArray* pOutput);
int32_t ElementGetSize(AeXMLNode* pNode);
void TextDestroy(AeXMLNode* pNode);
int TextWrite(AeXMLNode* pNode, AeArray* pOutput);
int32_t TextGetSize(AeXMLNode* pNode);

const AeXMLNodeVTable kElementVTable = {ElementDestroy, ElementWrite, ElementGetSize};
const AeXMLNodeVTable kTextVTable = {TextDestroy, TextWrite, TextGetSize};

// U+FFFD, written in place of what XML 1.0 does not allow.
const char kReplacement[] = "\xef\xbf\xbd";
constexpr int32_t kReplacementLength = 3;

int32_t EscapedLength(unsigned char c) {
    switch (c) {
        case '"':
        case '\'':
            return 6;  // &quot; &apos;
        case '&':
            return 5;  // &amp;
        case '<':
        case '>':
            return 4;  // &lt; &gt;
        default:
            return 1;
    }
}

// The characters XML 1.0 allows (§2.2): tab, line feed, carriage return, and everything from
// U+0020 on except the surrogates, U+FFFE and U+FFFF.
bool IsXMLChar(uint32_t c) {
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
           (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

// Reads the character at text[i]: its length in bytes, and whether it may stand in a document.
// Ill-formed UTF-8 (RFC 3629 §4) counts as one character per maximal ill-formed part, which one
// U+FFFD replaces (the Unicode Standard's practice, §3.9).
int32_t NextCharacter(const char* text, int32_t i, int32_t length, bool* pAllowed) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + i;
    int32_t left = length - i;
    unsigned char c = p[0];
    *pAllowed = false;
    if (c < 0x80) {
        *pAllowed = IsXMLChar(c);
        return 1;
    }
    int32_t n = 0;
    uint32_t code = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        code = c & 0x0f;
        if (c == 0xe0)
            low = 0xa0;
        else if (c == 0xed)
            high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        code = c & 0x07;
        if (c == 0xf0)
            low = 0x90;
        else if (c == 0xf4)
            high = 0x8f;
    } else {
        return 1;
    }
    for (int32_t k = 1; k < n; ++k) {
        if (k >= left)
            return k;
        unsigned char b = p[k];
        if (k == 1 ? (b < low || b > high) : (b & 0xc0) != 0x80)
            return k;
        code = (code << 6) | (b & 0x3f);
    }
    *pAllowed = IsXMLChar(code);
    return n;
}

// Appends the bytes; nothing for none (an AeArray append of zero elements adds a zero one).
bool Append(AeArray* pOutput, const char* text, int32_t length) {
    if (length == 0)
        return true;
    int32_t before = AeArrayCount(pOutput);
    AeArrayAppend(pOutput, text, length);
    return AeArrayCount(pOutput) == before + length;
}

bool AppendText(AeArray* pOutput, const char* text) {
    return Append(pOutput, text, static_cast<int32_t>(strlen(text)));
}

void AttributeDestroy(AeXMLAttribute* a) {
    AeSetString(&a->pName, nullptr, 0);
    AeSetString(&a->pValue, nullptr, 0);
    AeFree(a);
}

void ElementDestroy(AeXMLNode* pNode) {
    AeXMLElement* e = reinterpret_cast<AeXMLElement*>(pNode);
    AeXMLAttribute* a = e->pFirstAttribute;
    while (a) {
        AeXMLAttribute* next = a->pNext;
        AttributeDestroy(a);
        a = next;
    }
    AeXMLNode* child = e->pFirstChild;
    while (child) {
        AeXMLNode* next = child->pNext;
        AeXMLNodeDestroy(child);
        child = next;
    }
    AeSetString(&e->pName, nullptr, 0);
    AeFree(e);
}

int ElementWrite(AeXMLNode* pNode, AeArray* pOutput) {
    AeXMLElement* e = reinterpret_cast<AeXMLElement*>(pNode);
    const char* name = e->pName ? e->pName : "";
    if (!Append(pOutput, "<", 1) || !AppendText(pOutput, name))
        return 0;
    for (AeXMLAttribute* a = e->pFirstAttribute; a; a = a->pNext) {
        if (!a->pName || !a->pValue)
            continue;
        if (!Append(pOutput, " ", 1) || !AppendText(pOutput, a->pName) ||
            !Append(pOutput, "=\"", 2) || !AppendText(pOutput, a->pValue) ||
            !Append(pOutput, "\"", 1))
            return 0;
    }
    if (e->bEmpty)
        return Append(pOutput, "/>", 2);
    if (!Append(pOutput, ">", 1))
        return 0;
    for (AeXMLNode* child = e->pFirstChild; child; child = child->pNext) {
        if (!AeXMLNodeWrite(child, pOutput))
            return 0;
    }
    return Append(pOutput, "</", 2) && AppendText(pOutput, name) && Append(pOutput, ">", 1);
}

int32_t ElementGetSize(AeXMLNode* pNode) {
    AeXMLElement* e = reinterpret_cast<AeXMLElement*>(pNode);
    int32_t nameLength = e->pName ? static_cast<int32_t>(strlen(e->pName)) : 0;
    int32_t size = 1 + nameLength;
    for (AeXMLAttribute* a = e->pFirstAttribute; a; a = a->pNext) {
        if (a->pName && a->pValue)
            size += static_cast<int32_t>(strlen(a->pName) + strlen(a->pValue)) + 4;
    }
    if (e->bEmpty)
        return size + 2;
    size += 1;
    for (AeXMLNode* child = e->pFirstChild; child; child = child->pNext)
        size += AeXMLNodeGetSize(child);
    return size + nameLength + 3;
}

void TextDestroy(AeXMLNode* pNode) {
    AeXMLText* t = reinterpret_cast<AeXMLText*>(pNode);
    AeFree(t->pText);
    AeFree(t);
}

int TextWrite(AeXMLNode* pNode, AeArray* pOutput) {
    AeXMLText* t = reinterpret_cast<AeXMLText*>(pNode);
    return t->iLength == 0 || Append(pOutput, t->pText, t->iLength);
}

int32_t TextGetSize(AeXMLNode* pNode) {
    return reinterpret_cast<AeXMLText*>(pNode)->iLength;
}

AeXMLAttribute* AddAttribute(AeXMLElement* pElement, const char* name, char* pValue) {
    AeXMLAttribute* a = static_cast<AeXMLAttribute*>(AeAlloc(sizeof(AeXMLAttribute)));
    if (!a) {
        AeFree(pValue);
        return nullptr;
    }
    a->pName = nullptr;
    a->pValue = pValue;
    a->pNext = nullptr;
    AeSetString(&a->pName, name, -1);
    if (!a->pName) {
        AttributeDestroy(a);
        return nullptr;
    }
    if (pElement->pLastAttribute)
        pElement->pLastAttribute->pNext = a;
    else
        pElement->pFirstAttribute = a;
    pElement->pLastAttribute = a;
    return a;
}

}  // namespace

int32_t AeXMLFitPrefix(const char* text, int32_t length, int32_t limit, int escaped) {
    int32_t used = 0;
    int32_t i = 0;
    while (i < length) {
        bool allowed = false;
        int32_t n = NextCharacter(text, i, length, &allowed);
        int32_t cost = n;
        if (escaped)
            cost = !allowed ? kReplacementLength
                   : n == 1 ? EscapedLength(static_cast<unsigned char>(text[i]))
                            : n;
        if (used + cost > limit)
            break;
        used += cost;
        i += n;
    }
    return i;
}

int AeXMLEscape(const char* text, int32_t length, AeArray* pOutput) {
    int32_t start = 0;  // the first byte not yet written
    for (int32_t i = 0; i < length;) {
        bool allowed = false;
        int32_t n = NextCharacter(text, i, length, &allowed);
        const char* replacement = nullptr;
        if (!allowed) {
            replacement = kReplacement;
        } else if (n == 1) {
            switch (text[i]) {
                case '"':
                    replacement = "&quot;";
                    break;
                case '&':
                    replacement = "&amp;";
                    break;
                case '\'':
                    replacement = "&apos;";
                    break;
                case '<':
                    replacement = "&lt;";
                    break;
                case '>':
                    replacement = "&gt;";
                    break;
                default:
                    break;
            }
        }
        if (replacement) {
            if (!Append(pOutput, text + start, i - start) || !AppendText(pOutput, replacement))
                return 0;
            start = i + n;
        }
        i += n;
    }
    return Append(pOutput, text + start, length - start);
}

AeXMLElement* AeXMLElementNew(void) {
    AeXMLElement* e = static_cast<AeXMLElement*>(AeAlloc(sizeof(AeXMLElement)));
    if (!e)
        return nullptr;
    memset(e, 0, sizeof(AeXMLElement));
    e->node.pVTable = &kElementVTable;
    e->node.iType = AeXMLNodeElement;
    return e;
}

AeXMLText* AeXMLTextNew(void) {
    AeXMLText* t = static_cast<AeXMLText*>(AeAlloc(sizeof(AeXMLText)));
    if (!t)
        return nullptr;
    memset(t, 0, sizeof(AeXMLText));
    t->node.pVTable = &kTextVTable;
    t->node.iType = AeXMLNodeText;
    return t;
}

void AeXMLElementSetName(AeXMLElement* pElement, const char* name) {
    AeSetString(&pElement->pName, name, -1);
}

AeXMLAttribute* AeXMLElementAddAttribute(AeXMLElement* pElement, const char* name,
                                         const char* value) {
    if (!name || !value)
        return nullptr;
    int32_t length = static_cast<int32_t>(strlen(value));
    int32_t keep = AeXMLFitPrefix(value, length, AeXMLMaxAttributeValue, 1);
    AeArray* escaped = AeArrayNew(1);
    if (!escaped)
        return nullptr;
    if (!AeArrayReserve(escaped, AeXMLMaxAttributeValue) || !AeXMLEscape(value, keep, escaped)) {
        AeArrayDestroy(escaped);
        return nullptr;
    }
    char* pValue = nullptr;
    AeSetString(&pValue, AeArrayGet(escaped), AeArrayCount(escaped));
    AeArrayDestroy(escaped);
    if (!pValue)
        return nullptr;
    return AddAttribute(pElement, name, pValue);
}

AeXMLAttribute* AeXMLElementAddRawAttribute(AeXMLElement* pElement, const char* name,
                                            const char* value) {
    if (!name || !value)
        return nullptr;
    int32_t length = static_cast<int32_t>(strlen(value));
    char* pValue = nullptr;
    AeSetString(&pValue, value, AeXMLFitPrefix(value, length, AeXMLMaxAttributeValue, 0));
    if (!pValue)
        return nullptr;
    return AddAttribute(pElement, name, pValue);
}

void AeXMLElementAddNode(AeXMLElement* pElement, AeXMLNode* pNode) {
    pNode->pParent = pElement;
    pNode->pNext = nullptr;
    if (pElement->pLastChild)
        pElement->pLastChild->pNext = pNode;
    else
        pElement->pFirstChild = pNode;
    pElement->pLastChild = pNode;
}

AeXMLElement* AeXMLElementAddElement(AeXMLElement* pElement, const char* name, int empty) {
    AeXMLElement* child = AeXMLElementNew();
    if (!child)
        return nullptr;
    AeXMLElementSetName(child, name);
    if (!child->pName) {
        AeXMLNodeDestroy(&child->node);
        return nullptr;
    }
    child->bEmpty = empty;
    AeXMLElementAddNode(pElement, &child->node);
    return child;
}

AeXMLText* AeXMLElementAddText(AeXMLElement* pElement, const char* pData, int32_t length) {
    if (!pData || length <= 0)
        return nullptr;
    AeXMLText* t = AeXMLTextNew();
    if (!t)
        return nullptr;
    t->pText = static_cast<char*>(AeAlloc(static_cast<size_t>(length) + 1));
    if (!t->pText) {
        AeXMLNodeDestroy(&t->node);
        return nullptr;
    }
    memcpy(t->pText, pData, static_cast<size_t>(length));
    t->pText[length] = '\0';
    t->iLength = length;
    AeXMLElementAddNode(pElement, &t->node);
    return t;
}

AeArray* AeXMLNodeToBuffer(AeXMLNode* pNode) {
    AeArray* out = AeArrayNew(1);
    if (!out)
        return nullptr;
    if (!AeArrayReserve(out, AeXMLNodeGetSize(pNode)) || !AeXMLNodeWrite(pNode, out)) {
        AeArrayDestroy(out);
        return nullptr;
    }
    return out;
}

AeXMLDocument* AeXMLDocumentNew(void) {
    AeXMLDocument* d = static_cast<AeXMLDocument*>(AeAlloc(sizeof(AeXMLDocument)));
    if (d)
        d->pRoot = nullptr;
    return d;
}

void AeXMLDocumentDestroy(AeXMLDocument* pDocument) {
    if (!pDocument)
        return;
    if (pDocument->pRoot)
        AeXMLNodeDestroy(&pDocument->pRoot->node);
    AeFree(pDocument);
}

int AeXMLDocumentWrite(AeXMLDocument* pDocument, AeArray* pOutput) {
    int32_t before = AeArrayCount(pOutput);
    if (!AeArrayReserve(pOutput, AeXMLDocumentSize(pDocument)))
        return 0;
    if (!Append(pOutput, "<?xml ?>", 8) ||
        (pDocument->pRoot && !AeXMLNodeWrite(&pDocument->pRoot->node, pOutput))) {
        pOutput->iCount = before;
        AeArrayGet(pOutput)[before] = '\0';
        return 0;
    }
    return 1;
}

int32_t AeXMLDocumentSize(AeXMLDocument* pDocument) {
    return 8 + (pDocument->pRoot ? AeXMLNodeGetSize(&pDocument->pRoot->node) : 0);
}

const char* AeXMLElementName(AeXMLElement* pElement) {
    return pElement->pName ? pElement->pName : "";
}

AeXMLElement* AeXMLElementFirstChild(AeXMLElement* pElement) {
    for (AeXMLNode* n = pElement->pFirstChild; n; n = n->pNext) {
        if (n->iType == AeXMLNodeElement)
            return reinterpret_cast<AeXMLElement*>(n);
    }
    return nullptr;
}

AeXMLElement* AeXMLElementNextSibling(AeXMLElement* pElement) {
    for (AeXMLNode* n = pElement->node.pNext; n; n = n->pNext) {
        if (n->iType == AeXMLNodeElement)
            return reinterpret_cast<AeXMLElement*>(n);
    }
    return nullptr;
}

AeXMLElement* AeXMLElementFindChild(AeXMLElement* pElement, const char* name) {
    for (AeXMLElement* c = AeXMLElementFirstChild(pElement); c; c = AeXMLElementNextSibling(c)) {
        if (strcmp(AeXMLElementName(c), name) == 0)
            return c;
    }
    return nullptr;
}

const char* AeXMLElementText(AeXMLElement* pElement) {
    for (AeXMLNode* n = pElement->pFirstChild; n; n = n->pNext) {
        if (n->iType == AeXMLNodeText)
            return reinterpret_cast<AeXMLText*>(n)->pText;
    }
    return nullptr;
}

const char* AeXMLElementChildText(AeXMLElement* pElement, const char* name) {
    AeXMLElement* c = AeXMLElementFindChild(pElement, name);
    return c ? AeXMLElementText(c) : nullptr;
}

AeXMLAttribute* AeXMLElementFindAttribute(AeXMLElement* pElement, const char* name) {
    for (AeXMLAttribute* a = pElement->pFirstAttribute; a; a = a->pNext) {
        if (a->pName && strcasecmp(a->pName, name) == 0)
            return a;
    }
    return nullptr;
}

const char* AeXMLElementAttributeValue(AeXMLElement* pElement, const char* name) {
    AeXMLAttribute* a = AeXMLElementFindAttribute(pElement, name);
    return a ? a->pValue : nullptr;
}
