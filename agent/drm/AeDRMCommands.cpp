/*
 * Handles the commands in a server's reply. Proxy responses become status entries appended to the
 * caller's list. A SetTag command is checked and passed to the caller's tag callback, and a
 * ping-rate command changes the server's rate. Every command for a known device other than a proxy
 * response gets a reply status queued, unless the status says no reply. Numbers in command text go
 * through AeDRMReadDecimal, which accepts only a whole decimal text within a given range.
 */
#include "agent/drm/AeDRMCommands.h"

#include <strings.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "agent/util/AeString.h"

// A new entry has no owner or URL and an interval of 120, which ReadStatuses replaces when an
// "Inst" gives a valid one.
AeDRMStatusEntry* AeDRMStatusEntryNew(int32_t code, int32_t allDevices, int32_t deviceId) {
    AeDRMStatusEntry* e = static_cast<AeDRMStatusEntry*>(AeAlloc(sizeof(AeDRMStatusEntry)));
    if (!e)
        return nullptr;
    memset(e, 0, sizeof(AeDRMStatusEntry));
    e->iCode = code;
    e->bAllDevices = allDevices;
    e->iDeviceId = deviceId;
    e->iInterval = 120;
    return e;
}

void AeDRMStatusEntryDestroy(void* pEntry) {
    AeDRMStatusEntry* e = static_cast<AeDRMStatusEntry*>(pEntry);
    AeSetString(&e->pOwner, nullptr, 0);
    AeSetString(&e->pURL, nullptr, 0);
    AeFree(e);
}

static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Accepts blanks around the number, one sign, at least one digit and nothing else. Example: " -42
// " gives -42, while "4 2", "" and "0x10" fail. The overflow test runs before each digit and is
// conservative near INT64_MAX. The range check applies after the sign. On failure *pValue is left
// untouched.
int AeDRMReadDecimal(const char* text, int64_t min, int64_t max, int64_t* pValue) {
    if (!text)
        return 0;
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return 0;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value > (INT64_MAX - 9) / 10)
            return 0;
        value = value * 10 + (*p - '0');
        ++p;
    }
    while (IsBlank(*p))
        ++p;
    if (*p != '\0')
        return 0;
    if (negative)
        value = -value;
    if (value < min || value > max)
        return 0;
    *pValue = value;
    return 1;
}

