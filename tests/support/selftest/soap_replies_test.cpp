// The reply builders write the documents the agent must read, and the small XML reader reads
// the agent's messages strictly enough to catch a malformed one.
#include "tests/support/soap_replies.h"

#include <gtest/gtest.h>

#include "tests/support/xml_tree.h"

namespace support {
namespace {

TEST(SoapReplies, BuildBundlesOfEnvelopesWithTheirCommands) {
    using namespace soap;
    // The five envelopes come out in the order listed. The owner's '&' must be escaped when
    // written and decoded when read back.
    std::string doc = bundle({
        response(
            {Status{.code = "2", .owner = "o&1", .inst = Inst{.intv = "60", .url = "http://h/m"}},
             Status{.code = "0"}}),
        setTag({.target = {.mn = "m", .sn = "s", .cmdId = "7", .userId = "u"},
                .name = "x",
                .type = "DIGITAL",
                .value = "42"}),
        pu({.rate = "2500", .duration = "60000"}),
        pu({.ra = false}),
        command("EEnterpriseProxy.St"),
    });
    auto root = parseXml(doc);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "SoapResponseBundle");
    // Paths run from the root element and use the full prefixed names.
    auto bodies = root->findAll("SOAP-ENV:Envelope/SOAP-ENV:Body");
    ASSERT_EQ(bodies.size(), 5u);
    const XmlElement& r = bodies[0]->children.at(0);
    EXPECT_EQ(r.name, "EEnterpriseProxy.Response");
    // Two statuses give three children, because the Inst of the first follows it as a sibling
    // element.
    ASSERT_EQ(r.children.size(), 3u);
    EXPECT_EQ(r.children[0].name, "Status");
    EXPECT_EQ(r.children[0].text, "2");
    EXPECT_EQ(r.children[0].attr("owner"), "o&1");
    EXPECT_EQ(r.children[1].name, "Inst");
    EXPECT_EQ(r.children[1].attr("intv"), "60");
    EXPECT_EQ(r.children[1].attr("url"), "http://h/m");
    EXPECT_EQ(r.children[2].text, "0");
    const XmlElement& tag = bodies[1]->children.at(0);
    EXPECT_EQ(tag.name, "DynamicData.SetTag");
    EXPECT_EQ(tag.attr("cmdId"), "7");
    EXPECT_EQ(tag.attr("userId"), "u");
    EXPECT_EQ(tag.child("DataItem")->attr("type"), "DIGITAL");
    EXPECT_EQ(tag.child("DataItem")->text, "42");
    EXPECT_EQ(bodies[2]->children.at(0).child("Ra")->text, "2500");
    EXPECT_EQ(bodies[2]->children.at(0).child("Ra")->attr("duration"), "60000");
    // With ra false, no Ra element is written at all.
    EXPECT_EQ(bodies[3]->children.at(0).child("Ra"), nullptr);
    EXPECT_EQ(bodies[4]->children.at(0).name, "EEnterpriseProxy.St");

    // The exact bytes are pinned: an XML declaration, then elements with no whitespace between
    // them.
    EXPECT_EQ(statusBundle(1),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SoapResponseBundle>"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
              "<SOAP-ENV:Body><EEnterpriseProxy.Response><Status>1</Status>"
              "</EEnterpriseProxy.Response></SOAP-ENV:Body></SOAP-ENV:Envelope>"
              "</SoapResponseBundle>");
}

TEST(XmlTree, ReadsTheAgentsMessagesAndRefusesMalformedOnes) {
    // Covers named, decimal (&#65; is 'A') and hex (&#x42; is 'B') references, a single-quoted
    // attribute, and a self-closing element.
    auto doc = parseXml(
        "<?xml ?><eMessage id=\"1\"><De mn=\"a&amp;b\" sn='s'><Da><Di n=\"x\">a&lt;&#65;&#x42;"
        "</Di><Di n=\"y\"/></Da></De></eMessage>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->find("De")->attr("mn"), "a&b");
    auto items = doc->findAll("De/Da/Di");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->text, "a<AB");
    EXPECT_TRUE(items[1]->selfClosing);

    // Each is refused: empty input, an unclosed or mismatched tag, an unquoted or repeated
    // attribute, an unknown entity, two roots, character reference zero, bare text, and attributes
    // with no space between them.
    for (const char* bad :
         {"", "<a>", "<a></b>", "<a x=1/>", "<a x=\"1\" x=\"2\"/>", "<a>&bogus;</a>", "<a/><b/>",
          "<a>&#0;</a>", "text", "<a x=\"1\"y=\"2\"/>"}) {
        EXPECT_FALSE(parseXml(bad)) << bad;
    }
}

}  // namespace
}  // namespace support
