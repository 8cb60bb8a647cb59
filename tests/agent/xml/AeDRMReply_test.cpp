/*
 * Checks how AeDRMReplyParse reads a server reply body. Parse runs the parser and collects the
 * names of the command elements through AeDRMReplyFirstCommand and AeDRMReplyNextCommand, so each
 * case can state both the parse result and the commands in order. Envelope and Bundle wrap text in
 * a SOAP envelope and body and in the bundle root. Other tests check text and attribute values and
 * the size bound.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/xml/AeDRMMessage.h"

namespace {

// ok holds the parse result: 1 for success and 0 for refusal.
struct Parsed {
    int ok;
    std::vector<std::string> commands;
};

// The reply is destroyed before Parse returns, so only copies of the names leave it.
Parsed Parse(const std::string& body) {
    AeDRMReply* r = AeDRMReplyNew();
    Parsed p{AeDRMReplyParse(r, body.data(), static_cast<int32_t>(body.size())), {}};
    for (AeXMLElement* c = AeDRMReplyFirstCommand(r); c; c = AeDRMReplyNextCommand(c))
        p.commands.push_back(AeXMLElementName(c));
    AeDRMReplyDestroy(r);
    return p;
}

std::string Envelope(const std::string& body) {
    return "<SOAP-ENV:Envelope><SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string Bundle(const std::string& inside) {
    return "<SoapResponseBundle>" + inside + "</SoapResponseBundle>";
}

// A command is the first element of each SOAP body, so "<A/><B/>" yields only A, and a body with
// no element is skipped. Elements outside envelopes, a root of another case and an HTML page parse
// but give no commands. Malformed or empty bodies, a DOCTYPE, entities, deep nesting and too many
// elements all return 0.
TEST(AeDRMReply, EveryReplyFormReadsIntoItsCommands) {
    struct {
        const char* name;
        std::string body;
        Parsed want;
    } cases[] = {
        {"status",
         Bundle(Envelope("<EEnterpriseProxy.Response><Status>0</Status>"
                         "</EEnterpriseProxy.Response>")),
         {1, {"EEnterpriseProxy.Response"}}},
        {"status with Inst",
         Bundle(Envelope("<EEnterpriseProxy.Response><Status owner=\"o\">2</Status>"
                         "<Inst intv=\"60\" url=\"https://other/maint\"/>"
                         "</EEnterpriseProxy.Response>")),
         {1, {"EEnterpriseProxy.Response"}}},
        {"two envelopes yield A and C",
         Bundle(Envelope("<A/><B/>") + "\n  " + Envelope("<C/>")),
         {1, {"A", "C"}}},
        {"set tag and ping rate with a status",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
             Bundle(Envelope("<DynamicData.SetTag mn=\"m\" sn=\"s\" cmdId=\"1\" userId=\"u\">"
                             "<DataItem name=\"x\" type=\"DIGITAL\">42</DataItem>"
                             "</DynamicData.SetTag>") +
                    Envelope("<EEnterpriseProxy.Pu><Ra duration=\"60000\">2500</Ra>"
                             "</EEnterpriseProxy.Pu>") +
                    Envelope("<EEnterpriseProxy.St/>") + Envelope("<EEnterpriseProxy.Rs/>") +
                    Envelope("<EEnterpriseProxy.Response><Status>0</Status>"
                             "</EEnterpriseProxy.Response>")),
         {1,
          {"DynamicData.SetTag", "EEnterpriseProxy.Pu", "EEnterpriseProxy.St",
           "EEnterpriseProxy.Rs", "EEnterpriseProxy.Response"}}},
        {"a body without element is skipped",
         Bundle("<SOAP-ENV:Envelope><SOAP-ENV:Body>text</SOAP-ENV:Body>"
                "<SOAP-ENV:Body><D/></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
         {1, {"D"}}},
        {"other elements between envelopes", Bundle("<X/>" + Envelope("<E/>")), {1, {"E"}}},
        {"root in other case yields nothing",
         "<soapresponsebundle>" + Envelope("<A/>") + "</soapresponsebundle>",
         {1, {}}},
        {"no status at all", Bundle(""), {1, {}}},
        {"not well-formed", "<SoapResponseBundle><A></SoapResponseBundle>", {0, {}}},
        {"empty body", "", {0, {}}},
        {"html error page", "<html><body>Bad gateway</body></html>", {1, {}}},
        {"a DOCTYPE is refused",
         "<!DOCTYPE SoapResponseBundle>" + Bundle(Envelope("<A/>")),
         {0, {}}},
        {"entity expansion is refused",
         "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
         "<SoapResponseBundle>&b;</SoapResponseBundle>",
         {0, {}}},
        {"nesting beyond the bound is refused",
         [] {
             // 40 levels of nesting inside the root pass the nesting bound and are refused.
             std::string s;
             for (int i = 0; i < 40; ++i)
                 s += "<n>";
             for (int i = 0; i < 40; ++i)
                 s += "</n>";
             return Bundle(s);
         }(),
         {0, {}}},
        {"too many elements are refused",
         Bundle([] {
             // 70000 sibling elements pass the element count bound and are refused.
             std::string s;
             for (int i = 0; i < 70000; ++i)
                 s += "<a/>";
             return s;
         }()),
         {0, {}}},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.body);
        EXPECT_EQ(p.ok, c.want.ok) << c.name;
        EXPECT_EQ(p.commands, c.want.commands) << c.name;
    }
}

// An element's text is the first piece the parser hands over, with leading whitespace dropped, so
// "a&amp;b" keeps only "a". "<E/>" is marked empty and has no text. Attribute names match
// regardless of case, entity and character references in values are resolved, and the 300-byte
// value comes back as 250 bytes.
TEST(AeDRMReply, TextsAndAttributesAreKeptAsTheParserDeliversThem) {
    std::string body = Bundle(
        "<Status>\n  0</Status><T>a&amp;b</T><E/><U>\r\n1</U>"
        "<V x=\"&lt;&#x41;&gt;\" Long=\"" +
        std::string(300, 'q') + "\"/>");
    AeDRMReply* r = AeDRMReplyNew();
    ASSERT_EQ(AeDRMReplyParse(r, body.data(), static_cast<int32_t>(body.size())), 1);
    AeXMLElement* root = r->pRoot;
    EXPECT_STREQ(AeXMLElementChildText(root, "Status"), "0");
    EXPECT_STREQ(AeXMLElementChildText(root, "T"), "a");  // the first piece only
    AeXMLElement* e = AeXMLElementFindChild(root, "E");
    EXPECT_EQ(e->bEmpty, 1);
    EXPECT_EQ(AeXMLElementText(e), nullptr);
    // Expat turns CR LF into LF; a leading line feed is dropped as whitespace.
    EXPECT_STREQ(AeXMLElementChildText(root, "U"), "1");
    AeXMLElement* v = AeXMLElementFindChild(root, "V");
    EXPECT_STREQ(AeXMLElementAttributeValue(v, "X"), "<A>");
    EXPECT_EQ(strlen(AeXMLElementAttributeValue(v, "long")), 250u);
    AeDRMReplyDestroy(r);
}

// A body longer than AeDRMReplyMaxBytes is refused and leaves no root.
TEST(AeDRMReply, RefusesBodiesAboveItsBound) {
    std::string body = Bundle(std::string(AeDRMReplyMaxBytes, ' '));
    AeDRMReply* r = AeDRMReplyNew();
    EXPECT_EQ(AeDRMReplyParse(r, body.data(), static_cast<int32_t>(body.size())), 0);
    EXPECT_EQ(r->pRoot, nullptr);
    AeDRMReplyDestroy(r);
}

}  // namespace
