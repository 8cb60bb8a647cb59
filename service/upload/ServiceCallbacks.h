// The plain functions the service gives the reporting agent. Each reaches the upload
// scheduler whose run is inside the agent; outside a run they do nothing (the log sink still
// logs).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "agent/Ae.h"

namespace service {

// Formats the agent's message into a buffer of 2048 bytes (longer text is cut at 2047 bytes)
// and writes the result to the log as text, one line, with the password of any
// "scheme://user:password@" replaced by "***". Level and category are not used.
extern "C" void ServiceLogCallback(int32_t level, uint32_t categoryMask, const char* format,
                                   va_list args);
// The scheduler's onWebError, onQueueStatus and onSetTag (the SetTag arguments are not used:
// the reply status keeps the agent's preset "not implemented").
extern "C" void ServiceWebErrorCallback(int32_t serverId, AeError error);
extern "C" void ServiceQueueStatusCallback(int32_t status);
extern "C" void ServiceSetTagCallback(int32_t deviceId, AeDataItemRecord* item,
                                      AeSoapStatus* status);

}  // namespace service
