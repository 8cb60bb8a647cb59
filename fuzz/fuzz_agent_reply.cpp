// The reader of the server's replies: any bytes give a tree or a refusal, never a crash, and
// walking the commands of whatever was read stays inside the tree.
// fuzz-max-len: 1048592
#include <cstdint>
#include <cstdlib>

#include "agent/xml/AeDRMMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(AeDRMReplyMaxBytes) + 16)
        return 0;
    AeDRMReply* reply = AeDRMReplyNew();
    if (!reply)
        return 0;
    if (AeDRMReplyParse(reply, reinterpret_cast<const char*>(data), static_cast<int32_t>(size))) {
        for (AeXMLElement* c = AeDRMReplyFirstCommand(reply); c; c = AeDRMReplyNextCommand(c)) {
            for (AeXMLElement* e = AeXMLElementFirstChild(c); e; e = AeXMLElementNextSibling(e)) {
                (void)AeXMLElementText(e);
                for (AeXMLAttribute* a = e->pFirstAttribute; a; a = a->pNext) {
                    if (!a->pValue || __builtin_strlen(a->pValue) > AeXMLMaxAttributeValue)
                        abort();
                }
            }
            (void)AeXMLElementAttributeValue(c, "cmdId");
        }
        AeArray* out = AeXMLNodeToBuffer(&reply->pRoot->node);
        if (out && out->iCount != AeXMLNodeGetSize(&reply->pRoot->node))
            abort();
        AeArrayDestroy(out);
    }
    AeDRMReplyDestroy(reply);
    return 0;
}
