// SOCKS negotiation steps and the SOCKS proxy settings.
#include "agent/net/AeWebSOCKS.h"

#include <cstring>

#include "agent/net/AeWeb.h"
#include "agent/os/AeLog.h"
#include "agent/os/AeOS.h"

// Builds the new settings before touching the old ones, so a failed call leaves the previous SOCKS
// proxy in place; the old proxy is destroyed only after the new one was made whole. A NULL host
// skips creation and clears the setting.
AeError AeWebSetSOCKSProxy(const char* host, uint16_t port, const char* user,
                           const char* password) {
    AeWebProxy* pProxy = nullptr;
    if (host) {
        pProxy = AeWebProxyNew(AeWebProxyNone, host, port, user, password);
        // A user or password that was passed but is missing from the result could not be stored,
        // so the partial proxy is destroyed and AeEMemory returned.
        if (!pProxy || !pProxy->pHost || (user && !pProxy->pUser) ||
            (password && !pProxy->pPassword)) {
            AeWebProxyDestroy(pProxy);
            return AeEMemory;
        }
    }
    AeWebProxyDestroy(g_webSettings.pSocksProxy);
    g_webSettings.pSocksProxy = pProxy;
    return AeEOK;
}

namespace {

// The settings are read at each call, so a step sees any change made since the previous step. The
// result is NULL when no SOCKS proxy is set or it has no user.
const char* SettingsUser() {
    return g_webSettings.pSocksProxy ? g_webSettings.pSocksProxy->pUser : nullptr;
}

const char* SettingsPassword() {
    return g_webSettings.pSocksProxy ? g_webSettings.pSocksProxy->pPassword : nullptr;
}

bool IsDottedDecimal(const char* host) {
    return host[0] != '\0' && strspn(host, ".0123456789") == strlen(host);
}

// Method selection (RFC 1928 §3).
AeError MethodPrepare(AeWebSOCKSStep* p) {
    // Credentials the authentication step could not frame are refused before the greeting.
    if (AeWebSOCKSCheckCredentials(SettingsUser(), SettingsPassword()) != AeEOK)
        return AeESocksAuthFailed;
    // The tunnel's version, which is 5 here since AeWebSOCKSTunnelBegin frames the greeting only
    // in version 5.
    p->iVersion = p->pOwner->iVersion;
    // Offers user name and password (0x02) besides no authentication (0x00) only when a user is
    // set; the request size and the writer both derive the 3- or 4-byte greeting from this count.
    p->iMethodCount = SettingsUser() ? 2 : 1;
    p->methods[0] = 0x00;
    p->methods[1] = 0x02;
    return AeEOK;
}

AeError MethodWrite(AeWebSOCKSStep* p) {
    // methods[] is not read here: the writer emits the same 00 and 02 codes from the count alone.
    AeWebSOCKSWriteMethodSelection(p->iMethodCount == 2, p->pBuffer);
    return AeEOK;
}

// Version and count bytes plus one byte per method: 3 without a user, 4 with one.
int32_t MethodRequestSize(AeWebSOCKSStep* p) {
    return p->iMethodCount + 2;
}

AeError MethodCheck(AeWebSOCKSStep* p) {
    // A method-selection reply carries no address type, address or port, hence the zeros.
    AeWebSOCKSReply reply = {p->iReplyVersion, p->iReplyCode, 0, 0, 0};
    int fallBack = 0;
    AeError rc = AeWebSOCKSCheckReply(AeWebSOCKSMethodSelection, p->iVersion, &reply, &fallBack);
    if (rc == AeEOK && fallBack) {
        AE_LOG(AeLogInfo, AeLogNetwork, "SOCKS proxy speaks version 4: falling back");
        // The lowered version is what AeWebSOCKSTunnelOnReply reads to ask for a new TCP
        // connection instead of framing another step.
        p->pOwner->iVersion = 4;
        p->iReplyCode = 0;
    }
    return rc;
}

// User name and password (RFC 1929 §2).
AeError AuthPrepare(AeWebSOCKSStep* p) {
    const char* user = SettingsUser();
    const char* password = SettingsPassword();
    // Authentication needs both texts. A password removed from the settings since the greeting, or
    // a credential over 255 bytes, ends the negotiation here before any byte is framed.
    if (!user || !password || AeWebSOCKSCheckCredentials(user, password) != AeEOK)
        return AeESocksAuthFailed;
    p->iVersion = 1;
    p->pUser = user;
    // The casts keep the length intact, since the check above limits each credential to 255 bytes.
    p->iUserLength = static_cast<uint8_t>(strlen(user));
    p->pPassword = password;
    p->iPasswordLength = static_cast<uint8_t>(strlen(password));
    return AeEOK;
}

AeError AuthWrite(AeWebSOCKSStep* p) {
    return AeWebSOCKSWriteAuthentication(p->pUser, p->pPassword, p->pBuffer);
}

int32_t AuthRequestSize(AeWebSOCKSStep* p) {
    // Version byte, ULEN and PLEN plus the two texts; e.g. user "ab" and password "xyz" give 2 + 3
    // + 3 = 8 bytes.
    return p->iUserLength + p->iPasswordLength + 3;
}

// CONNECT (RFC 1928 §4; version 4 as its servers speak it). The agent resolves the tunnel
// host itself: the proxy is given an IPv4 address, never a name.
AeError ConnectPrepare(AeWebSOCKSStep* p) {
    AeWebSOCKSTunnel* pTunnel = p->pOwner;
    // A missing tunnel host becomes the empty name, which is not dotted decimal and so goes to the
    // name lookup.
    const char* host = pTunnel->pTunnelHost ? pTunnel->pTunnelHost : "";
    uint32_t address = 0;
    if (IsDottedDecimal(host)) {
        if (!AeInetAddress(host, &address))
            return AeENetUnknownHost;
    } else if (!AeWebDNSCacheLookup(host, &address)) {
        if (AeGetHostAddress(host, &address) != AeEOK)
            return AeENetUnknownHost;
        AeWebDNSCacheAdd(host, address);
    }
    pTunnel->iTunnelAddress = address;
    p->iVersion = pTunnel->iVersion;
    p->iCommand = 1;
    p->iAddressType = 1;
    p->iAddress = address;
    // Already in network order, because the SOCKS connection stores the port through htons.
    p->iPort = pTunnel->iTunnelPort;
    // Version 4 sends this as its user id. Without a user it is empty, so the request ends with
    // just its terminating zero byte.
    p->pUserId = SettingsUser() ? SettingsUser() : "";
    return AeEOK;
}

AeError ConnectWrite(AeWebSOCKSStep* p) {
    AeWebSOCKSWriteConnect(p->iVersion, p->iAddress, p->iPort, p->pUserId, p->pBuffer);
    return AeEOK;
}

int32_t ConnectRequestSize(AeWebSOCKSStep* p) {
    // Version 5 gives 10 bytes; version 4 gives 9 plus the user id's length, e.g. 9 for an empty
    // user id.
    return AeWebSOCKSRequestSize(AeWebSOCKSConnectRequest, p->iVersion, p->pUserId, nullptr);
}

// Reading and judging replies is the same for every kind.
AeError ReadReply(AeWebSOCKSStep* p) {
    AeWebSOCKSReply reply;
    // The buffer is the one AeWebSOCKSStepExpectReply sized for the reply, so iBufferSize equals
    // the exact size the reader demands.
    AeError rc = AeWebSOCKSReadReply(p->iKind, p->iVersion, p->pBuffer, p->iBufferSize, &reply);
    p->iReplyVersion = reply.iVersion;
    p->iReplyCode = reply.iCode;
    p->iReplyAddressType = reply.iAddressType;
    p->iReplyAddress = reply.iAddress;
    p->iReplyPort = reply.iPort;
    return rc;
}

// Shared by the connect and authentication steps; the fall-back flag is ignored, as the checker
// sets it only for method selection.
AeError CheckReply(AeWebSOCKSStep* p) {
    AeWebSOCKSReply reply = {p->iReplyVersion, p->iReplyCode, p->iReplyAddressType,
                             p->iReplyAddress, p->iReplyPort};
    int fallBack = 0;
    return AeWebSOCKSCheckReply(p->iKind, p->iVersion, &reply, &fallBack);
}

int32_t ReplySize(AeWebSOCKSStep* p) {
    return AeWebSOCKSReplySize(p->iKind, p->iVersion);
}

// Entries follow the order AeWebSOCKSStepOps declares: prepare, check, write, read, request size,
// reply size. Only the method step has its own check; every kind shares the reply reading and
// sizing.
const AeWebSOCKSStepOps kMethodOps = {MethodPrepare, MethodCheck,       MethodWrite,
                                      ReadReply,     MethodRequestSize, ReplySize};
const AeWebSOCKSStepOps kConnectOps = {ConnectPrepare, CheckReply,         ConnectWrite,
                                       ReadReply,      ConnectRequestSize, ReplySize};
const AeWebSOCKSStepOps kAuthOps = {AuthPrepare, CheckReply,      AuthWrite,
                                    ReadReply,   AuthRequestSize, ReplySize};

// The old buffer is freed in every case, so after a failure the step has no buffer and a size of
// 0. A size of 0 or less, such as the reply size of an unknown kind, is an internal error.
AeError ReplaceBuffer(AeWebSOCKSStep* p, int32_t size) {
    AeFree(p->pBuffer);
    p->pBuffer = nullptr;
    p->iBufferSize = 0;
    if (size <= 0)
        return AeEInternal;
    p->pBuffer = static_cast<unsigned char*>(AeAlloc(static_cast<size_t>(size)));
    if (!p->pBuffer)
        return AeEMemory;
    // Bytes a writer leaves alone go out as zeros.
    memset(p->pBuffer, 0, static_cast<size_t>(size));
    p->iBufferSize = size;
    return AeEOK;
}

}  // namespace

