/*
 * Tests how DRM messages are built as XML text. Each message's written text is compared byte for
 * byte with an expected string, and its iSize must equal the written length. The fixture adds one
 * primary device, which the tests then address as 0, and resets g_iDRMNextMessageId so that ids
 * start at 0. Times come from the test clock, which is why each t attribute equals kTime. SOAP
 * status replies, ping-rate notices and posted data items go to the DRM queue, and Queued reads
 * them back as text in queue order.
 */
#include "agent/xml/AeDRMMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "agent/drm/AeDRM.h"
#include "agent/drm/AeDRMQueue.h"
#include "tests/agent/AgentTest.h"

namespace {

const char* const kModel = "com.norvane.apple.ipad.brevio";
const char* const kSerial = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const char* const kOwner = "drm-data_source";
// The opening of the device element as every case writes it. It is left open so that each expected
// text can close it with ">" or "/>".
const std::string kDevice =
    std::string("<De mn=\"") + kModel + "\" sn=\"" + kSerial + "\" ow=\"" + kOwner + "\"";
const char* const kTime = "2023-11-14T22:13:20.000Z";  // the test clock's start

class AeDRMMessageTest : public agenttest::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        int32_t id = -1;
        ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, kModel, kSerial, &id), AeEOK);
        // Message ids come from this counter, so resetting it makes the next message's id 0.
        g_iDRMNextMessageId = 0;
    }
    // Writes the message's document into a fresh array and checks that iSize, kept up to date as
    // entries are added, matches the written length exactly.
    static std::string Text(AeDRMMessage* m) {
        AeArray* a = AeArrayNew(1);
        EXPECT_EQ(AeXMLDocumentWrite(m->pDocument, a), 1);
        std::string s(a->pData, static_cast<size_t>(a->iCount));
        EXPECT_EQ(static_cast<int32_t>(s.size()), m->iSize) << "size kept exactly";
        AeArrayDestroy(a);
        return s;
    }
    // Every message gets the same arguments: 6 and 1 show up as v="6.1", and 51200 is the limit
    // that the size test works against.
    static AeDRMMessage* New(int32_t type) {
        AeTime t = agenttest::Now();
        return AeDRMMessageNew(type, 6, 1, 51200, &t);
    }
    // The queue's texts, front to back.
    static std::vector<std::string> Queued() {
        std::vector<std::string> out;
        // The walk that AeDRMQueueFirst starts is closed with AeDRMQueueRelease once the loop
        // ends. Each item's content is its serialized text.
        AeListNode* pos = AeDRMQueueFirst(g_drmSettings.pQueue);
        while (AeDRMQueueItem* item = AeDRMQueueNext(g_drmSettings.pQueue, &pos))
            out.emplace_back(item->pContent->pData, static_cast<size_t>(item->pContent->iCount));
        AeDRMQueueRelease(g_drmSettings.pQueue);
        return out;
    }
    // Serializes one data item into a fresh data element and returns that element's text.
    static std::string Item(const AeDataItemRecord& item) {
        AeXMLElement* da = AeDRMNewDataElement();
        EXPECT_EQ(AeDRMDataItemToXML(da, &item, 1), 1);
        AeArray* a = AeXMLNodeToBuffer(&da->node);
        std::string s(a->pData, static_cast<size_t>(a->iCount));
        AeArrayDestroy(a);
        AeXMLNodeDestroy(&da->node);
        return s;
    }
};

TEST_F(AeDRMMessageTest, AnEmptyMessageIs51Bytes) {
    // The e form's root carries id, rc and v. With the 8-byte declaration, the 32-byte start tag
    // and the 11-byte end tag, it comes to 51 bytes. The next message, of the Mt type, gets id 1
    // and has no rc or v.
    AeDRMMessage* m = New(AeDRMMessageE);
    EXPECT_EQ(m->iId, 0);
    EXPECT_EQ(m->iSize, 51);
    EXPECT_EQ(Text(m), "<?xml ?><eMessage id=\"0\" rc=\"0\" v=\"6.1\"></eMessage>");
    AeDRMMessage* next = New(AeDRMMessageMt);
    EXPECT_EQ(next->iId, 1);
    EXPECT_EQ(Text(next), "<?xml ?><MtMessage id=\"1\"></MtMessage>");
    AeDRMMessageDestroy(m);
    AeDRMMessageDestroy(next);
}