namespace {

// Each numeric "Status" child becomes an entry for all devices, keyed to the primary device id.
// Only the sibling right after it is read as its "Inst". An "intv" outside 1 to INT32_MAX keeps
// the default of 120. An entry whose list insertion fails is dropped silently.
void ReadStatuses(AeXMLElement* command, AeList* statusList) {
    for (AeXMLElement* s = AeXMLElementFirstChild(command); s; s = AeXMLElementNextSibling(s)) {
        if (strcasecmp(AeXMLElementName(s), "Status") != 0)
            continue;
        int64_t code = 0;
        // Only a decimal number confirms anything; any other text is no status.
        if (!AeDRMReadDecimal(AeXMLElementText(s), INT32_MIN, INT32_MAX, &code))
            continue;
        AeDRMStatusEntry* e =
            AeDRMStatusEntryNew(static_cast<int32_t>(code), 1, AeDRMPrimaryDeviceId);
        if (!e)
            continue;
        AeSetString(&e->pOwner, AeXMLElementAttributeValue(s, "owner"), -1);
        AeXMLElement* inst = AeXMLElementNextSibling(s);
        if (inst && strcasecmp(AeXMLElementName(inst), "Inst") == 0) {
            int64_t interval = 0;
            if (AeDRMReadDecimal(AeXMLElementAttributeValue(inst, "intv"), 1, INT32_MAX, &interval))
                e->iInterval = static_cast<int32_t>(interval);
            AeSetString(&e->pURL, AeXMLElementAttributeValue(inst, "url"), -1);
        }
        if (!AeListAdd(statusList, e))
            AeDRMStatusEntryDestroy(e);
    }
}

// A command without both "mn" and "sn" goes to id 0, even when no primary device was added. It
// returns -1 when no device matches the pair.
int32_t FindDevice(AeXMLElement* command) {
    const char* mn = AeXMLElementAttributeValue(command, "mn");
    const char* sn = AeXMLElementAttributeValue(command, "sn");
    if (!mn || !sn)
        return AeDRMPrimaryDeviceId;
    for (int32_t i = 0; i < AePtrArrayCount(g_drmSettings.pDevices); ++i) {
        AeDRMDevice* d = AeDRMGetDevice(i);
        if (d && strcmp(d->pModelNumber, mn) == 0 && strcmp(d->pSerialNumber, sn) == 0)
            return i;
    }
    return -1;
}

const AeSoapStatus kInvalid = {AE_SOAP_INVALID_PARAMETERS, "invalid parameters"};

// The name, type and text point into the XML tree and are valid only during the callback. The
// timestamp is the current wall time with its seconds narrowed to 32 bits. The status stays as the
// caller set it unless the callback or a parse error changes it.
void SetTag(AeXMLElement* command, int32_t deviceId, AeSoapStatus* status) {
    AeXMLElement* item = AeXMLElementFindChild(command, "DataItem");
    const char* name = item ? AeXMLElementAttributeValue(item, "name") : nullptr;
    const char* type = item ? AeXMLElementAttributeValue(item, "type") : nullptr;
    const char* text = item ? AeXMLElementText(item) : nullptr;
    if (!name || !type || !text) {
        *status = kInvalid;
        return;
    }
    AeDataItemRecord record{};
    record.pName = name;
    record.iQuality = AeQualityGood;
    AeTime now;
    AeGetCurrentTime(&now);
    record.timeStamp.iSec = static_cast<int32_t>(now.iSec);
    record.timeStamp.iMicroSec = now.iMicroSec;
    if (strcasecmp(type, "STRING") == 0) {
        record.iType = STRING;
        record.value.pString = text;
    } else if (strcasecmp(type, "DIGITAL") == 0) {
        int64_t v = 0;
        if (!AeDRMReadDecimal(text, INT32_MIN, INT32_MAX, &v)) {
            *status = kInvalid;
            return;
        }
        record.iType = DIGITAL;
        record.value.iDigital = static_cast<int32_t>(v);
    } else if (strcasecmp(type, "ANALOG") == 0) {
        // A decimal number as the C locale writes it, whatever the process's locale.
        double v = 0;
        const char* p = text;
        while (IsBlank(*p))
            ++p;
        // std::from_chars rejects a leading '+', so it is skipped here. "+-" is left in place so
        // that it fails instead of reading as negative. Example: " +1.5e3 " gives 1500, and
        // trailing blanks are allowed.
        if (*p == '+' && p[1] != '-')
            ++p;
        const char* last = p + strlen(p);
        auto [end, error] = std::from_chars(p, last, v, std::chars_format::general);
        while (end < last && IsBlank(*end))
            ++end;
        if (error != std::errc() || end != last || !std::isfinite(v)) {
            *status = kInvalid;
            return;
        }
        record.iType = ANALOG;
        record.value.dAnalog = v;
    } else {
        *status = kInvalid;
        return;
    }
    g_drmSettings.pOnSetTag(deviceId, &record, status);
}

// Milliseconds as a time value; a rate must be positive.
bool ReadRate(const char* text, AeTime* pRate) {
    // Example: 1500 ms gives {1, 500000}. Zero, negative and non-numeric text are rejected.
    int64_t ms = 0;
    if (!AeDRMReadDecimal(text, 1, INT32_MAX, &ms))
        return false;
    *pRate = AeTime{ms / 1000, static_cast<int32_t>(ms % 1000) * 1000};
    return true;
}

// With a duration, the rate is temporary: it lasts until the last tick plus the duration, and the
// configured rate is kept to return to. Without one, the new rate also becomes the configured rate
// and any expiry is cleared. The server is the one whose reply carried the command, and the new
// rate is queued back to it as a notice.
void PingRate(AeXMLElement* command, int32_t serverId, AeSoapStatus* status) {
    AeDRMServer* server = AeDRMGetServer(serverId);
    AeXMLElement* ra = AeXMLElementFindChild(command, "Ra");
    AeTime rate{0, 0}, duration{0, 0};
    const char* durationText = ra ? AeXMLElementAttributeValue(ra, "duration") : nullptr;
    if (!server || !ra || !ReadRate(AeXMLElementText(ra), &rate) ||
        (durationText && !ReadRate(durationText, &duration))) {
        *status = kInvalid;
        return;
    }
    *status = AeSoapStatus{AE_SOAP_SUCCESS, nullptr};
    server->pingRate = rate;
    if (durationText) {
        server->pingRateExpiry = AeTimeAdd(g_drmSettings.lastTickTime, duration);
    } else {
        server->configuredPingRate = rate;
        server->pingRateExpiry = AeTime{0, 0};
    }
    AeDRMQueuePingRate(AeDRMPrimaryDeviceId, serverId, AeDRMOwnItemPriority, &rate);
}

}  // namespace

// Proxy responses are read whatever device they name. A SetTag command without a tag handler keeps
// the "not implemented" status. Replies are queued at the agent's own priority to the server the
// reply came from.
void AeDRMHandleCommands(AeDRMReply* pReply, int32_t serverId, AeList* pStatusList) {
    for (AeXMLElement* c = AeDRMReplyFirstCommand(pReply); c; c = AeDRMReplyNextCommand(c)) {
        const char* name = AeXMLElementName(c);
        if (strcasecmp(name, "EEnterpriseProxy.Response") == 0) {
            ReadStatuses(c, pStatusList);
            continue;
        }
        int32_t deviceId = FindDevice(c);
        if (deviceId < 0)
            continue;  // a device this agent does not know: no reply
        AeDRMSOAPCommandId id{AeXMLElementAttributeValue(c, "cmdId"),
                              AeXMLElementAttributeValue(c, "userId")};
        AeSoapStatus status{AE_SOAP_NOT_IMPLEMENTED, "not implemented"};
        if (strcasecmp(name, "DynamicData.SetTag") == 0) {
            if (g_drmSettings.pOnSetTag)
                SetTag(c, deviceId, &status);
        } else if (strcasecmp(name, "EEnterpriseProxy.Pu") == 0) {
            PingRate(c, serverId, &status);
        }
        if (status.iCode != AE_SOAP_NO_REPLY)
            AeDRMQueueSOAPStatus(deviceId, serverId, AeDRMOwnItemPriority, &id, &status);
    }
}
