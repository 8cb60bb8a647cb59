// Outgoing messages ("eMessage" and "MtMessage") with their byte limit and per-device
// entries, the XML of data items, ping-rate notices and command replies, the message time
// text, and the reading of the server's replies into the same tree.
#ifndef AGENT_XML_AEDRMMESSAGE_H
#define AGENT_XML_AEDRMMESSAGE_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeList.h"
#include "agent/xml/AeXML.h"

enum { AeDRMMessageE = 0, AeDRMMessageMt = 1 };

// What the execute loop builds: protocol version 6.1, at most 51200 bytes a message.
enum { AeDRMMessageMajor = 6, AeDRMMessageMinor = 1, AeDRMMessageLimit = 51200 };

// What a device entry was created for.
enum {
    AeDRMEntryRegistration = 0,
    AeDRMEntryPing = 1,
    AeDRMEntryMaintenance = 2,
    AeDRMEntryData = 3,
    AeDRMEntryStatus = 5
};

struct AeDRMMessageEntry {
    int32_t iDeviceId;
    int32_t iType;
    char* pOwner;
    AeXMLElement* pDevice;  // the "De" element under the root
};

struct AeDRMMessage {
    AeXMLDocument* pDocument;
    int32_t iVersionMajor;
    int32_t iVersionMinor;
    int32_t iSizeLimit;
    int32_t iId;
    char* pTimeText;
    AeList* pEntries;
    int32_t iSize;  // exact serialized length of the document now
};

// Command and user ids echoed into a command reply.
struct AeDRMSOAPCommandId {
    const char* pCmdId;
    const char* pUserId;
};

AeDRMMessage* AeDRMMessageNew(int32_t type, int32_t major, int32_t minor, int32_t sizeLimit,
                              const AeTime* pTime);
void AeDRMMessageDestroy(AeDRMMessage* pMessage);
AeDRMMessageEntry* AeDRMMessageGetEntry(AeDRMMessage* pMessage, int32_t deviceId, int32_t type,
                                        const char* owner, int empty);
AeDRMMessageEntry* AeDRMMessageFindEntry(AeDRMMessage* pMessage, int32_t deviceId);
// Appends the node under the element when the message stays within its limit (1); otherwise
// destroys the node (0). Nothing is added under an element written as empty.
int AeDRMMessageAddChild(AeDRMMessage* pMessage, AeXMLElement* pElement, AeXMLNode* pNode);
int AeDRMMessageAddRegistration(AeDRMMessage* pMessage, int32_t deviceId, const char* owner,
                                const AeTime* pPingRate);
int AeDRMMessageAddPing(AeDRMMessage* pMessage, int32_t deviceId, const char* owner);
int AeDRMMessageAddStatus(AeDRMMessage* pMessage, int32_t deviceId, const char* owner);
int AeDRMMessageAddMaintenance(AeDRMMessage* pMessage, int32_t deviceId, const char* owner);
int AeDRMMessageAddData(AeDRMMessage* pMessage, int32_t deviceId, const char* owner,
                        const char* pData, int32_t length);

AeXMLElement* AeDRMNewDataElement(void);
// Adds one "Di" for the item under the "Da"; 0 when out of memory or the type is unknown.
int AeDRMDataItemToXML(AeXMLElement* pData, const AeDataItemRecord* pItem, int withTime);
// Appends the item's "Di" in its serialized form, as AeDRMDataItemToXML places it, without
// building a tree; 0 (and nothing appended) for an unknown type, a number that is not finite,
// or no memory.
int AeDRMWriteDataItem(AeArray* pOutput, const AeDataItemRecord* pItem, int withTime);
AeXMLElement* AeDRMNewPingRateElement(const AeTime* pRate);
AeXMLElement* AeDRMNewDeviceElement(int32_t deviceId, const char* owner, int empty);
AeXMLElement* AeDRMNewSOAPStatusElement(const char* cmdId, const char* userId,
                                        const AeSoapStatus* pStatus);
AeError AeDRMQueueSOAPStatus(int32_t deviceId, int32_t serverId, uint32_t priority,
                             const AeDRMSOAPCommandId* pId, const AeSoapStatus* pStatus);
AeError AeDRMQueuePingRate(int32_t deviceId, int32_t serverId, uint32_t priority,
                           const AeTime* pRate);
// The time text: "systime" in server-time mode unless forced, else ISO-8601 UTC.
void AeDRMFormatTime(const AeTime* pTime, char* pOutput, int32_t size, int forced);

// Replies. The reader refuses a DOCTYPE (no entity can be declared) and bounds what it keeps.
typedef AeXMLDocument AeDRMReply;
enum {
    AeDRMReplyMaxBytes = 1048576,
    AeDRMReplyMaxDepth = 32,
    AeDRMReplyMaxNodes = 65536,
    AeDRMReplyMaxAttributes = 64
};

AeDRMReply* AeDRMReplyNew(void);
void AeDRMReplyDestroy(AeDRMReply* pReply);
// 1 when the bytes are a well-formed document within the bounds, else 0.
int AeDRMReplyParse(AeDRMReply* pReply, const char* pData, int32_t length);
AeXMLElement* AeDRMReplyFirstCommand(AeDRMReply* pReply);
AeXMLElement* AeDRMReplyFindCommand(AeXMLNode* pNode);
AeXMLElement* AeDRMReplyNextCommand(AeXMLElement* pCommand);

#endif  // AGENT_XML_AEDRMMESSAGE_H
