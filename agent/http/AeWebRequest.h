// The HTTP request a caller fills in (address, version, method, body, timeout, callbacks)
// and that receives the response's status, headers and error; and the header list.
#ifndef AGENT_HTTP_AEWEBREQUEST_H
#define AGENT_HTTP_AEWEBREQUEST_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/http/AeURL.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeList.h"

struct AeWebProxy;
struct AeWebRequest;

typedef void (*AeWebRequestErrorFunc)(AeWebRequest* pRequest, AeError error);
typedef int (*AeWebRequestStatusFunc)(AeWebRequest* pRequest, int32_t status);
typedef int (*AeWebRequestDataFunc)(AeWebRequest* pRequest, int32_t offset, const char* pData,
                                    int32_t size);
typedef void (*AeWebRequestCompletedFunc)(AeWebRequest* pRequest);

struct AeWebHeader {
    char* pName;
    char* pValue;
};

struct AeWebRequest {
    AeURL* pURL;
    char* pVersion;  // "1.1"
    char* pMethod;   // "GET"
    char* pHost;
    uint16_t iPort;  // 80
    char* pPath;     // "/"
    char* pUser;
    char* pPassword;
    char* pContentType;   // NULL sends "application/octet-stream"
    const char* pEntity;  // the body, owned by the caller
    int32_t iEntitySize;
    int32_t bPersistent;
    int32_t bSecure;
    AeTime timeOut;  // inactivity timeout, {30, 0}
    AeList* pExtraHeaders;
    AeList* pResponseHeaders;
    int32_t iResponseStatus;
    AeError iError;
    void* pUserData;
    AeWebProxy* pProxy;  // per-request proxy choice, not owned
    AeWebRequestErrorFunc pOnError;
    AeWebRequestStatusFunc pOnResponse;
    AeWebRequestDataFunc pOnEntity;
    AeWebRequestCompletedFunc pOnCompleted;
};

AeWebRequest* AeWebRequestNew(void);
void AeWebRequestDestroy(AeWebRequest* pRequest);
// Takes secure flag, host, port, path ("/" when empty), user and password from the URL;
// 0 when the URL object cannot be made or the text is invalid.
int AeWebRequestSetURL(AeWebRequest* pRequest, const char* url);
void AeWebRequestSetPath(AeWebRequest* pRequest, const char* path);
void AeWebRequestSetVersion(AeWebRequest* pRequest, const char* version);
void AeWebRequestSetMethod(AeWebRequest* pRequest, const char* method);
int AeWebRequestAddResponseHeader(AeWebRequest* pRequest, const char* name, const char* value);
// Status 0, error 0, response headers freed: done before every start of the request.
void AeWebRequestReset(AeWebRequest* pRequest);

// Header lists: AeList of AeWebHeader, names compared without regard to case.
int AeWebHeaderCompare(void* pHeader, void* pName);
void AeWebHeaderDestroy(void* pHeader);
AeList* AeWebHeaderListNew(void);
void AeWebHeaderListDestroy(AeList* pList);
// Appends copies of both texts (duplicates kept); 1, or 0 when out of memory.
int AeWebHeaderListAdd(AeList* pList, const char* name, const char* value);
const char* AeWebHeaderListGetValue(AeList* pList, const char* name);
void AeWebHeaderListClear(AeList* pList);
// One "name: value" CR LF line per header, in list order; 1, or 0 when out of memory.
int AeWebHeaderListWrite(AeList* pList, AeBuffer* pBuffer);

#endif  // AGENT_HTTP_AEWEBREQUEST_H