// Each case builds one message after the id is reset. The 5-second rate is written in milliseconds
// as r="5000".
TEST_F(AeDRMMessageTest, MessagesAreBuiltByteForByte) {
    AeTime rate{5, 0};
    struct {
        const char* name;
        int32_t type;
        void (*build)(AeDRMMessage*, const AeTime*);
        std::string text;
    } cases[] = {
        {"registration", AeDRMMessageE,
         [](AeDRMMessage* m, const AeTime* r) {
             EXPECT_EQ(AeDRMMessageAddRegistration(m, 0, kOwner, r), 1);
         },
         "<?xml ?><eMessage id=\"0\" rc=\"0\" v=\"6.1\">" + kDevice + "><Re r=\"5000\" t=\"" +
             kTime + "\" y=\"3\"/></De></eMessage>"},
        {"ping", AeDRMMessageE,
         [](AeDRMMessage* m, const AeTime*) { EXPECT_EQ(AeDRMMessageAddPing(m, 0, kOwner), 1); },
         "<?xml ?><eMessage id=\"0\" rc=\"0\" v=\"6.1\">" + kDevice + "><Pi t=\"" + kTime +
             "\"/></De></eMessage>"},
        {"data and status", AeDRMMessageE,
         [](AeDRMMessage* m, const AeTime*) {
             // Data is taken as ready-made XML text and placed in the device element as given, in
             // the order of the calls.
             EXPECT_EQ(AeDRMMessageAddData(m, 0, kOwner, "<Da>1</Da>", 10), 1);
             EXPECT_EQ(AeDRMMessageAddData(m, 0, kOwner, "<Pr r=\"2500\"/>", 14), 1);
             EXPECT_EQ(AeDRMMessageAddStatus(m, 0, kOwner), 1);
         },
         "<?xml ?><eMessage id=\"0\" rc=\"0\" v=\"6.1\">" + kDevice +
             "><Da>1</Da><Pr r=\"2500\"/><Ds ol=\"1\"/></De></eMessage>"},
        {"maintenance", AeDRMMessageMt,
         [](AeDRMMessage* m, const AeTime*) {
             // Maintenance adds nothing inside the device element, and a second call is also
             // accepted, so the device element is closed empty.
             EXPECT_EQ(AeDRMMessageAddMaintenance(m, 0, kOwner), 1);
             EXPECT_EQ(AeDRMMessageAddMaintenance(m, 0, kOwner), 1);
         },
         "<?xml ?><MtMessage id=\"0\">" + kDevice + "/></MtMessage>"},
        {"no owner", AeDRMMessageE,
         [](AeDRMMessage* m, const AeTime*) { EXPECT_EQ(AeDRMMessageAddPing(m, 0, nullptr), 1); },
         std::string("<?xml ?><eMessage id=\"0\" rc=\"0\" v=\"6.1\"><De mn=\"") + kModel +
             "\" sn=\"" + kSerial + "\"><Pi t=\"" + kTime + "\"/></De></eMessage>"},
    };
    for (const auto& c : cases) {
        g_iDRMNextMessageId = 0;
        AeDRMMessage* m = New(c.type);
        c.build(m, &rate);
        EXPECT_EQ(Text(m), c.text) << c.name;
        AeDRMMessageDestroy(m);
    }
}

