/*
 * Creates, fills and frees the request record that a caller sets up before sending, and keeps its
 * header lists. A new request starts as an HTTP 1.1 GET of "/" on port 80 with a 30 second
 * timeout. Destroy frees the URL object, every owned string and both header lists, but not the
 * caller's body. Header lists are AeLists of AeWebHeader whose names match without regard to case.
 * Lists are created on first use, and AeWebHeaderListWrite turns one into request header lines.
 */
#include "agent/http/AeWebRequest.h"

#include <strings.h>
#include <cstring>

#include "agent/util/AeString.h"

AeWebRequest* AeWebRequestNew(void) {
    AeWebRequest* pRequest = static_cast<AeWebRequest*>(AeAlloc(sizeof(AeWebRequest)));
    if (!pRequest)
        return nullptr;
    // Zeroing first leaves every optional field null, so Destroy below has a known state to free
    // from.
    memset(pRequest, 0, sizeof(AeWebRequest));
    AeSetString(&pRequest->pVersion, "1.1", -1);
    AeSetString(&pRequest->pMethod, "GET", -1);
    AeSetString(&pRequest->pPath, "/", -1);
    pRequest->iPort = 80;
    pRequest->timeOut.iSec = 30;
    // A failed copy leaves its field null, so this one check covers all three defaults.
    if (!pRequest->pVersion || !pRequest->pMethod || !pRequest->pPath) {
        AeWebRequestDestroy(pRequest);
        return nullptr;
    }
    return pRequest;
}

void AeWebRequestDestroy(AeWebRequest* pRequest) {
    if (!pRequest)
        return;
    AeURLDestroy(pRequest->pURL);
    AeSetString(&pRequest->pVersion, nullptr, 0);
    AeSetString(&pRequest->pMethod, nullptr, 0);
    AeSetString(&pRequest->pHost, nullptr, 0);
    AeSetString(&pRequest->pPath, nullptr, 0);
    AeSetString(&pRequest->pUser, nullptr, 0);
    AeSetString(&pRequest->pPassword, nullptr, 0);
    AeSetString(&pRequest->pContentType, nullptr, 0);
    AeWebHeaderListDestroy(pRequest->pExtraHeaders);
    AeWebHeaderListDestroy(pRequest->pResponseHeaders);
    AeFree(pRequest);
}

int AeWebRequestSetURL(AeWebRequest* pRequest, const char* url) {
    // The URL object is created on the first call and reused by later ones.
    if (!pRequest->pURL) {
        pRequest->pURL = AeURLNew();
        if (!pRequest->pURL)
            return 0;
    }
    if (!AeURLSet(pRequest->pURL, url))
        return 0;
    AeURL* u = pRequest->pURL;
    pRequest->bSecure = u->bSecure;
    AeSetString(&pRequest->pHost, u->pHost, -1);
    pRequest->iPort = u->iPort;
    // Goes through AeWebRequestSetPath so that a null or empty URL path becomes "/".
    AeWebRequestSetPath(pRequest, u->pPath);
    AeSetString(&pRequest->pUser, u->pUser, -1);
    AeSetString(&pRequest->pPassword, u->pPassword, -1);
    // Only host and path decide the result; user and password may stay null.
    return pRequest->pHost && pRequest->pPath;
}

void AeWebRequestSetPath(AeWebRequest* pRequest, const char* path) {
    // For example, "" and nullptr both store "/", while "/a" is stored as given.
    AeSetString(&pRequest->pPath, (path && path[0]) ? path : "/", -1);
}

void AeWebRequestSetVersion(AeWebRequest* pRequest, const char* version) {
    AeSetString(&pRequest->pVersion, version, -1);
}

void AeWebRequestSetMethod(AeWebRequest* pRequest, const char* method) {
    AeSetString(&pRequest->pMethod, method, -1);
}

int AeWebRequestAddResponseHeader(AeWebRequest* pRequest, const char* name, const char* value) {
    // The response list is created lazily and survives until AeWebRequestReset or Destroy.
    if (!pRequest->pResponseHeaders) {
        pRequest->pResponseHeaders = AeWebHeaderListNew();
        if (!pRequest->pResponseHeaders)
            return 0;
    }
    return AeWebHeaderListAdd(pRequest->pResponseHeaders, name, value);
}

void AeWebRequestReset(AeWebRequest* pRequest) {
    pRequest->iResponseStatus = 0;
    pRequest->iError = AeEOK;
    AeWebHeaderListDestroy(pRequest->pResponseHeaders);
    // Nulling the pointer makes the next AeWebRequestAddResponseHeader build a fresh list.
    pRequest->pResponseHeaders = nullptr;
}

// The list's match function: the first argument is a stored header, the second the searched name,
// and 0 means equal ignoring case.
int AeWebHeaderCompare(void* pHeader, void* pName) {
    return strcasecmp(static_cast<AeWebHeader*>(pHeader)->pName, static_cast<const char*>(pName));
}

void AeWebHeaderDestroy(void* pHeader) {
    AeWebHeader* h = static_cast<AeWebHeader*>(pHeader);
    AeSetString(&h->pName, nullptr, 0);
    AeSetString(&h->pValue, nullptr, 0);
    AeFree(h);
}

AeList* AeWebHeaderListNew(void) {
    return AeListNew(AeWebHeaderCompare, AeWebHeaderDestroy);
}

void AeWebHeaderListDestroy(AeList* pList) {
    AeListDestroy(pList);
}

int AeWebHeaderListAdd(AeList* pList, const char* name, const char* value) {
    AeWebHeader* h = static_cast<AeWebHeader*>(AeAlloc(sizeof(AeWebHeader)));
    if (!h)
        return 0;
    h->pName = nullptr;
    h->pValue = nullptr;
    AeSetString(&h->pName, name, -1);
    AeSetString(&h->pValue, value, -1);
    // On any failure the header is freed whole, so no half-filled entry reaches the list.
    if (!h->pName || !h->pValue || !AeListAdd(pList, h)) {
        AeWebHeaderDestroy(h);
        return 0;
    }
    return 1;
}

const char* AeWebHeaderListGetValue(AeList* pList, const char* name) {
    if (!pList)
        return nullptr;
    AeListNode* pNode = AeListFind(pList, const_cast<char*>(name));
    return pNode ? AeListData(pNode, AeWebHeader)->pValue : nullptr;
}

void AeWebHeaderListClear(AeList* pList) {
    if (pList)
        AeListClear(pList);
}

int AeWebHeaderListWrite(AeList* pList, AeBuffer* pBuffer) {
    if (!pList)
        return 1;
    for (AeListNode* n = pList->pFirstNode; n; n = n->pNext) {
        AeWebHeader* h = AeListData(n, AeWebHeader);
        int32_t nameLength = static_cast<int32_t>(strlen(h->pName));
        int32_t valueLength = static_cast<int32_t>(strlen(h->pValue));
        // AeBufferWriteLn adds CR LF, hence valueLength + 2; "Host" with "a.b" writes 4 + 2 + 5
        // bytes.
        if (AeBufferWrite(pBuffer, h->pName, nameLength) != nameLength ||
            AeBufferWrite(pBuffer, ": ", 2) != 2 ||
            AeBufferWriteLn(pBuffer, h->pValue, valueLength) != valueLength + 2)
            return 0;
    }
    return 1;
}
