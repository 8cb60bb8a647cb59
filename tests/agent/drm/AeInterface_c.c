/* Compiled as C: the agent's public header must serve a C program. */
#include "agent/Ae.h"

#include <string.h>

static int g_status = -1;

static void OnQueueStatus(int32_t status) {
    g_status = status;
}

static void QuietLog(int32_t level, uint32_t categoryMask, const char* format, va_list args) {
    (void)level;
    (void)categoryMask;
    (void)format;
    (void)args;
}

/* Runs the interface from C; 0 when every step answered as expected, else the failing step. */
int AeInterfaceFromC(void) {
    AeTimeValue rate = {5, 0};
    AeDataItemRecord item;
    int32_t server = -1, device = -1;
    if (AeInitialize() != AeEOK)
        return 1;
    AeSetLogHandler(QuietLog);
    AeDRMSetQueueStatusHandler(OnQueueStatus);
    if (AeDRMAddServer(AeDRMServerPrimary, "https://127.0.0.1/eMessage", "owner", &rate, &server) !=
            AeEOK ||
        server != 0)
        return 2;
    if (AeDRMAddDevice(AeDRMDevicePrimary, "model", "serial", &device) != AeEOK || device != 0)
        return 3;
    memset(&item, 0, sizeof(item));
    item.pName = "depId";
    item.iType = STRING;
    item.iQuality = AeQualityGood;
    item.value.pString = "143";
    if (AeDRMPostDataItem(device, server, 1, &item) != AeEOK || g_status != AeQueueNonEmpty)
        return 4;
    if (strcmp(AeErrorText(AeEBadURL), "Bad URL") != 0 || AeErrorText(36) != NULL)
        return 5;
    AeCleanup();
    return 0;
}
