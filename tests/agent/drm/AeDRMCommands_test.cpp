/*
 * Checks how the agent reads the commands and statuses in a server reply and how it answers them.
 * Handle wraps a body in a SoapResponseBundle, parses it with AeDRMReplyParse and passes it to
 * AeDRMHandleCommands, which appends status entries to the fixture's list and queues reply
 * fragments per device. Replies reads that queue in order, and the set-tag handler OnSetTag
 * records each call in Tags. Each case can then be judged both by what reached the handler and by
 * what was queued. AeDRMReadDecimal is checked on its own at the end.
 */
#include "agent/drm/AeDRMCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/drm/AeDRMQueue.h"
#include "tests/agent/AgentTest.h"

namespace {

struct Tag {
    int32_t device;
    int32_t type;
    std::string name;
    std::string text;
    int32_t digital;
    double analog;
};
std::vector<Tag>& Tags() {
    // A function-local static, so a plain function handler can record calls without captures.
    // SetUp and each analog case clear it.
    static std::vector<Tag> t;
    return t;
}
void OnSetTag(int32_t device, AeDataItemRecord* item, AeSoapStatus*) {
    // Copies name and text into std::string, so nothing points into the record after the call;
    // fields for other types stay 0 or empty. The status is never written, and the replies below
    // then carry sc c0000009 "not implemented".
    Tags().push_back({device, item->iType, item->pName,
                      item->iType == STRING ? item->value.pString : "",
                      item->iType == DIGITAL ? item->value.iDigital : 0,
                      item->iType == ANALOG ? item->value.dAnalog : 0});
}

std::string Envelope(const std::string& body) {
    return "<SOAP-ENV:Envelope><SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

class AeDRMCommandsTest : public agenttest::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        Tags().clear();
        int32_t id = -1;
        AeTimeValue rate{5, 0};
        ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "m", "s", &id), AeEOK);
        ASSERT_EQ(AeDRMAddDevice(AeDRMDeviceManaged, "m", "t", &id), AeEOK);
        ASSERT_EQ(
            AeDRMAddServer(AeDRMServerPrimary, "http://127.0.0.1/eMessage", nullptr, &rate, &id),
            AeEOK);
        // The entries are freed by AeDRMStatusEntryDestroy when TearDown destroys the list.
        statuses = AeListNew(nullptr, AeDRMStatusEntryDestroy);
    }
    void TearDown() override {
        AeListDestroy(statuses);
        AgentTest::TearDown();
    }
    void Handle(const std::string& inside) {
        std::string body = "<SoapResponseBundle>" + inside + "</SoapResponseBundle>";
        AeDRMReply* r = AeDRMReplyNew();
        // Parsing must return 1 before commands are handled; a parse failure ends the case here.
        ASSERT_EQ(AeDRMReplyParse(r, body.data(), static_cast<int32_t>(body.size())), 1);
        AeDRMHandleCommands(r, 0, statuses);
        AeDRMReplyDestroy(r);
    }
    // Queued replies with the time attribute cut out, and their device ids.
    std::vector<std::string> Replies() {
        std::vector<std::string> out;
        AeListNode* pos = AeDRMQueueFirst(g_drmSettings.pQueue);
        while (AeDRMQueueItem* item = AeDRMQueueNext(g_drmSettings.pQueue, &pos)) {
            std::string s(item->pContent->pData, static_cast<size_t>(item->pContent->iCount));
            // Cuts one t attribute. In s = <X t="5" a="1"/>, t is the index of the space before it
            // and the closing quote is searched after the opening one. The erase runs from that
            // space through the quote, leaving <X a="1"/>.
            size_t t = s.find(" t=\"");
            if (t != std::string::npos)
                s.erase(t, s.find('"', t + 4) - t + 1);
            // Each reply is prefixed with the device id it was queued for.
            out.push_back(std::to_string(item->iDeviceId) + " " + s);
        }
        // Each walk begun with AeDRMQueueFirst ends with AeDRMQueueRelease.
        AeDRMQueueRelease(g_drmSettings.pQueue);
        return out;
    }
    AeList* statuses = nullptr;
};

