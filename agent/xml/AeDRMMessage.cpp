/*
 * Builds the XML messages sent to the DRM server, and the single elements queued for it. A message
 * is a root element holding one De element per device; a list of entries keyed by device ID finds
 * each De element. Each add call finds or creates the device's entry, and most then put one child
 * under its De element. iSize tracks the serialized size, so additions stop at iSizeLimit. Data
 * items become Di text gathered into shared text nodes, while SOAP status and ping-rate elements
 * are serialized alone and posted to the global DRM queue.
 */
#include "agent/xml/AeDRMMessage.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "agent/drm/AeDRM.h"
#include "agent/drm/AeDRMQueue.h"
#include "agent/util/AeString.h"

namespace {

// Frees only the entry itself; its De element belongs to the document and is freed along with it.
void EntryDestroy(void* p) {
    AeDRMMessageEntry* e = static_cast<AeDRMMessageEntry*>(p);
    AeSetString(&e->pOwner, nullptr, 0);
    AeFree(e);
}

// The key is a pointer to an int32_t device ID, in the form AeDRMMessageFindEntry passes it.
int EntryCompare(void* p, void* key) {
    return static_cast<AeDRMMessageEntry*>(p)->iDeviceId == *static_cast<int32_t*>(key) ? 0 : 1;
}

int64_t Milliseconds(const AeTime* t) {
    return t->iSec * 1000 + t->iMicroSec / 1000;
}

AeXMLAttribute* AddMilliseconds(AeXMLElement* e, const char* name, const AeTime* t) {
    char text[32];
    snprintf(text, sizeof(text), "%" PRId64, Milliseconds(t));
    return AeXMLElementAddAttribute(e, name, text);
}

AeXMLElement* NewElement(const char* name, int empty) {
    AeXMLElement* e = AeXMLElementNew();
    if (!e)
        return nullptr;
    AeXMLElementSetName(e, name);
    // An element left without a name is destroyed, and the caller sees NULL just as for an
    // allocation failure.
    if (!e->pName) {
        AeXMLNodeDestroy(&e->node);
        return nullptr;
    }
    e->bEmpty = empty;
    return e;
}

// Posts the element's serialized form as a queue item of the type.
AeError QueueElement(AeXMLElement* e, int32_t type, int32_t deviceId, int32_t serverId,
                     uint32_t priority) {
    if (!e)
        return AeEMemory;
    AeArray* content = AeXMLNodeToBuffer(&e->node);
    // The element is freed as soon as its serialized text exists; from here on only that text is
    // handed on.
    AeXMLNodeDestroy(&e->node);
    if (!content)
        return AeEMemory;
    AeError rc =
        AeDRMQueuePostItem(g_drmSettings.pQueue, type, deviceId, serverId, content, priority);
    if (rc == AeEMemory)
        AeArrayDestroy(content);
    return rc;
}

}  // namespace

void AeDRMFormatTime(const AeTime* pTime, char* pOutput, int32_t size, int forced) {
    if (size <= 0)
        return;
    // Unless forced, server-time mode writes the word "systime" in place of a timestamp.
    if (g_drmSettings.bServerTime && !forced) {
        snprintf(pOutput, static_cast<size_t>(size), "%s", "systime");
        return;
    }
    // A negative time is written as the epoch, 1970-01-01T00:00:00.000Z.
    AeTime t = pTime->iSec < 0 ? AeTime{0, 0} : *pTime;
    // Clearing the output first leaves empty text when the time cannot be broken down.
    pOutput[0] = '\0';
    AeGetISO8601Time(&t, pOutput, size);
}