AeWebSOCKSStep* AeWebSOCKSStepNew(AeWebSOCKSTunnel* pOwner, int32_t kind) {
    // Any other kind yields NULL, which StartStep reports as AeEMemory.
    const AeWebSOCKSStepOps* pOps = kind == AeWebSOCKSMethodSelection  ? &kMethodOps
                                    : kind == AeWebSOCKSConnectRequest ? &kConnectOps
                                    : kind == AeWebSOCKSAuthentication ? &kAuthOps
                                                                       : nullptr;
    if (!pOps)
        return nullptr;
    AeWebSOCKSStep* p = static_cast<AeWebSOCKSStep*>(AeAlloc(sizeof(AeWebSOCKSStep)));
    if (!p)
        return nullptr;
    // Every request and reply field starts at 0 and the buffer at NULL until the step is encoded.
    memset(p, 0, sizeof(*p));
    p->pOps = pOps;
    p->iKind = kind;
    p->pOwner = pOwner;
    return p;
}

void AeWebSOCKSStepDestroy(AeWebSOCKSStep* pStep) {
    if (!pStep)
        return;
    if (pStep->pBuffer) {
        memset(pStep->pBuffer, 0, static_cast<size_t>(pStep->iBufferSize));  // may hold a password
        AeFree(pStep->pBuffer);
    }
    AeFree(pStep);
}