TEST_F(AeDRMCommandsTest, StatusesCountOnlyWhenDecimal) {
    Handle(
        Envelope("<EEnterpriseProxy.Response><Status owner=\"o\">2</Status>"
                 "<Inst intv=\"60\" url=\"https://other/maint\"/><status> 1000 </status>"
                 "<Status>ok</Status><Status>0x0</Status><Status>-</Status>"
                 "<Status>99999999999</Status><Status>1</Status>"
                 "<INST intv=\"-5\"/><Status>0</Status><Inst intv=\"zero\"/>"
                 "</EEnterpriseProxy.Response>"));
    std::vector<std::string> got;
    for (AeListNode* n = statuses->pFirstNode; n; n = n->pNext) {
        AeDRMStatusEntry* e = AeListData(n, AeDRMStatusEntry);
        got.push_back(std::to_string(e->iCode) + "/" + std::to_string(e->iInterval) + "/" +
                      (e->pOwner ? e->pOwner : "-") + "/" + (e->pURL ? e->pURL : "-"));
    }
    // Only decimal texts become entries: "ok", "0x0", "-" and the 11-digit value are dropped,
    // while " 1000 " counts in a lower-case tag once its spaces are trimmed. An Inst after a
    // status gives that entry its interval and address; the others, including those followed by a
    // negative or non-numeric interval, keep 120.
    EXPECT_EQ(got, (std::vector<std::string>{"2/60/o/https://other/maint", "1000/120/-/-",
                                             "1/120/-/-", "0/120/-/-"}));
    EXPECT_TRUE(Replies().empty());  // statuses are not answered
}

TEST_F(AeDRMCommandsTest, CommandsAreAnsweredThroughTheQueue) {
    // Each reply goes to the device picked by mn and sn (device 1 for serial t) and echoes cmdId
    // and userId when given. Values that are refused get c0000003 "invalid parameters" without a
    // call to the handler. A command for an unknown serial gets no reply at all.
    AeDRMSetTagCommandHandler(OnSetTag);
    struct {
        const char* name;
        std::string command;
        std::vector<std::string> replies;
    } cases[] = {
        {"set tag digital",
         "<DynamicData.SetTag mn=\"m\" sn=\"s\" cmdId=\"c1\" userId=\"u1\">"
         "<DataItem name=\"x\" type=\"DIGITAL\">42</DataItem></DynamicData.SetTag>",
         {"0 <SOAPStatus cmdId=\"c1\" sc=\"c0000009\" xsc=\"not implemented\" userId=\"u1\"/>"}},
        {"set tag for the managed device, type in small letters",
         "<dynamicdata.settag MN=\"m\" SN=\"t\"><DataItem name=\"y\" type=\"string\">a&amp;b"
         "</DataItem></dynamicdata.settag>",
         {"1 <SOAPStatus sc=\"c0000009\" xsc=\"not implemented\"/>"}},
        {"unknown type",
         "<DynamicData.SetTag><DataItem name=\"x\" type=\"BOOL\">1</DataItem>"
         "</DynamicData.SetTag>",
         {"0 <SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\"/>"}},
        {"no text",
         "<DynamicData.SetTag><DataItem name=\"x\" type=\"DIGITAL\"/></DynamicData.SetTag>",
         {"0 <SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\"/>"}},
        {"digital not a number",
         "<DynamicData.SetTag><DataItem name=\"x\" type=\"DIGITAL\">4x</DataItem>"
         "</DynamicData.SetTag>",
         {"0 <SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\"/>"}},
        {"unknown device: no reply", "<DynamicData.SetTag mn=\"m\" sn=\"zz\"/>", {}},
        {"only mn goes to device 0",
         "<EEnterpriseProxy.St mn=\"other\"/>",
         {"0 <SOAPStatus sc=\"c0000009\" xsc=\"not implemented\"/>"}},
        {"ping rate",
         "<EEnterpriseProxy.Pu cmdId=\"p\"><Ra>2500</Ra></EEnterpriseProxy.Pu>",
         {"0 <Pr r=\"2500\"/>", "0 <SOAPStatus cmdId=\"p\" sc=\"0\"/>"}},
        {"ping rate without Ra",
         "<EEnterpriseProxy.Pu/>",
         {"0 <SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\"/>"}},
        {"negative, zero and non-numeric rates are refused",
         "<EEnterpriseProxy.Pu><Ra>-1000</Ra></EEnterpriseProxy.Pu>",
         {"0 <SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\"/>"}},
        {"zero rate",
         "<EEnterpriseProxy.Pu><Ra>0</Ra></EEnterpriseProxy.Pu>",
         {"0 <SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\"/>"}},
        {"bad duration",
         "<EEnterpriseProxy.Pu><Ra duration=\"soon\">1000</Ra></EEnterpriseProxy.Pu>",
         {"0 <SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\"/>"}},
    };
    for (const auto& c : cases) {
        // Empties the queue before each case, so Replies shows only that command's answers.
        AeDRMQueueRemoveItems(g_drmSettings.pQueue, -1, -1);
        Handle(Envelope(c.command));
        EXPECT_EQ(Replies(), c.replies) << c.name;
    }
    // Of all the cases, only the two valid set-tag commands reached the handler.
    ASSERT_EQ(Tags().size(), 2u);
    EXPECT_EQ(Tags()[0].device, 0);
    EXPECT_EQ(Tags()[0].type, DIGITAL);
    EXPECT_EQ(Tags()[0].digital, 42);
    EXPECT_EQ(Tags()[1].device, 1);
    EXPECT_EQ(Tags()[1].text, "a");  // the first text piece, as the reader keeps it
}

