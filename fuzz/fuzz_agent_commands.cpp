// What a server's commands carry: any reply is read and its commands handled as the agent
// handles them (statuses with codes, owners, intervals and addresses; SetTag items with their
// values; ping rates with their durations). Every item handed to the caller is whole, every
// rate and interval a usable one, and everything queued in answer is well-formed XML.
// fuzz-deps: agent
// fuzz-max-len: 1048592
#include <expat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "agent/Ae.h"
#include "agent/drm/AeDRM.h"
#include "agent/drm/AeDRMCommands.h"
#include "agent/drm/AeDRMQueue.h"
#include "agent/util/AeList.h"
#include "agent/xml/AeDRMMessage.h"

namespace {

void QuietLog(int32_t, uint32_t, const char*, va_list) {}

void OnSetTag(int32_t deviceId, AeDataItemRecord* item, AeSoapStatus* status) {
    if (deviceId < 0 || !item || !item->pName || item->iType < ANALOG || item->iType > STRING)
        abort();
    if (item->iType == ANALOG && !std::isfinite(item->value.dAnalog))
        abort();
    if (item->iType == STRING && !item->value.pString)
        abort();
    // The caller's answer goes into the reply: a text of its own, with bytes to escape.
    status->iCode = 0;
    status->pText = "set <&> \x01\xff";
}

bool WellFormed(const char* text, int32_t length) {
    XML_Parser p = XML_ParserCreate("UTF-8");
    bool ok = XML_Parse(p, text, length, 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(AeDRMReplyMaxBytes))
        return 0;
    AeInitialize();
    AeSetLogHandler(QuietLog);
    AeDRMSetTagCommandHandler(OnSetTag);
    int32_t id = -1;
    AeTimeValue rate{5, 0};
    AeDRMAddDevice(AeDRMDevicePrimary, "m", "s", &id);
    AeDRMAddDevice(AeDRMDeviceManaged, "m", "t", &id);
    AeDRMAddServer(AeDRMServerPrimary, "http://127.0.0.1/eMessage", nullptr, &rate, &id);
    AeDRMReply* reply = AeDRMReplyNew();
    AeList* statuses = AeListNew(nullptr, AeDRMStatusEntryDestroy);
    if (reply && statuses &&
        AeDRMReplyParse(reply, reinterpret_cast<const char*>(data), static_cast<int32_t>(size))) {
        AeDRMHandleCommands(reply, AeDRMPrimaryServerId, statuses);
        for (AeListNode* n = statuses->pFirstNode; n; n = n->pNext) {
            if (AeListData(n, AeDRMStatusEntry)->iInterval < 1)
                abort();
        }
        const AeDRMServer* server = AeDRMGetServer(AeDRMPrimaryServerId);
        if (server->pingRate.iSec < 0 ||
            (server->pingRate.iSec == 0 && server->pingRate.iMicroSec <= 0))
            abort();  // a rate of nothing would have the agent ping without pause
        AeListNode* at = AeDRMQueueFirst(g_drmSettings.pQueue);
        while (AeDRMQueueItem* item = AeDRMQueueNext(g_drmSettings.pQueue, &at)) {
            if (!WellFormed(AeArrayGet(item->pContent), AeArrayCount(item->pContent)))
                abort();
        }
        AeDRMQueueRelease(g_drmSettings.pQueue);
    }
    AeListDestroy(statuses);
    AeDRMReplyDestroy(reply);
    AeCleanup();
    return 0;
}