// A device element takes a registration or a ping but not both, and once it has a registration it
// refuses data, yet a status is still added. A rate of 2.5 seconds writes as r="2500".
TEST_F(AeDRMMessageTest, ADeviceElementTakesOneRegistrationOrPingButAlwaysAStatus) {
    AeTime rate{2, 500000};
    AeDRMMessage* m = New(AeDRMMessageE);
    EXPECT_EQ(AeDRMMessageAddRegistration(m, 0, kOwner, &rate), 1);
    EXPECT_EQ(AeDRMMessageAddRegistration(m, 0, kOwner, &rate), 0);
    EXPECT_EQ(AeDRMMessageAddPing(m, 0, kOwner), 0);
    EXPECT_EQ(AeDRMMessageAddData(m, 0, kOwner, "<Da/>", 5), 0);  // entry of another kind
    EXPECT_EQ(AeDRMMessageAddStatus(m, 0, kOwner), 1);
    EXPECT_EQ(Text(m), "<?xml ?><eMessage id=\"0\" rc=\"0\" v=\"6.1\">" + kDevice +
                           "><Re r=\"2500\" t=\"" + kTime +
                           "\" y=\"3\"/><Ds ol=\"1\"/></De></eMessage>");
    // Asking device 0 for a ping entry returns the entry it already has, which is the
    // registration.
    EXPECT_EQ(AeDRMMessageGetEntry(m, 0, AeDRMEntryPing, kOwner, 0)->iType, AeDRMEntryRegistration);
    EXPECT_EQ(AeDRMMessageAddPing(m, 7, kOwner), 0);  // no such device
    EXPECT_EQ(AeDRMMessageFindEntry(m, 7), nullptr);
    AeDRMMessageDestroy(m);
}

// The size limit applies to every addition but the first one to a device. A 60000-byte first text
// is accepted even though it passes 51200, but after it a single byte is refused.
TEST_F(AeDRMMessageTest, TheLimitRefusesTextsButTheFirstOfADevice) {
    AeDRMMessage* m = New(AeDRMMessageE);
    std::string big(60000, 'x');
    EXPECT_EQ(AeDRMMessageAddData(m, 0, kOwner, big.data(), 60000), 1);  // first: always fits
    EXPECT_GT(m->iSize, 51200);
    EXPECT_EQ(AeDRMMessageAddData(m, 0, kOwner, "x", 1), 0);
    AeDRMMessageDestroy(m);

    m = New(AeDRMMessageE);
    ASSERT_EQ(AeDRMMessageAddData(m, 0, kOwner, "y", 1), 1);
    // room is what is left up to the limit. room + 1 bytes are refused, while exactly room bytes
    // bring the message to 51200, so a message may reach the limit but not pass it.
    int32_t room = 51200 - m->iSize;
    std::string fill(static_cast<size_t>(room), 'z');
    EXPECT_EQ(AeDRMMessageAddData(m, 0, kOwner, fill.data(), room + 1), 0);
    EXPECT_EQ(AeDRMMessageAddData(m, 0, kOwner, fill.data(), room), 1);  // exactly the limit
    EXPECT_EQ(m->iSize, 51200);
    EXPECT_EQ(static_cast<int32_t>(Text(m).size()), 51200);
    AeDRMMessageDestroy(m);
}