AeDRMMessage* AeDRMMessageNew(int32_t type, int32_t major, int32_t minor, int32_t sizeLimit,
                              const AeTime* pTime) {
    AeDRMMessage* m = static_cast<AeDRMMessage*>(AeAlloc(sizeof(AeDRMMessage)));
    if (!m)
        return nullptr;
    // Zeroing first lets AeDRMMessageDestroy run on a half-built message, since every pointer it
    // frees is then either set or NULL.
    memset(m, 0, sizeof(AeDRMMessage));
    m->pDocument = AeXMLDocumentNew();
    m->pEntries = AeListNew(EntryCompare, EntryDestroy);
    if (!m->pDocument || !m->pEntries) {
        AeDRMMessageDestroy(m);
        return nullptr;
    }
    m->pDocument->pRoot = NewElement(type == AeDRMMessageMt ? "MtMessage" : "eMessage", 0);
    if (!m->pDocument->pRoot) {
        AeDRMMessageDestroy(m);
        return nullptr;
    }
    m->iId = g_iDRMNextMessageId;
    // Each message takes the next ID from a global counter that wraps from INT32_MAX to 0. An ID
    // is used up even if construction fails further down.
    g_iDRMNextMessageId = g_iDRMNextMessageId == INT32_MAX ? 0 : g_iDRMNextMessageId + 1;
    m->iVersionMajor = major;
    m->iVersionMinor = minor;
    m->iSizeLimit = sizeLimit;
    char text[64];
    // The time is formatted once here, and every Re and Pi element of this message carries this
    // same text.
    AeDRMFormatTime(pTime, text, sizeof(text), 0);
    AeSetString(&m->pTimeText, text, -1);

    AeXMLElement* root = m->pDocument->pRoot;
    char id[16];
    snprintf(id, sizeof(id), "%d", m->iId);
    bool ok = m->pTimeText && AeXMLElementAddAttribute(root, "id", id);
    if (ok && type != AeDRMMessageMt) {
        char version[32];
        snprintf(version, sizeof(version), "%d.%d", major, minor);
        ok = AeXMLElementAddAttribute(root, "rc", "0") &&
             AeXMLElementAddAttribute(root, "v", version);
    }
    if (!ok) {
        AeDRMMessageDestroy(m);
        return nullptr;
    }
    // Size accounting starts from the document as built so far, and later additions are measured
    // against what is left of iSizeLimit.
    m->iSize = AeXMLDocumentSize(m->pDocument);
    return m;
}

void AeDRMMessageDestroy(AeDRMMessage* pMessage) {
    if (!pMessage)
        return;
    AeXMLDocumentDestroy(pMessage->pDocument);
    AeSetString(&pMessage->pTimeText, nullptr, 0);
    AeListDestroy(pMessage->pEntries);
    AeFree(pMessage);
}

int AeDRMMessageAddChild(AeDRMMessage* pMessage, AeXMLElement* pElement, AeXMLNode* pNode) {
    int32_t size = AeXMLNodeGetSize(pNode);
    // The node is consumed either way: a node under an empty element, or one that would pass the
    // limit, is destroyed. With iSize 900, a limit of 1000 and a node of 150, the total of 1050
    // passes the limit and the call returns 0.
    if (pElement->bEmpty || int64_t{pMessage->iSize} + size > pMessage->iSizeLimit) {
        AeXMLNodeDestroy(pNode);
        return 0;
    }
    AeXMLElementAddNode(pElement, pNode);
    pMessage->iSize += size;
    return 1;
}

AeDRMMessageEntry* AeDRMMessageFindEntry(AeDRMMessage* pMessage, int32_t deviceId) {
    AeListNode* n = AeListFind(pMessage->pEntries, &deviceId);
    return n ? AeListData(n, AeDRMMessageEntry) : nullptr;
}

AeDRMMessageEntry* AeDRMMessageGetEntry(AeDRMMessage* pMessage, int32_t deviceId, int32_t type,
                                        const char* owner, int empty) {
    AeDRMMessageEntry* e = AeDRMMessageFindEntry(pMessage, deviceId);
    // An existing entry is returned unchanged, whatever type, owner or empty flag this call
    // passes.
    if (e)
        return e;
    AeXMLElement* device = AeDRMNewDeviceElement(deviceId, owner, empty);
    if (!device)
        return nullptr;
    // The De element counts against the size limit before the entry exists; if it does not fit, no
    // entry is made.
    if (!AeDRMMessageAddChild(pMessage, pMessage->pDocument->pRoot, &device->node))
        return nullptr;
    e = static_cast<AeDRMMessageEntry*>(AeAlloc(sizeof(AeDRMMessageEntry)));
    if (!e)
        return nullptr;
    e->iDeviceId = deviceId;
    e->iType = type;
    e->pOwner = nullptr;
    AeSetString(&e->pOwner, owner, -1);
    e->pDevice = device;
    // An owner that could not be copied fails the entry in the same way as a failed list append.
    if ((owner && !e->pOwner) || !AeListAdd(pMessage->pEntries, e)) {
        EntryDestroy(e);
        return nullptr;
    }
    return e;
}