AeError AeWebSOCKSStepEncode(AeWebSOCKSStep* pStep) {
    // Prepare has to run first, because the request size of each kind depends on fields it sets,
    // such as the method count or the user id. When Prepare fails, no buffer is made and nothing
    // is sent.
    AeError rc = pStep->pOps->pPrepare(pStep);
    if (rc != AeEOK)
        return rc;
    rc = ReplaceBuffer(pStep, pStep->pOps->pRequestSize(pStep));
    if (rc != AeEOK)
        return rc;
    return pStep->pOps->pWriteRequest(pStep);
}

AeError AeWebSOCKSStepExpectReply(AeWebSOCKSStep* pStep) {
    // The request buffer may hold the authentication password, so it is wiped before ReplaceBuffer
    // frees it.
    if (pStep->pBuffer)
        memset(pStep->pBuffer, 0, static_cast<size_t>(pStep->iBufferSize));
    return ReplaceBuffer(pStep, pStep->pOps->pReplySize(pStep));
}

AeError AeWebSOCKSStepTakeReply(AeWebSOCKSStep* pStep) {
    AeError rc = pStep->pOps->pReadReply(pStep);
    // The buffer is dropped even when reading failed; the check that follows uses only the fields
    // already copied out.
    AeFree(pStep->pBuffer);
    pStep->pBuffer = nullptr;
    pStep->iBufferSize = 0;
    if (rc != AeEOK)
        return rc;
    return pStep->pOps->pCheckReply(pStep);
}

const char* AeWebSOCKSStateName(int32_t state) {
    static const char* const kNames[] = {"closed", "connecting", "negotiating", "established"};
    // A state outside 0 to 3 is named "?" instead of indexing past the table.
    return state >= 0 && state <= 3 ? kNames[state] : "?";
}

void AeWebSOCKSTunnelSetState(AeWebSOCKSTunnel* pTunnel, int32_t state) {
    // Only a real change is traced; setting the same state again is silent.
    if (pTunnel->iState != state)
        AE_LOG(AeLogTrace, AeLogNetwork, "SOCKS [%s] -> [%s]", AeWebSOCKSStateName(pTunnel->iState),
               AeWebSOCKSStateName(state));
    pTunnel->iState = state;
}