// Data items write t, n, y and q in that order, and a zeroed record has quality g. Analog values
// are written as plain decimals with no exponent and no trailing zeros: 12.0 becomes "12", 1e20
// becomes 21 digits, and 0.0000001 becomes "0".
TEST_F(AeDRMMessageTest, DataItemsCarryTheirAttributesInOrder) {
    auto analog = [](double v) {
        AeDataItemRecord r{};
        r.pName = "score";
        r.iType = ANALOG;
        r.timeStamp = {1330837567, 89000};
        r.value.dAnalog = v;
        return r;
    };
    const std::string head = "<Da><Di t=\"2012-03-04T05:06:07.089Z\" n=\"score\" y=\"a\" q=\"g\">";
    struct {
        double value;
        const char* text;
    } analogCases[] = {{7, "7"},
                       {12.0, "12"},
                       {2.5, "2.5"},
                       {-0.25, "-0.25"},
                       {0.0000001, "0"},
                       {0.0, "0"},
                       {1234567.125, "1234567.125"},
                       {1e20, "100000000000000000000"}};
    for (const auto& c : analogCases)
        EXPECT_EQ(Item(analog(c.value)), head + c.text + "</Di></Da>") << c.value;
    {
        // The same in a decimal-comma locale: numbers are the C locale's whatever the process's.
        agenttest::ScopedLocale comma(agenttest::kDecimalCommaLocale);
        ASSERT_TRUE(comma.active()) << agenttest::kDecimalCommaLocale << " is not installed";
        char check[16];
        // Confirms that the locale really changed the decimal point of printf before the cases are
        // run again.
        snprintf(check, sizeof(check), "%.1f", 2.5);
        ASSERT_STREQ(check, "2,5") << "the locale has a decimal comma";
        for (const auto& c : analogCases)
            EXPECT_EQ(Item(analog(c.value)), head + c.text + "</Di></Da>") << c.value;
    }
    // NaN and the infinities have no such form: no text is made.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        AeXMLElement* da = AeDRMNewDataElement();
        AeDataItemRecord r = analog(bad);
        // The call returns 0 for these values, and the element is still destroyed afterwards.
        EXPECT_EQ(AeDRMDataItemToXML(da, &r, 1), 0) << bad;
        AeXMLNodeDestroy(&da->node);
    }
    std::string huge = Item(analog(1e300));  // longer than any fixed buffer: written whole
    // 1e300 is written as a 1 and 300 zeros, 301 digits, followed by the 10 bytes of "</Di></Da>".
    EXPECT_EQ(huge.size(), head.size() + 301 + 10);

    // Digital values are written as signed integers with y="d". Bad quality writes q="b", and a
    // zero time stamp gives the epoch.
    AeDataItemRecord digital{};
    digital.pName = "calibration";
    digital.iType = DIGITAL;
    digital.iQuality = AeQualityBad;
    digital.value.iDigital = -42;
    EXPECT_EQ(
        Item(digital),
        "<Da><Di t=\"1970-01-01T00:00:00.000Z\" n=\"calibration\" y=\"d\" q=\"b\">-42</Di></Da>");

    AeDataItemRecord text{};
    text.pName = "name";
    text.iType = STRING;
    text.iQuality = AeQualityUncertain;
    text.timeStamp = {-5, 0};  // negative seconds count as zero
    // String values escape all five XML special characters, and an empty string still gets an
    // opening and a closing tag.
    text.value.pString = "Lab <3> & \"Ward\" 'B'";
    EXPECT_EQ(Item(text),
              "<Da><Di t=\"1970-01-01T00:00:00.000Z\" n=\"name\" y=\"s\" q=\"u\">"
              "Lab &lt;3&gt; &amp; &quot;Ward&quot; &apos;B&apos;</Di></Da>");
    text.value.pString = "";
    EXPECT_EQ(Item(text),
              "<Da><Di t=\"1970-01-01T00:00:00.000Z\" n=\"name\" y=\"s\" q=\"u\"></Di></Da>");

    AeDataItemRecord unknown{};
    unknown.pName = "x";
    // An unknown type number, 3 here, is refused both when serializing and when posting.
    unknown.iType = 3;
    AeXMLElement* da = AeDRMNewDataElement();
    EXPECT_EQ(AeDRMDataItemToXML(da, &unknown, 1), 0);
    AeXMLNodeDestroy(&da->node);
    EXPECT_EQ(AeDRMPostDataItem(0, 0, 1, &unknown), AeEInvalidArg);
}