int AeDRMMessageAddRegistration(AeDRMMessage* pMessage, int32_t deviceId, const char* owner,
                                const AeTime* pPingRate) {
    AeDRMMessageEntry* e =
        AeDRMMessageGetEntry(pMessage, deviceId, AeDRMEntryRegistration, owner, 0);
    // Registration only goes into a De element with no children, so a device gets at most one Re
    // per message and none after any other child.
    if (!e || e->pDevice->pFirstChild)
        return 0;
    AeXMLElement* re = NewElement("Re", 1);
    if (!re)
        return 0;
    if (!AddMilliseconds(re, "r", pPingRate) ||
        !AeXMLElementAddAttribute(re, "t", pMessage->pTimeText) ||
        !AeXMLElementAddAttribute(re, "y", "3")) {
        AeXMLNodeDestroy(&re->node);
        return 0;
    }
    return AeDRMMessageAddChild(pMessage, e->pDevice, &re->node);
}

int AeDRMMessageAddPing(AeDRMMessage* pMessage, int32_t deviceId, const char* owner) {
    AeDRMMessageEntry* e = AeDRMMessageGetEntry(pMessage, deviceId, AeDRMEntryPing, owner, 0);
    if (!e || e->pDevice->pFirstChild)
        return 0;
    AeXMLElement* pi = NewElement("Pi", 1);
    if (!pi)
        return 0;
    if (!AeXMLElementAddAttribute(pi, "t", pMessage->pTimeText)) {
        AeXMLNodeDestroy(&pi->node);
        return 0;
    }
    return AeDRMMessageAddChild(pMessage, e->pDevice, &pi->node);
}

int AeDRMMessageAddStatus(AeDRMMessage* pMessage, int32_t deviceId, const char* owner) {
    AeDRMMessageEntry* e = AeDRMMessageGetEntry(pMessage, deviceId, AeDRMEntryStatus, owner, 0);
    // Unlike registration and ping, status adds a Ds element even when the device already has
    // children.
    AeDRMDevice* device = AeDRMGetDevice(deviceId);
    if (!e || !device)
        return 0;
    AeXMLElement* ds = NewElement("Ds", 1);
    if (!ds)
        return 0;
    // Only a bOnline value of exactly 1 reports the device as online; any other value writes "0".
    if (!AeXMLElementAddAttribute(ds, "ol", device->bOnline == 1 ? "1" : "0")) {
        AeXMLNodeDestroy(&ds->node);
        return 0;
    }
    return AeDRMMessageAddChild(pMessage, e->pDevice, &ds->node);
}

int AeDRMMessageAddMaintenance(AeDRMMessage* pMessage, int32_t deviceId, const char* owner) {
    // The De element is created with its empty flag set, so AeDRMMessageAddChild refuses every
    // child and the device appears with attributes only.
    return AeDRMMessageGetEntry(pMessage, deviceId, AeDRMEntryMaintenance, owner, 1) != nullptr;
}

