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

// The five characters escaped in a document, and their entities; every table below is made
// from this one.
struct Entity {
    char c;
    const char* pText;
};
constexpr Entity kEntities[] = {
    {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"},
};

// What a byte of the text is to the escaping.
enum class ByteClass : unsigned char {
    Plain,    // written as itself: printable ASCII, tab, line feed, carriage return
    Special,  // one of kEntities, written as its entity
    Other,    // the start of anything else (a control byte, or a byte of a UTF-8 sequence),
              // which NextCharacter reads
};

// Each byte's class; what it costs in the escaped form on its own (1 for a plain byte, its
// entity's length for a special, 0 for the start of anything else, whose cost depends on the
// character it starts); and a special's entity.
struct ByteTable {
    ByteClass byteClass[256];
    unsigned char cost[256];
    const char* pEntity[256];
};
constexpr ByteTable kBytes = [] {
    ByteTable t{};
    for (int i = 0; i < 256; ++i) {
        const bool plain = (i >= 0x20 && i < 0x7f) || i == '\t' || i == '\n' || i == '\r';
        t.byteClass[i] = plain ? ByteClass::Plain : ByteClass::Other;
        t.cost[i] = plain ? 1 : 0;
        t.pEntity[i] = nullptr;
    }
    for (const Entity& e : kEntities) {
        const auto i = static_cast<unsigned char>(e.c);
        t.byteClass[i] = ByteClass::Special;
        unsigned char length = 0;
        while (e.pText[length])
            ++length;
        t.cost[i] = length;
        t.pEntity[i] = e.pText;
    }
    return t;
}();

bool IsPlain(unsigned char c) {
    return kBytes.byteClass[c] == ByteClass::Plain;
}

// How the character at text[i] is written: its entity or the replacement, or NULL for itself.
// *pLength is its length in the text, *pCost the length of what is written for it.
const char* Written(const char* text, int32_t i, int32_t length, int32_t* pLength, int32_t* pCost) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kBytes.byteClass[c] == ByteClass::Special) {
        *pLength = 1;
        *pCost = kBytes.cost[c];
        return kBytes.pEntity[c];
    }
    bool allowed = false;
    int32_t n = NextCharacter(text, i, length, &allowed);
    *pLength = n;
    *pCost = allowed ? n : static_cast<int32_t>(sizeof(kReplacement) - 1);
    return allowed ? nullptr : kReplacement;
}

int32_t EscapeTo(const char* text, int32_t length, char* pOut);

// The size of the escaped form of the first `length` bytes: one look at each byte while the
// text is ASCII, which item names and values nearly always are.
int32_t EscapedSize(const char* text, int32_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int32_t size = 0;
    unsigned slow = 0;
    for (int32_t i = 0; i < length; ++i) {
        unsigned cost = kBytes.cost[p[i]];
        slow |= cost == 0;
        size += static_cast<int32_t>(cost);
    }
    return slow ? EscapeTo(text, length, nullptr) : size;
}

// The escaped form of the first `length` bytes: its size, and, with an output, the bytes
// themselves (room for the size is the caller's). Runs of plain bytes are taken whole.
int32_t EscapeTo(const char* text, int32_t length, char* pOut) {
    int32_t written = 0;
    for (int32_t i = 0; i < length;) {
        int32_t run = i;
        while (run < length && IsPlain(static_cast<unsigned char>(text[run])))
            ++run;
        if (run > i) {
            if (pOut)
                memcpy(pOut + written, text + i, static_cast<size_t>(run - i));
            written += run - i;
            i = run;
            continue;
        }
        int32_t n = 0, cost = 0;
        const char* replacement = Written(text, i, length, &n, &cost);
        if (pOut)
            memcpy(pOut + written, replacement ? replacement : text + i, static_cast<size_t>(cost));
        written += cost;
        i += n;
    }
    return written;
}

// Appends the bytes; nothing for none (an AeArray append of zero elements adds a zero one).
bool Append(AeArray* pOutput, const char* text, int32_t length) {
    if (length == 0)
        return true;
    char* pOut = AeArrayExtend(pOutput, length);
    if (!pOut)
        return false;
    memcpy(pOut, text, static_cast<size_t>(length));
    return true;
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
        int32_t n = 0, cost = 0;
        if (escaped && IsPlain(static_cast<unsigned char>(text[i]))) {
            n = cost = 1;
        } else if (escaped) {
            Written(text, i, length, &n, &cost);
        } else {
            bool allowed = false;
            n = cost = NextCharacter(text, i, length, &allowed);
        }
        if (used + cost > limit)
            break;
        used += cost;
        i += n;
    }
    return i;
}