// In server-time mode, registrations, pings and data items write t as "systime", but a SOAP status
// reply still carries the clock time.
TEST_F(AeDRMMessageTest, ServerTimeModeWritesSystimeExceptInCommandReplies) {
    AeDRMUseServerTime(1);
    AeTime rate{5, 0};
    AeDRMMessage* m = New(AeDRMMessageE);
    AeDRMMessageAddRegistration(m, 0, nullptr, &rate);
    EXPECT_NE(Text(m).find("<Re r=\"5000\" t=\"systime\" y=\"3\"/>"), std::string::npos);
    AeDRMMessageDestroy(m);
    m = New(AeDRMMessageE);
    AeDRMMessageAddPing(m, 0, nullptr);
    EXPECT_NE(Text(m).find("<Pi t=\"systime\"/>"), std::string::npos);
    AeDRMMessageDestroy(m);

    AeDataItemRecord item{};
    item.pName = "depId";
    item.iType = STRING;
    item.value.pString = "143";
    EXPECT_EQ(Item(item), "<Da><Di t=\"systime\" n=\"depId\" y=\"s\" q=\"g\">143</Di></Da>");

    // AE_SOAP_SUCCESS with no message writes sc="0" and no xsc attribute.
    AeSoapStatus status{AE_SOAP_SUCCESS, nullptr};
    AeDRMSOAPCommandId id{"c1", nullptr};
    ASSERT_EQ(AeDRMQueueSOAPStatus(0, 0, 1, &id, &status), AeEOK);
    EXPECT_EQ(Queued().back(),
              std::string("<SOAPStatus cmdId=\"c1\" sc=\"0\" t=\"") + kTime + "\"/>");
}

// A status writes sc as its code in the form shown and xsc as its message. cmdId and userId appear
// only when a command id is given, and the user id is escaped. Ping rates are written in
// milliseconds: 2.5 seconds as 2500, and 4000000 seconds as 4000000000, which is more than 32 bits
// hold, with the 999 microseconds dropped.
TEST_F(AeDRMMessageTest, RepliesAndPingRateNoticesGoToTheQueue) {
    AeSoapStatus notImplemented{AE_SOAP_NOT_IMPLEMENTED, "not implemented"};
    AeDRMSOAPCommandId id{"cmd-7", "user \"9\""};
    ASSERT_EQ(AeDRMQueueSOAPStatus(0, 0, 1, &id, &notImplemented), AeEOK);
    AeSoapStatus invalid{AE_SOAP_INVALID_PARAMETERS, "invalid parameters"};
    ASSERT_EQ(AeDRMQueueSOAPStatus(0, 0, 1, nullptr, &invalid), AeEOK);
    AeTime rate{2, 500000};
    ASSERT_EQ(AeDRMQueuePingRate(0, 0, 1, &rate), AeEOK);
    AeTime slow{4000000, 999};  // a rate past 32-bit milliseconds
    ASSERT_EQ(AeDRMQueuePingRate(0, 0, 1, &slow), AeEOK);
    std::vector<std::string> q = Queued();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0],
              std::string("<SOAPStatus cmdId=\"cmd-7\" sc=\"c0000009\" xsc=\"not implemented\""
                          " t=\"") +
                  kTime + "\" userId=\"user &quot;9&quot;\"/>");
    EXPECT_EQ(q[1], std::string("<SOAPStatus sc=\"c0000003\" xsc=\"invalid parameters\" t=\"") +
                        kTime + "\"/>");
    EXPECT_EQ(q[2], "<Pr r=\"2500\"/>");
    EXPECT_EQ(q[3], "<Pr r=\"4000000000\"/>");
}

// The item is turned into text during AeDRMPostDataItem, so changing the name afterwards does not
// reach the queue, whose text still reads "score".
TEST_F(AeDRMMessageTest, PostedItemsAreSerializedAtOnce) {
    char name[] = "score";
    AeDataItemRecord item{};
    item.pName = name;
    item.iType = ANALOG;
    item.timeStamp = {1700000000, 0};
    item.value.dAnalog = 9;
    ASSERT_EQ(AeDRMPostDataItem(0, 0, 1, &item), AeEOK);
    name[0] = 'X';  // the caller's record may change right after the call
    std::vector<std::string> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0],
              std::string("<Da><Di t=\"") + kTime + "\" n=\"score\" y=\"a\" q=\"g\">9</Di></Da>");
}

}  // namespace