int AeDRMMessageAddData(AeDRMMessage* pMessage, int32_t deviceId, const char* owner,
                        const char* pData, int32_t length) {
    AeDRMMessageEntry* e = AeDRMMessageGetEntry(pMessage, deviceId, AeDRMEntryData, owner, 0);
    // A device whose entry was made for another purpose in this message, such as a ping, takes no
    // data.
    if (!e || e->iType != AeDRMEntryData || length <= 0)
        return 0;
    AeXMLElement* device = e->pDevice;
    // The items of a device follow one another in one text, which is given the room the
    // message has left when it is made: a message of a thousand items is one allocation, not
    // two per item.
    AeXMLNode* last = device->pLastChild;
    // Appending to the last text skips the node-size accounting in AeDRMMessageAddChild, so the
    // limit is checked here against the item's length alone.
    if (last && last->iType == AeXMLNodeText && !device->bEmpty) {
        AeXMLText* text = reinterpret_cast<AeXMLText*>(last);
        if (int64_t{pMessage->iSize} + length > pMessage->iSizeLimit)
            return 0;
        // The comparison is strictly less, to keep one byte for the NUL: a text of capacity 101
        // holding 60 bytes takes 40 more but not 41.
        if (int64_t{text->iLength} + length < text->iCapacity) {
            memcpy(text->pText + text->iLength, pData, static_cast<size_t>(length));
            text->iLength += length;
            text->pText[text->iLength] = '\0';
            pMessage->iSize += length;
            return 1;
        }
    }
    // At most 64 KiB at once, whatever the limit; a text that is full is followed by another.
    int32_t room = std::min(pMessage->iSizeLimit - pMessage->iSize, int32_t{65536});
    int32_t capacity = std::max(room, length) + 1;
    AeXMLText* t = AeXMLTextNew();
    if (!t)
        return 0;
    t->pText = static_cast<char*>(AeAlloc(static_cast<size_t>(capacity)));
    if (!t->pText) {
        AeXMLNodeDestroy(&t->node);
        return 0;
    }
    memcpy(t->pText, pData, static_cast<size_t>(length));
    t->pText[length] = '\0';
    t->iLength = length;
    t->iCapacity = capacity;
    // The first text of a device element goes in whatever its size, so one item always fits.
    if (!device->pFirstChild && !device->bEmpty) {
        AeXMLElementAddNode(device, &t->node);
        pMessage->iSize += length;
        return 1;
    }
    return AeDRMMessageAddChild(pMessage, device, &t->node);
}

AeXMLElement* AeDRMNewDataElement(void) {
    return NewElement("Da", 0);
}

int AeDRMWriteDataItem(AeArray* pOutput, const AeDataItemRecord* pItem, int withTime) {
    static const char* const kTypes[] = {"a", "d", "s"};
    static const char* const kQualities[] = {"g", "b", "u"};
    if (pItem->iType < ANALOG || pItem->iType > STRING)
        return 0;
    // The value's text first: an ANALOG number that has none writes nothing at all.
    char number[320];  // the largest double has 309 digits before the point
    const char* value = number;
    int32_t length = 0;
    if (pItem->iType == ANALOG) {
        // Six decimals as "%f" writes them in the C locale, whatever the process's locale,
        // then trailing zeros and a trailing point removed: 2.500000 → 2.5, 3.000000 → 3. A
        // number that is not finite has no such form.
        if (!std::isfinite(pItem->value.dAnalog))
            return 0;
        auto [end, error] = std::to_chars(number, number + sizeof(number) - 1, pItem->value.dAnalog,
                                          std::chars_format::fixed, 6);
        if (error != std::errc())
            return 0;
        *end = '\0';
        // Trimming stops at the point, so zeros in the integer part stay: 100.000000 becomes 100,
        // not 1.
        if (strchr(number, '.')) {
            AeTrimRight(number, '0');
            AeTrimRight(number, '.');
        }
        length = static_cast<int32_t>(strlen(number));
    } else if (pItem->iType == DIGITAL) {
        length = snprintf(number, sizeof(number), "%d", pItem->value.iDigital);
    } else {
        value = pItem->value.pString ? pItem->value.pString : "";
        length = static_cast<int32_t>(strlen(value));
    }
    const int32_t before = AeArrayCount(pOutput);
    bool ok = AeXMLAppend(pOutput, "<Di", 3);
    if (withTime) {
        char t[64];
        AeTime stamp = AeTimeFromValue(&pItem->timeStamp);
        AeDRMFormatTime(&stamp, t, sizeof(t), 0);
        // Not forced, so in server-time mode every item carries "systime" instead of its own
        // stamp.
        ok = ok && AeXMLAppendAttribute(pOutput, "t", t);
    }
    const char* quality =
        pItem->iQuality >= 0 && pItem->iQuality <= 2 ? kQualities[pItem->iQuality] : "u";
    ok = ok && AeXMLAppendAttribute(pOutput, "n", pItem->pName ? pItem->pName : "") &&
         AeXMLAppendAttribute(pOutput, "y", kTypes[pItem->iType]) &&
         AeXMLAppendAttribute(pOutput, "q", quality) && AeXMLAppend(pOutput, ">", 1) &&
         (pItem->iType == STRING ? AeXMLEscape(value, length, pOutput)
                                 : AeXMLAppend(pOutput, value, length)) &&
         AeXMLAppend(pOutput, "</Di>", 5);
    if (!ok)  // nothing half-written stays
        AeArrayTruncate(pOutput, before);
    return ok;
}

