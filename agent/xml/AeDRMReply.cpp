// Reading the server's replies into the agent's XML tree with expat.
#include <expat.h>

#include <strings.h>
#include <cstring>

#include "agent/os/AeOS.h"
#include "agent/xml/AeDRMMessage.h"

namespace {

// State shared by the expat callbacks through the user data: pCurrent is the open element, iDepth
// how many elements are open, iNodes the elements and text nodes kept so far, and bFailed, once
// set, makes each later callback return at once.
struct ParseState {
    XML_Parser parser;
    AeDRMReply* pReply;
    AeXMLElement* pCurrent;
    int32_t iDepth;
    int32_t iNodes;
    bool bFailed;
};

// Stopping without resume makes XML_Parse return an error status, which AeDRMReplyParse checks
// together with bFailed.
void Fail(ParseState* s) {
    s->bFailed = true;
    XML_StopParser(s->parser, XML_FALSE);
}

// Counted before the node is built, so the 65537th element or text piece fails the parse.
bool CountNode(ParseState* s) {
    if (++s->iNodes > AeDRMReplyMaxNodes) {
        Fail(s);
        return false;
    }
    return true;
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    ParseState* s = static_cast<ParseState*>(userData);
    if (s->bFailed || !CountNode(s))
        return;
    // With 32 elements open a 33rd level is refused. No open element while a root exists means a
    // second top-level element.
    if (s->iDepth >= AeDRMReplyMaxDepth || (!s->pCurrent && s->pReply->pRoot)) {
        Fail(s);
        return;
    }
    AeXMLElement* e = AeXMLElementNew();
    if (!e) {
        Fail(s);
        return;
    }
    AeXMLElementSetName(e, name);
    bool ok = e->pName != nullptr;
    int32_t count = 0;
    // Expat passes name/value pairs ending in NULL; a 65th pair fails. Values are stored raw,
    // since expat has already replaced their entities.
    for (int i = 0; ok && attributes[i]; i += 2) {
        if (++count > AeDRMReplyMaxAttributes)
            ok = false;
        else
            ok = AeXMLElementAddRawAttribute(e, attributes[i], attributes[i + 1]) != nullptr;
    }
    // The element is not linked yet, so this frees only it and its attributes.
    if (!ok) {
        AeXMLNodeDestroy(&e->node);
        Fail(s);
        return;
    }
    if (s->pCurrent)
        AeXMLElementAddNode(s->pCurrent, &e->node);
    else
        s->pReply->pRoot = e;
    s->pCurrent = e;
    s->iDepth += 1;
}

void XMLCALL OnEndElement(void* userData, const XML_Char* name) {
    ParseState* s = static_cast<ParseState*>(userData);
    // An end tag that does not match the open element, compared without regard to case, changes
    // nothing.
    if (s->bFailed || !s->pCurrent || strcasecmp(name, AeXMLElementName(s->pCurrent)) != 0)
        return;
    // A childless element is marked empty, so it is written back as "<name/>".
    if (!s->pCurrent->pFirstChild)
        s->pCurrent->bEmpty = 1;
    // The root has no parent, so closing it leaves pCurrent NULL, and any later start tag is
    // refused.
    s->pCurrent = s->pCurrent->node.pParent;
    s->iDepth -= 1;
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* text, int length) {
    ParseState* s = static_cast<ParseState*>(userData);
    if (s->bFailed || !s->pCurrent || length <= 0)
        return;
    AeXMLNode* last = s->pCurrent->pLastChild;
    // Leading tab, line feed and space are dropped only for text that starts a run (first child,
    // or after an element). For example, "\n  " between two tags adds no node. Carriage returns
    // are kept.
    if (!last || last->iType == AeXMLNodeElement) {
        while (length > 0 && (*text == '\t' || *text == '\n' || *text == ' ')) {
            ++text;
            --length;
        }
        if (length == 0)
            return;
    }
    if (!CountNode(s))
        return;
    if (!AeXMLElementAddText(s->pCurrent, text, length))
        Fail(s);
}

// A document type declaration could declare entities; replies never need one.
void XMLCALL OnStartDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*,
                            int) {
    Fail(static_cast<ParseState*>(userData));
}

void XMLCALL OnEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int,
                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    Fail(static_cast<ParseState*>(userData));
}

}  // namespace

AeDRMReply* AeDRMReplyNew(void) {
    return AeXMLDocumentNew();
}

void AeDRMReplyDestroy(AeDRMReply* pReply) {
    AeXMLDocumentDestroy(pReply);
}

int AeDRMReplyParse(AeDRMReply* pReply, const char* pData, int32_t length) {
    // A reply that already has a root is refused; each parse needs a fresh reply.
    if (!pData || length <= 0 || length > AeDRMReplyMaxBytes || pReply->pRoot)
        return 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return 0;
    ParseState state{parser, pReply, nullptr, 0, 0, false};
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacterData);
    XML_SetStartDoctypeDeclHandler(parser, OnStartDoctype);
    XML_SetEntityDeclHandler(parser, OnEntityDecl);
    // The whole reply is given in one call, marked final.
    XML_Status status = XML_Parse(parser, pData, length, 1);
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK || state.bFailed) {
        // The partial tree is freed, so a failed reply has no root.
        if (pReply->pRoot) {
            AeXMLNodeDestroy(&pReply->pRoot->node);
            pReply->pRoot = nullptr;
        }
        return 0;
    }
    return 1;
}

AeXMLElement* AeDRMReplyFindCommand(AeXMLNode* pNode) {
    // Scans this node and its later siblings. For each "SOAP-ENV:Envelope", it returns the first
    // child element of the first "SOAP-ENV:Body" that has one; names are compared
    // case-sensitively.
    for (AeXMLNode* n = pNode; n; n = n->pNext) {
        if (n->iType != AeXMLNodeElement)
            continue;
        AeXMLElement* envelope = reinterpret_cast<AeXMLElement*>(n);
        if (strcmp(AeXMLElementName(envelope), "SOAP-ENV:Envelope") != 0)
            continue;
        for (AeXMLElement* body = AeXMLElementFirstChild(envelope); body;
             body = AeXMLElementNextSibling(body)) {
            if (strcmp(AeXMLElementName(body), "SOAP-ENV:Body") != 0)
                continue;
            AeXMLElement* command = AeXMLElementFirstChild(body);
            if (command)
                return command;
        }
    }
    return nullptr;
}

AeXMLElement* AeDRMReplyFirstCommand(AeDRMReply* pReply) {
    if (!pReply->pRoot || strcmp(AeXMLElementName(pReply->pRoot), "SoapResponseBundle") != 0)
        return nullptr;
    return AeDRMReplyFindCommand(pReply->pRoot->pFirstChild);
}

AeXMLElement* AeDRMReplyNextCommand(AeXMLElement* pCommand) {
    // The command's parent is the body, whose parent is the envelope. The search resumes after
    // that envelope, so each envelope yields at most one command.
    AeXMLElement* body = pCommand->node.pParent;
    AeXMLElement* envelope = body ? body->node.pParent : nullptr;
    if (!envelope)
        return nullptr;
    return AeDRMReplyFindCommand(envelope->node.pNext);
}
