/* The device-reporting agent's public interface.
 *
 * The agent queues data items for the devices it reports for and delivers them to a
 * device-management server as XML messages over HTTP or HTTPS, on the caller's thread,
 * inside AeDRMExecute. This header is plain C so that a C program can use the library.
 *
 * Calling order: AeInitialize; then the setters, AeWebSetSSL, AeDRMAddServer and
 * AeDRMAddDevice in any order; then AeDRMPostDataItem and AeDRMExecute as often as wanted;
 * AeCleanup last. Every text and record the caller passes is copied before the call returns.
 * The agent keeps process-wide state: use it from one thread at a time.
 *
 * Names in the agent, one rule for every name the design does not fix:
 * - A name another file can see starts with its part's prefix: Ae (the platform layer, the
 *   containers, the log), AeDRM (device management), AeWeb (the web layer), AeXML (the XML
 *   tree); then the thing, then what is done to it, in PascalCase:
 *   AeWebConnectionSetState, AeWebChunkDecoderNext. Files are named for that thing.
 * - Records are PascalCase nouns with the same prefix; their fields carry their type:
 *   p pointer, i integer, b flag (0 or 1), d double; a record held by value is a plain
 *   lower-camel noun (timeOut, lastActivity). A field that a record's fixed list of fields
 *   does not have carries "Added:" at the head of its comment.
 * - Enum constants begin with their record's or machine's name (AeWebConnectionClosed,
 *   AeWebChunkData); bounds begin with the part's prefix and Max (AeWebMaxBody). Each state
 *   machine has one setter named ...SetState and a ...StateName table.
 * - Inside a file (an anonymous namespace) helpers are PascalCase verb phrases without prefix
 *   (ReadBody, SetState), constants kPascalCase.
 * - Test seams are AeSet...Failure (the nth call fails, once or for ever) and AeSet...
 *   replacements of a system function (AeSetClock). */
#ifndef AGENT_AE_H
#define AGENT_AE_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes. Append-only: a number once given never changes meaning. */
typedef int AeError;
enum {
    AeEOK = 0,
    AeEInternal = 1,
    AeEInvalidArg = 2,
    AeEMemory = 3,
    AeEExist = 4,
    AeENetGeneral = 5,
    AeENetTimeout = 6,
    AeENetWouldBlock = 7,
    AeENetUnknownHost = 8,
    AeENetConnLost = 9,
    AeENetConnRefused = 10,
    AeENetConnReset = 11,
    AeENetConnAborted = 12,
    AeENetNotConn = 13,
    AeEWebBadResponse = 14,
    AeEWebAuthFailed = 15,
    AeEWebAuthUnsupported = 16,
    AeESSLGeneral = 17,
    AeESSLWeakerCipher = 18,
    AeESSLCertIssuerUnknown = 19,
    AeESSLCertInvalid = 20,
    AeESSLCertVerifyFailed = 21,
    AeESSLHandshakeFailed = 22,
    AeESocksWrongVersion = 23,
    AeESocksAuthFailed = 24,
    AeESocksGeneral = 25,
    AeESocksPerm = 26,
    AeESocksNetUnreach = 27,
    AeESocksHostUnreach = 28,
    AeESocksConnRefused = 29,
    AeESocksTTLExpired = 30,
    AeESocksBadCommand = 31,
    AeESocksBadAddress = 32,
    AeENetNetUnreach = 33,
    AeENetHostUnreach = 34,
    AeEBadURL = 35
};

/* A time value: a duration, or a timestamp in seconds since 1970-01-01 UTC.
 * Microseconds stay within 0 to 999999. */
typedef struct AeTimeValue {
    int32_t iSec;
    int32_t iMicroSec;
} AeTimeValue;

/* Data item types and qualities. */
typedef enum AeDataType { ANALOG = 0, DIGITAL = 1, STRING = 2 } AeDataType;
typedef enum AeDataQuality {
    AeQualityGood = 0,
    AeQualityBad = 1,
    AeQualityUncertain = 2
} AeDataQuality;

/* One data item. The value is read by type: dAnalog for ANALOG, iDigital for DIGITAL,
 * pString for STRING. */
typedef struct AeDataItemRecord {
    const char* pName;
    int32_t iType;
    int32_t iQuality;
    AeTimeValue timeStamp;
    union {
        double dAnalog;
        int32_t iDigital;
        const char* pString;
    } value;
} AeDataItemRecord;

/* Reply status of a server command. */
typedef struct AeSoapStatus {
    uint32_t iCode;
    const char* pText;
} AeSoapStatus;

#define AE_SOAP_SUCCESS 0x00000000u
#define AE_SOAP_INVALID_PARAMETERS 0xc0000003u
#define AE_SOAP_NOT_IMPLEMENTED 0xc0000009u
#define AE_SOAP_NO_REPLY 0xf0000001u