AeError AeWebSOCKSTunnelInit(AeWebSOCKSTunnel* pTunnel, const char* host, uint16_t port) {
    // This clears pCurrentStep and pTunnelHost without freeing them, so a tunnel already in use
    // has to be finalized first, as SetTarget does.
    memset(pTunnel, 0, sizeof(*pTunnel));
    // Every negotiation starts in version 5; only a fall-back reply lowers it to 4.
    pTunnel->iVersion = 5;
    pTunnel->iTunnelPort = port;
    size_t n = strlen(host);
    pTunnel->pTunnelHost = static_cast<char*>(AeAlloc(n + 1));
    if (!pTunnel->pTunnelHost)
        return AeEMemory;
    memcpy(pTunnel->pTunnelHost, host, n + 1);
    return AeEOK;
}

void AeWebSOCKSTunnelFinalize(AeWebSOCKSTunnel* pTunnel) {
    AeFree(pTunnel->pTunnelHost);
    pTunnel->pTunnelHost = nullptr;
    AeWebSOCKSStepDestroy(pTunnel->pCurrentStep);
    pTunnel->pCurrentStep = nullptr;
}

namespace {

// Makes the step of the kind current and frames its request.
AeError StartStep(AeWebSOCKSTunnel* pTunnel, int32_t kind) {
    // Any previous step is destroyed before the new one replaces it, so the tunnel holds at most
    // one step.
    AeWebSOCKSStepDestroy(pTunnel->pCurrentStep);
    pTunnel->pCurrentStep = AeWebSOCKSStepNew(pTunnel, kind);
    if (!pTunnel->pCurrentStep)
        return AeEMemory;
    AeError rc = AeWebSOCKSStepEncode(pTunnel->pCurrentStep);
    if (rc != AeEOK) {
        // A step whose request could not be framed is dropped, and AwaitReply and OnReply then
        // report the missing step as AeEInternal.
        AeWebSOCKSStepDestroy(pTunnel->pCurrentStep);
        pTunnel->pCurrentStep = nullptr;
    }
    return rc;
}

}  // namespace

AeError AeWebSOCKSTunnelBegin(AeWebSOCKSTunnel* pTunnel) {
    AeWebSOCKSTunnelSetState(pTunnel, AeWebSOCKSNegotiating);
    // After a fall-back the version is 4, so the reconnected tunnel starts with the connect
    // request and skips method selection.
    return StartStep(pTunnel,
                     pTunnel->iVersion == 5 ? AeWebSOCKSMethodSelection : AeWebSOCKSConnectRequest);
}

AeError AeWebSOCKSTunnelAwaitReply(AeWebSOCKSTunnel* pTunnel) {
    if (!pTunnel->pCurrentStep)
        return AeEInternal;
    return AeWebSOCKSStepExpectReply(pTunnel->pCurrentStep);
}

AeError AeWebSOCKSTunnelOnReply(AeWebSOCKSTunnel* pTunnel, int* pNext) {
    AeWebSOCKSStep* pStep = pTunnel->pCurrentStep;
    if (!pStep)
        return AeEInternal;
    // This frees the reply buffer, but the step's reply fields stay readable until the step is
    // destroyed below.
    AeError rc = AeWebSOCKSStepTakeReply(pStep);
    int32_t next = 0;
    if (rc == AeEOK) {
        switch (pStep->iKind) {
            case AeWebSOCKSMethodSelection:
                // A version-4 tunnel at this point means MethodCheck just fell back, so no further
                // step is framed on this TCP connection.
                if (pTunnel->iVersion == 4)
                    *pNext = AeWebSOCKSNextReconnect;
                else
                    next = pStep->iReplyCode == 0x02 ? AeWebSOCKSAuthentication
                                                     : AeWebSOCKSConnectRequest;
                break;
            case AeWebSOCKSAuthentication:
                next = AeWebSOCKSConnectRequest;
                break;
            // Only the connect step reaches this case, since the other two kinds have their own.
            default:
                AeWebSOCKSTunnelSetState(pTunnel, AeWebSOCKSEstablished);
                *pNext = AeWebSOCKSNextEstablished;
                break;
        }
    }
    // The finished step is destroyed whatever the outcome, so an error leaves the tunnel with no
    // current step.
    AeWebSOCKSStepDestroy(pStep);
    pTunnel->pCurrentStep = nullptr;
    // With next still 0 (after a fall-back, an established tunnel or an error) no new step starts,
    // and *pNext has either been set above or was left untouched.
    if (rc != AeEOK || !next)
        return rc;
    *pNext = AeWebSOCKSNextSend;
    return StartStep(pTunnel, next);
}