int AeXMLEscape(const char* text, int32_t length, AeArray* pOutput) {
    if (length <= 0)
        return 1;
    // One pass while the text is ASCII and the room lasts (made for the text as it is and a
    // few entities): the room is appended, written into, and cut to what was written. The
    // rest, from the first byte that is neither, is measured and written in two.
    const int32_t before = AeArrayCount(pOutput);
    if (!AeArrayReserve(pOutput, length < INT32_MAX - 32 ? length + 32 : length))
        return 0;
    const int32_t room = AeArrayRoom(pOutput);
    char* out = AeArrayExtend(pOutput, room);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int32_t at = 0;
    int32_t i = 0;
    while (i < length) {
        int32_t run = i;  // plain bytes, copied as one run
        while (run < length && IsPlain(p[run]))
            ++run;
        if (run - i > room - at)
            break;
        memcpy(out + at, text + i, static_cast<size_t>(run - i));
        at += run - i;
        i = run;
        if (i == length)
            break;
        const int32_t cost = kBytes.cost[p[i]];  // 0 for what NextCharacter must read
        if (cost == 0 || cost > room - at)
            break;
        memcpy(out + at, kBytes.pEntity[p[i]], static_cast<size_t>(cost));
        at += cost;
        ++i;
    }
    AeArrayTruncate(pOutput, before + at);
    if (i == length)
        return 1;
    const int32_t rest = EscapedSize(text + i, length - i);
    char* pRest = AeArrayExtend(pOutput, rest);
    if (!pRest) {
        AeArrayTruncate(pOutput, before);  // nothing half-written stays
        return 0;
    }
    EscapeTo(text + i, length - i, pRest);
    return 1;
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

int AeXMLAppend(AeArray* pOutput, const char* text, int32_t length) {
    return Append(pOutput, text, length);
}

int AeXMLAppendAttribute(AeArray* pOutput, const char* name, const char* value) {
    int32_t length = static_cast<int32_t>(strlen(value));
    // A value whose escaped form fits is kept whole without looking for where to cut it.
    int32_t size = EscapedSize(value, length);
    int32_t keep = size <= AeXMLMaxAttributeValue
                       ? length
                       : AeXMLFitPrefix(value, length, AeXMLMaxAttributeValue, 1);
    if (keep != length)
        size = EscapedSize(value, keep);
    int32_t nameLength = static_cast<int32_t>(strlen(name));
    // Room for ` name="value"` at once, then plain copies.
    char* out = AeArrayExtend(pOutput, nameLength + size + 4);
    if (!out)
        return 0;
    *out++ = ' ';
    memcpy(out, name, static_cast<size_t>(nameLength));
    out += nameLength;
    *out++ = '=';
    *out++ = '"';
    EscapeTo(value, keep, out);
    out += size;
    *out = '"';
    return 1;
}

AeXMLAttribute* AeXMLElementAddAttribute(AeXMLElement* pElement, const char* name,
                                         const char* value) {
    if (!name || !value)
        return nullptr;
    int32_t length = static_cast<int32_t>(strlen(value));
    int32_t keep = AeXMLFitPrefix(value, length, AeXMLMaxAttributeValue, 1);
    int32_t size = EscapedSize(value, keep);
    char* pValue = static_cast<char*>(AeAlloc(static_cast<size_t>(size) + 1));
    if (!pValue)
        return nullptr;
    EscapeTo(value, keep, pValue);
    pValue[size] = '\0';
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

namespace {

// A text node of `size` bytes under the element, its bytes written by `write`.
template <typename Write>
AeXMLText* AddTextOf(AeXMLElement* pElement, int32_t size, Write write) {
    AeXMLText* t = AeXMLTextNew();
    if (!t)
        return nullptr;
    t->pText = static_cast<char*>(AeAlloc(static_cast<size_t>(size) + 1));
    if (!t->pText) {
        AeXMLNodeDestroy(&t->node);
        return nullptr;
    }
    write(t->pText);
    t->pText[size] = '\0';
    t->iLength = size;
    AeXMLElementAddNode(pElement, &t->node);
    return t;
}

}  // namespace

AeXMLText* AeXMLElementAddText(AeXMLElement* pElement, const char* pData, int32_t length) {
    if (!pData || length <= 0)
        return nullptr;
    return AddTextOf(pElement, length,
                     [&](char* pOut) { memcpy(pOut, pData, static_cast<size_t>(length)); });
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
        AeArrayTruncate(pOutput, before);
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