/* Log levels and category bits. */
enum { AeLogError = 1, AeLogWarning = 2, AeLogInfo = 3, AeLogDebug = 4, AeLogTrace = 5 };
enum {
    AeLogNetwork = 1,
    AeLogServer = 2,
    AeLogQueue = 4,
    AeLogRemote = 8,
    AeLogFileTransfer = 16,
    AeLogUpload = 32,
    AeLogDownload = 64,
    AeLogRestart = 128
};

/* A yes or no passed as an int32_t. */
enum { AeFalse = 0, AeTrue = 1 };

/* Queue status reported to the queue-status callback. */
enum { AeQueueEmpty = 0, AeQueueNonEmpty = 1, AeQueueFull = 2 };

/* Callbacks. Each is called synchronously on the thread inside the agent call causing it. */
typedef void (*AeLogHandlerFunc)(int32_t level, uint32_t categoryMask, const char* format,
                                 va_list args);
typedef void (*AeDRMWebErrorFunc)(int32_t serverId, AeError error);
typedef void (*AeDRMQueueStatusFunc)(int32_t status);
typedef void (*AeDRMSetTagFunc)(int32_t deviceId, AeDataItemRecord* pItem, AeSoapStatus* pStatus);

/* Device and server types. */
enum { AeDRMDevicePrimary = 0, AeDRMDeviceManaged = 1 };
enum { AeDRMServerPrimary = 0, AeDRMServerAdditional = 1, AeDRMServerBackup = 2 };

/* Starts the agent; must precede every other call. 0 or AeEMemory. */
AeError AeInitialize(void);
/* Shuts the agent down and frees everything it holds; only the next message id survives. */
void AeCleanup(void);
/* Installs the log sink; NULL restores the built-in one, which prints to standard output. */
void AeSetLogHandler(AeLogHandlerFunc handler);

/* Nonzero writes the literal "systime" instead of real times into messages. */
void AeDRMUseServerTime(int32_t useServerTime);
/* Nonzero lets AeDRMExecute with a time limit return as soon as nothing is being sent. */
void AeDRMSetReturnWhenIdle(int32_t returnWhenIdle);
void AeDRMSetWebErrorHandler(AeDRMWebErrorFunc handler);
void AeDRMSetQueueStatusHandler(AeDRMQueueStatusFunc handler);
void AeDRMSetTagCommandHandler(AeDRMSetTagFunc handler);

/* Adds a device: 0, AeEMemory, or AeEExist for a second primary device or a device with the
 * same model and serial number. */
AeError AeDRMAddDevice(int32_t type, const char* modelNumber, const char* serialNumber,
                       int32_t* pDeviceId);
/* Adds a server: 0, AeEMemory, AeEExist for a second primary or backup server, or AeEBadURL. */
AeError AeDRMAddServer(int32_t type, const char* url, const char* owner,
                       const AeTimeValue* pPingRate, int32_t* pServerId);
/* Serializes the item at once and queues it; larger priorities are more urgent. 0 also when
 * the queue discarded an item for lack of room (the queue status then reports 2). */
AeError AeDRMPostDataItem(int32_t deviceId, int32_t serverId, uint32_t priority,
                          const AeDataItemRecord* pItem);

/* TLS levels: the suites offered, and the fewest bits of strength a handshake may end with
 * (a weaker one ends the connection with AeESSLWeakerCipher). */
enum {
    AeWebSSLNone = 0,    /* no TLS: an "https" address fails with AeESSLGeneral */
    AeWebSSLDefault = 1, /* the TLS library's defaults but null, anonymous, export, RC4 */
    AeWebSSLMedium = 2,  /* forward-secret AEAD suites of TLS 1.2, and TLS 1.3; 128 bits */
    AeWebSSLHigh = 3     /* AES128-SHA, AES256-SHA, DES-CBC3-SHA, and TLS 1.3; 168 bits */
};

/* TLS set-up at a level above (any other nonzero level acts as AeWebSSLDefault). The
 * server's certificate is always verified; caFile adds trusted roots when verifyServer is not
 * AeFalse. 0 or AeESSLGeneral. */
AeError AeWebSetSSL(int32_t level, int32_t verifyServer, const char* caFile);

/* The text of an error code; NULL for codes of 36 or more. */
const char* AeErrorText(uint32_t error);

/* Runs the agent on the caller's thread until nothing is left to send (no limit) or until
 * the limit has passed. 0, AeEInvalidArg when there is no primary device, AeENetGeneral
 * when waiting on the network failed. */
AeError AeDRMExecute(const AeTimeValue* pTimeLimit);

#ifdef __cplusplus
}
#endif

#endif /* AGENT_AE_H */
