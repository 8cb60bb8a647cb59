// The reporting agent's part of a run: the agent's calls in their order, and the four plain
// functions the agent calls back on the upload worker.
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "agent/Ae.h"
#include "platform/base/log.h"
#include "service/upload/ServiceCallbacks.h"
#include "service/upload/UploadScheduler.h"

namespace service {
namespace {

// The scheduler whose run is inside the agent; the callbacks have no context argument.
std::atomic<UploadScheduler*> g_reportingUploads{nullptr};

// After the first call without a limit, calls of one second each while the queue still holds
// items: enough for a slow server to answer (30 s in all).
constexpr int kOneSecondCalls = 30;

// Every item of a run at the priority the agent gives its own replies and notices: none of
// them is more urgent than another.
constexpr uint32_t kItemPriority = 1;

const char* errorText(AeError error) {
    const char* text = AeErrorText(static_cast<uint32_t>(error));
    return text ? text : "unknown error";
}

void logResult(const char* call, AeError error) {
    base::logf("%s terminated with %s ", call, errorText(error));
}

// Replaces the password of every "scheme://user:password@" in the line with "***".
void maskPasswords(std::string& line) {
    for (size_t at = line.find("://"); at != std::string::npos; at = line.find("://", at + 3)) {
        const size_t start = at + 3;
        const size_t end = line.find_first_of("/?# \t\r\n", start);
        const std::string_view authority(line.data() + start,
                                         (end == std::string::npos ? line.size() : end) - start);
        const size_t atSign = authority.rfind('@');
        if (atSign == std::string_view::npos)
            continue;
        const size_t colon = authority.substr(0, atSign).find(':');
        if (colon == std::string_view::npos)
            continue;
        line.replace(start + colon + 1, atSign - colon - 1, "***");
    }
}

// The agent tells a status other than 200 only in this line of its log, at level ERROR,
// followed by the address and ": " and the status.
constexpr std::string_view kHttpStatusLine = "Unexpected HTTP status received while posting to ";

// The status of such a line, or 0.
int httpStatusOf(const std::string& line) {
    const size_t colon = line.rfind(": ");
    if (!line.starts_with(kHttpStatusLine) || colon == std::string::npos)
        return 0;
    int status = 0;
    const char* first = line.data() + colon + 2;
    const char* last = line.data() + line.size();
    const auto [end, error] = std::from_chars(first, last, status);
    return error == std::errc() && end == last ? status : 0;
}

AeDataItemRecord recordOf(const UploadItem& item) {
    AeDataItemRecord record{};
    record.pName = item.name.c_str();
    record.iType = item.type;
    record.iQuality = AeQualityGood;
    record.timeStamp = {item.timestamp, 0};
    switch (item.type) {
        case ANALOG:
            record.value.dAnalog = item.analog;
            break;
        case DIGITAL:
            record.value.iDigital = item.digital;
            break;
        default:
            record.value.pString = item.text.c_str();
            break;
    }
    return record;
}

}  // namespace

extern "C" void ServiceLogCallback(int32_t level, uint32_t /*categoryMask*/, const char* format,
                                   va_list args) {
    char buffer[2048];
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (length < 0)
        return;
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    maskPasswords(line);
    base::log(line);  // as text: the agent's output is never a format again
    if (level == AeLogError) {
        if (const int status = httpStatusOf(line); status != 0) {
            if (auto* uploads = g_reportingUploads.load())
                uploads->onHttpStatus(status);
        }
    }
}

extern "C" void ServiceWebErrorCallback(int32_t serverId, AeError error) {
    if (auto* uploads = g_reportingUploads.load())
        uploads->onWebError(serverId, error);
}

extern "C" void ServiceQueueStatusCallback(int32_t status) {
    if (auto* uploads = g_reportingUploads.load())
        uploads->onQueueStatus(status);
}

extern "C" void ServiceSetTagCallback(int32_t /*deviceId*/, AeDataItemRecord* /*item*/,
                                      AeSoapStatus* /*status*/) {
    // The reply status keeps the agent's preset "not implemented".
    if (auto* uploads = g_reportingUploads.load())
        uploads->onSetTag();
}

bool reportThroughAgent(UploadScheduler& uploads, const UploadRequest& request) {
    g_reportingUploads = &uploads;
    logResult("AeInitialize", AeInitialize());
    AeSetLogHandler(ServiceLogCallback);
    AeDRMSetWebErrorHandler(ServiceWebErrorCallback);
    AeDRMSetQueueStatusHandler(ServiceQueueStatusCallback);
    AeDRMSetTagCommandHandler(ServiceSetTagCallback);
    logResult("AeWebSetSSL", AeWebSetSSL(AeWebSSLMedium, AeTrue,
                                         request.caFile ? request.caFile->c_str() : nullptr));

    int32_t serverId = 0;
    int32_t deviceId = 0;
    const AeTimeValue pingRate{5, 0};
    logResult("AeDRMAddServer", AeDRMAddServer(AeDRMServerPrimary, request.serverURL.c_str(),
                                               kReportingOwner, &pingRate, &serverId));
    logResult("AeDRMAddDevice", AeDRMAddDevice(AeDRMDevicePrimary, kReportingDeviceModel,
                                               request.serialNumber.c_str(), &deviceId));
    AeDRMUseServerTime(AeFalse);

    bool allPosted = true;
    for (const UploadItem& item : request.items) {
        const AeDataItemRecord record = recordOf(item);
        const AeError result = AeDRMPostDataItem(deviceId, serverId, kItemPriority, &record);
        base::logf("%s AeDRMPostDataItem terminated with %s ", item.name.c_str(),
                   errorText(result));
        allPosted = allPosted && result == AeEOK;
    }

    base::log("connecting");
    // The first call returns once nothing is being sent, as a call without a limit does, but
    // within a bound: a server that answers slowly and never registers the device makes every
    // tick send again, so the agent would never find itself idle.
    const AeTimeValue firstCallBound{kOneSecondCalls, 0};
    AeDRMSetReturnWhenIdle(AeTrue);
    logResult("AeDRMExecute", AeDRMExecute(&firstCallBound));
    AeDRMSetReturnWhenIdle(AeFalse);
    // That may be before the items went out. Go on in one-second calls while items remain and
    // nothing has failed (a transport error, or an HTTP status other than 200): a failure puts
    // the agent's next try (30 s on) beyond these calls, and the service retries later. The
    // program ending stops them too.
    const AeTimeValue oneSecond{1, 0};
    for (int i = 0; i < kOneSecondCalls && uploads.status() != AeQueueEmpty &&
                    !uploads.failureInRun() && !uploads.uploadsStopped();
         ++i) {
        logResult("AeDRMExecute", AeDRMExecute(&oneSecond));
    }

    AeCleanup();
    base::log("shutting down");
    g_reportingUploads = nullptr;
    return allPosted;
}

}  // namespace service