// An ANALOG value is read as the C locale writes it, whatever the process's locale; a value
// that is not a finite decimal number is "invalid parameters".
TEST_F(AeDRMCommandsTest, AnalogValuesAreReadInTheCLocale) {
    AeDRMSetTagCommandHandler(OnSetTag);
    // Switches the process locale to one that writes a decimal comma, for as long as comma lives.
    agenttest::ScopedLocale comma(agenttest::kDecimalCommaLocale);
    ASSERT_TRUE(comma.active()) << agenttest::kDecimalCommaLocale << " is not installed";
    struct {
        const char* text;
        bool valid;
        double value;
    } cases[] = {
        {"2.5", true, 2.5},  {" -0.25 ", true, -0.25}, {"+7", true, 7},   {"1e3", true, 1000},
        {"2,5", false, 0},   {"nan", false, 0},        {"inf", false, 0}, {"-infinity", false, 0},
        {"1e999", false, 0}, {"0x10", false, 0},       {"", false, 0},    {"1.5x", false, 0},
    };
    // Surrounding spaces, a plus sign and an exponent are accepted. A comma, nan, infinities, an
    // overflow such as 1e999, hex, empty text and trailing characters are not.
    for (const auto& c : cases) {
        Tags().clear();
        AeDRMQueueRemoveItems(g_drmSettings.pQueue, -1, -1);
        Handle(Envelope(std::string("<DynamicData.SetTag><DataItem name=\"a\" type=\"ANALOG\">") +
                        c.text + "</DataItem></DynamicData.SetTag>"));
        if (c.valid) {
            ASSERT_EQ(Tags().size(), 1u) << c.text;
            // Exact comparison works because 2.5, -0.25, 7 and 1000 are all exact in a double.
            EXPECT_EQ(Tags()[0].analog, c.value) << c.text;
        } else {
            EXPECT_TRUE(Tags().empty()) << c.text;
            EXPECT_EQ(Replies(), (std::vector<std::string>{
                                     "0 <SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\"/>"}))
                << c.text;
        }
    }
}

TEST_F(AeDRMCommandsTest, PingRateWithAndWithoutDuration) {
    AeDRMServer* s = AeDRMGetServer(0);
    // The expiry below is counted from this tick time.
    g_drmSettings.lastTickTime = agenttest::Now();
    Handle(Envelope("<EEnterpriseProxy.Pu><Ra duration=\"60000\">1500</Ra></EEnterpriseProxy.Pu>"));
    // Ra is in milliseconds, so 1500 becomes 1 s 500000 µs. Duration 60000 puts the expiry 60 s
    // after the tick time, and the configured 5 s rate stays.
    EXPECT_EQ(AeTimeCompare(s->pingRate, AeTime{1, 500000}), 0);
    EXPECT_EQ(AeTimeCompare(s->configuredPingRate, AeTime{5, 0}), 0);
    EXPECT_EQ(s->pingRateExpiry.iSec, agenttest::Now().iSec + 60);
    // Without a duration the new rate becomes the configured one too, and the pending expiry is
    // cleared.
    Handle(Envelope("<EEnterpriseProxy.Pu><Ra>2500</Ra></EEnterpriseProxy.Pu>"));
    EXPECT_EQ(AeTimeCompare(s->pingRate, AeTime{2, 500000}), 0);
    EXPECT_EQ(AeTimeCompare(s->configuredPingRate, AeTime{2, 500000}), 0);
    EXPECT_FALSE(AeTimeIsSet(s->pingRateExpiry));
}

TEST(AeDRMReadDecimal, IsStrict) {
    struct {
        const char* text;
        int ok;
        int64_t value;
    } cases[] = {{"0", 1, 0},   {" 42 ", 1, 42}, {"\n  7", 1, 7},     {"-3", 1, -3},
                 {"", 0, 0},    {"x", 0, 0},     {"4x", 0, 0},        {"0x10", 0, 0},
                 {"1 2", 0, 0}, {"-", 0, 0},     {"2147483648", 0, 0}};
    for (const auto& c : cases) {
        // Starts at -99 so a success that left the value unwritten would show.
        int64_t v = -99;
        // Spaces and newlines around the number are accepted, but not between digits; 2147483648
        // is one past INT32_MAX and fails.
        EXPECT_EQ(AeDRMReadDecimal(c.text, INT32_MIN, INT32_MAX, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    int64_t v = 0;
    // The range applies to valid text as well: "0" is below the minimum of 1.
    EXPECT_EQ(AeDRMReadDecimal("0", 1, 10, &v), 0);
}

}  // namespace