int AeDRMDataItemToXML(AeXMLElement* pData, const AeDataItemRecord* pItem, int withTime) {
    // The item is serialized into a scratch array and then added as one text node; the array is
    // freed whatever the result.
    AeArray* text = AeArrayNew(1);
    if (!text)
        return 0;
    int ok = AeDRMWriteDataItem(text, pItem, withTime) &&
             AeXMLElementAddText(pData, AeArrayGet(text), AeArrayCount(text));
    AeArrayDestroy(text);
    return ok;
}

AeXMLElement* AeDRMNewPingRateElement(const AeTime* pRate) {
    AeXMLElement* pr = NewElement("Pr", 1);
    if (pr && !AddMilliseconds(pr, "r", pRate)) {
        AeXMLNodeDestroy(&pr->node);
        return nullptr;
    }
    return pr;
}

// Returns NULL when AeDRMGetDevice finds no device, so every De element carries a known device's
// model and serial numbers.
AeXMLElement* AeDRMNewDeviceElement(int32_t deviceId, const char* owner, int empty) {
    AeDRMDevice* d = AeDRMGetDevice(deviceId);
    if (!d)
        return nullptr;
    AeXMLElement* de = NewElement("De", empty);
    if (!de)
        return nullptr;
    if (!AeXMLElementAddAttribute(de, "mn", d->pModelNumber) ||
        !AeXMLElementAddAttribute(de, "sn", d->pSerialNumber) ||
        (owner && !AeXMLElementAddAttribute(de, "ow", owner))) {
        AeXMLNodeDestroy(&de->node);
        return nullptr;
    }
    return de;
}

AeXMLElement* AeDRMNewSOAPStatusElement(const char* cmdId, const char* userId,
                                        const AeSoapStatus* pStatus) {
    AeXMLElement* e = NewElement("SOAPStatus", 1);
    if (!e)
        return nullptr;
    char code[16];
    // The status code is written in lower-case hexadecimal with no prefix.
    snprintf(code, sizeof(code), "%" PRIx32, pStatus->iCode);
    AeTime now;
    AeGetCurrentTime(&now);
    char t[64];
    // Forced, so a SOAP status always carries a real timestamp, even in server-time mode.
    AeDRMFormatTime(&now, t, sizeof(t), 1);
    bool ok = (!cmdId || AeXMLElementAddAttribute(e, "cmdId", cmdId)) &&
              AeXMLElementAddAttribute(e, "sc", code) &&
              (!pStatus->pText || AeXMLElementAddAttribute(e, "xsc", pStatus->pText)) &&
              AeXMLElementAddAttribute(e, "t", t) &&
              (!userId || AeXMLElementAddAttribute(e, "userId", userId));
    if (!ok) {
        AeXMLNodeDestroy(&e->node);
        return nullptr;
    }
    return e;
}

AeError AeDRMQueueSOAPStatus(int32_t deviceId, int32_t serverId, uint32_t priority,
                             const AeDRMSOAPCommandId* pId, const AeSoapStatus* pStatus) {
    // With no command ID record given, both the cmdId and userId attributes are left out.
    AeXMLElement* e = AeDRMNewSOAPStatusElement(pId ? pId->pCmdId : nullptr,
                                                pId ? pId->pUserId : nullptr, pStatus);
    return QueueElement(e, AeDRMItemSOAPStatus, deviceId, serverId, priority);
}

AeError AeDRMQueuePingRate(int32_t deviceId, int32_t serverId, uint32_t priority,
                           const AeTime* pRate) {
    // A NULL element from a failed build still reaches QueueElement, which reports AeEMemory for
    // it.
    return QueueElement(AeDRMNewPingRateElement(pRate), AeDRMItemOther, deviceId, serverId,
                        priority);
}
