/*
 * Runs the DRM execution step the way a tick does, but without a network. Tick calls
 * AeDRMTickMessages and then AeDRMTickBatch to collect up to eight requests. The tests answer
 * those requests themselves with AeDRMOnResponseData and AeDRMOnResponse, or with AeDRMOnWebError.
 * Between these calls they move the clock with Advance and inspect the message XML, the message id
 * of each queued item (-1 while none), the address's availability and posting context, the device
 * state's registration and maintenance fields and the server's ping rate. The last test drives
 * AeDRMExecute, the loop around the tick.
 */
#include "agent/drm/AeDRMExecute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/drm/AeDRMAvailability.h"
#include "agent/drm/AeDRMQueue.h"
#include "tests/agent/AgentTest.h"
#include "tests/support/soap_replies.h"
#include "tests/support/xml_tree.h"

namespace {

using agenttest::Advance;
using agenttest::Logged;
using agenttest::Now;

using agenttest::QueueStatuses;
using agenttest::Tags;
using agenttest::WebErrors;

// The tick's messages and batch without handing them to the network: each test plays the
// server by calling the request's callbacks itself.
class AeDRMExecuteTest : public agenttest::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        agenttest::RecordCallbacks();
        int32_t id = -1;
        // A 60 s rate: the registration reports it as 60000, and a ping falls due 60 s after the
        // last send.
        AeTimeValue rate{60, 0};
        ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "model", "serial", &id), AeEOK);
        ASSERT_EQ(AeDRMAddServer(AeDRMServerPrimary, "http://127.0.0.1:8080/eMessage", "owner",
                                 &rate, &id),
                  AeEOK);
        server = AeDRMGetServer(0);
        state = AeDRMGetState(server, 0);
        url = server->pURL;
    }

    std::vector<AeWebRequest*> Tick() {
        AeDRMTickMessages(&Now());
        AeWebRequest* batch[8] = {};
        int32_t n = AeDRMTickBatch(&Now(), batch, 8);
        // Only the n requests the batch filled are returned.
        return std::vector<AeWebRequest*>(batch, batch + n);
    }
    static std::string Body(const AeWebRequest* r) {
        return std::string(r->pEntity, static_cast<size_t>(r->iEntitySize));
    }
    static support::XmlElement Xml(const AeWebRequest* r) {
        std::string body = Body(r);
        // Each body must begin with the bare XML declaration. On a parse failure an empty element
        // is returned, so the find calls that follow give null instead of failing on a missing
        // document.
        EXPECT_EQ(body.rfind("<?xml ?>", 0), 0u);
        auto doc = support::parseXml(body);
        EXPECT_TRUE(doc) << body;
        return doc ? *doc : support::XmlElement{};
    }
    static void Answer(AeWebRequest* r, int status, const std::string& body) {
        // The body goes in first, and the status is set before AeDRMOnResponse, which uses both.
        AeDRMOnResponseData(r, 0, body.data(), static_cast<int32_t>(body.size()));
        r->iResponseStatus = status;
        AeDRMOnResponse(r);
    }
    static void Post(const char* name, int32_t value, int32_t device = 0, int32_t serverId = 0) {
        AeDataItemRecord item{};
        item.pName = name;
        item.iType = DIGITAL;
        item.value.iDigital = value;
        // A fixed timestamp keeps item bodies independent of the clock.
        item.timeStamp = AeTimeValue{1700000000, 0};
        ASSERT_EQ(AeDRMPostDataItem(device, serverId, 1, &item), AeEOK);
    }
    // The message ids of the queued items, in queue order.
    static std::vector<int32_t> ItemMessages() {
        std::vector<int32_t> ids;
        AeListNode* pos = AeDRMQueueFirst(g_drmSettings.pQueue);
        while (AeDRMQueueItem* item = AeDRMQueueNext(g_drmSettings.pQueue, &pos))
            ids.push_back(item->iMessageId);
        AeDRMQueueRelease(g_drmSettings.pQueue);
        return ids;
    }
    // Registered at an available address, as after a confirmed registration.
    void Registered() {
        // Skips the registration exchange, so later ticks carry data, pings or nothing, but no Re.
        state->bRegistered = 1;
        url->bAvailable = 1;
    }

    AeDRMServer* server = nullptr;
    AeDRMServerDeviceState* state = nullptr;
    AeDRMURL* url = nullptr;
};

TEST_F(AeDRMExecuteTest, RegistrationFirstThenTheItemsWithAStatusInOneMessage) {
    Post("a", 1);
    Post("b", 2);
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    AeWebRequest* r = batch[0];
    EXPECT_STREQ(r->pMethod, "POST");
    EXPECT_STREQ(r->pVersion, "1.1");
    EXPECT_STREQ(r->pHost, "127.0.0.1");
    EXPECT_EQ(r->iPort, 8080);
    EXPECT_STREQ(r->pPath, "/eMessage");
    EXPECT_EQ(r->pContentType, nullptr);
    support::XmlElement doc = Xml(r);
    EXPECT_EQ(doc.name, "eMessage");
    ASSERT_NE(doc.find("De/Re"), nullptr);
    EXPECT_EQ(doc.find("De")->attr("ow"), "owner");
    // The rate in milliseconds: 60 s gives 60000.
    EXPECT_EQ(doc.find("De/Re")->attr("r"), "60000");
    EXPECT_EQ(doc.find("De/Da"), nullptr);  // the address is not available yet
    // Items stay at -1 until a message takes them.
    EXPECT_EQ(ItemMessages(), (std::vector<int32_t>{-1, -1}));
    EXPECT_TRUE(Tick().empty());  // one message per address while it is on the way

    Answer(r, 200, support::soap::statusBundle(0));
    // A finished post frees the address's posting context.
    EXPECT_EQ(url->pContext, nullptr);
    EXPECT_EQ(state->bRegistered, 1);
    EXPECT_EQ(url->bAvailable, 1);
    EXPECT_TRUE(Logged("Server is available: http://127.0.0.1:8080/eMessage"));
    EXPECT_TRUE(
        Logged("Device registered with server http://127.0.0.1:8080/eMessage: model: "
               "model, serial number: serial"));
    EXPECT_EQ(ItemMessages().size(), 2u);  // a registration delivers no item

    Advance(1);
    batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    doc = Xml(batch[0]);
    const support::XmlElement* de = doc.find("De");
    ASSERT_NE(de, nullptr);
    std::vector<std::string> children;
    for (const auto& c : de->children)
        children.push_back(c.name + (c.child("Di") ? "=" + c.child("Di")->text : ""));
    // One Da per item in queue order, then a Ds status element.
    EXPECT_EQ(children, (std::vector<std::string>{"Da=1", "Da=2", "Ds"}));
    int32_t id = std::stoi(*doc.attr("id"));
    // Both items now carry the id from the message's id attribute.
    EXPECT_EQ(ItemMessages(), (std::vector<int32_t>{id, id}));
    EXPECT_EQ(state->bStatusReportPending, 0);

    Answer(batch[0], 200, support::soap::statusBundle(0));
    // The code-0 status removes the items this message carried.
    EXPECT_TRUE(ItemMessages().empty());
    EXPECT_EQ(QueueStatuses(), (std::vector<int32_t>{1, 0}));
}

TEST_F(AeDRMExecuteTest, TheWalkStopsAtTheFirstItemThatDoesNotFit) {
    Registered();
    std::string big(30000, 'x');
    AeDataItemRecord item{};
    item.pName = "big";
    item.iType = STRING;
    item.value.pString = big.c_str();
    ASSERT_EQ(AeDRMPostDataItem(0, 0, 1, &item), AeEOK);
    ASSERT_EQ(AeDRMPostDataItem(0, 0, 1, &item), AeEOK);
    Post("small", 3);
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    int32_t id = std::stoi(*Xml(batch[0]).attr("id"));
    // 30000 + 30000 bytes exceed the 51200-byte limit, so the second big item stays out. The walk
    // ends there: the small item after it stays at -1 although it would fit.
    EXPECT_EQ(ItemMessages(), (std::vector<int32_t>{id, -1, -1}));
    EXPECT_LE(batch[0]->iEntitySize, 51200);
    Answer(batch[0], 200, support::soap::statusBundle(0));
    batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    id = std::stoi(*Xml(batch[0]).attr("id"));
    // Once the first is delivered, the next message takes the rest.
    EXPECT_EQ(ItemMessages(), (std::vector<int32_t>{id, id}));  // the second big one and the small
}

// A message that could not be posted at the end of its tick (no memory for its bytes or the
// batch) stays open: the next tick adds what is new, never an item it already carries.
TEST_F(AeDRMExecuteTest, AMessageLeftOpenCarriesEachItemOnce) {
    Registered();
    // The last send is now, so with the 60 s rate no ping falls due within the one second advanced
    // below.
    state->lastSendTime = Now();
    Post("a", 1);
    AeDRMTickMessages(&Now());  // the tick's posting step did not run
    Post("b", 2);
    Advance(1);
    // b joins the open message, and a is not added a second time.
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    const support::XmlElement doc = Xml(batch[0]);
    std::vector<std::string> sent;
    for (const auto* di : doc.findAll("De/Da/Di"))
        sent.push_back(*di->attr("n"));
    EXPECT_EQ(sent, (std::vector<std::string>{"a", "b"}));
}

TEST_F(AeDRMExecuteTest, DevicesAndServersAnItemGoesOutThrough) {
    int32_t id = -1;
    ASSERT_EQ(AeDRMAddDevice(AeDRMDeviceManaged, "model", "one", &id), AeEOK);
    ASSERT_EQ(AeDRMAddDevice(AeDRMDeviceManaged, "model", "two", &id), AeEOK);
    // Device 2 ("two") is disabled: it is not registered and gets no items sent.
    AeDRMGetDevice(2)->bEnabled = 0;
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    std::vector<std::string> registered;
    const support::XmlElement first = Xml(batch[0]);
    for (const auto* de : first.findAll("De"))
        if (de->child("Re"))
            registered.push_back(*de->attr("sn"));
    EXPECT_EQ(registered, (std::vector<std::string>{"serial", "one"}));  // not the disabled one
    Answer(batch[0], 200, support::soap::statusBundle(0));

    Post("unknown server", 1, 0, 7);  // goes to the primary server
    Post("disabled device", 2, 2);
    // Items for a disabled or nonexistent device stay at -1; the others keep their queue order in
    // the message.
    Post("no such device", 3, 3);
    Post("managed", 4, 1);
    Advance(1);
    batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    support::XmlElement doc = Xml(batch[0]);
    std::vector<std::string> sent;
    for (const auto* di : doc.findAll("De/Da/Di"))
        sent.push_back(*di->attr("n"));
    EXPECT_EQ(sent, (std::vector<std::string>{"unknown server", "managed"}));
    id = std::stoi(*doc.attr("id"));
    EXPECT_EQ(ItemMessages(), (std::vector<int32_t>{id, -1, -1, id}));
}

TEST_F(AeDRMExecuteTest, APingGoesOutWhenTheRateIsReachedExactly) {
    Registered();
    state->lastSendTime = Now();
    // 59.999999 s after the last send, one microsecond short of the 60 s rate.
    Advance(59, 999999);
    EXPECT_TRUE(Tick().empty());
    Advance(0, 1);
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    support::XmlElement doc = Xml(batch[0]);
    ASSERT_NE(doc.find("De/Pi"), nullptr);
    // With nothing queued, the ping is De's only child.
    EXPECT_EQ(doc.find("De")->children.size(), 1u);
    EXPECT_EQ(state->lastSendTime.iSec, Now().iSec);
}

TEST_F(AeDRMExecuteTest, AFailedPostIsPostedAgainByteForByteAfterTheRetryPeriod) {
    Registered();
    Post("a", 1);
    struct {
        const char* name;
        int status;          // 0: a transport error instead of a response
        std::string reply;   // the body of the response
        const char* logged;  // the error line
        bool webError;
    } cases[] = {
        {"transport error", 0, "", "HTTP error: Connection refused", true},
        {"HTTP 500", 500, "",
         "Unexpected HTTP status received while posting to http://127.0.0.1:8080/eMessage: 500",
         false},
        {"no status, only a command", 200, support::soap::bundle({support::soap::setTag({})}),
         "Invalid response to message sent to http://127.0.0.1:8080/eMessage: id=", false},
        {"a status that is no number", 200,
         support::soap::bundle({support::soap::response({{.code = "ok"}})}),
         "Invalid response to message sent to http://127.0.0.1:8080/eMessage: id=", false},
        {"not XML", 200, "<SoapResponseBundle>",
         "Invalid response to message sent to http://127.0.0.1:8080/eMessage: id=", false},
    };
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    // The first body is kept to compare each retry with.
    const std::string first = Body(batch[0]);
    const std::vector<int32_t> inMessage = ItemMessages();
    for (const auto& c : cases) {
        agenttest::Log().clear();
        WebErrors().clear();
        if (c.status == 0) {
            AeDRMOnWebError(batch[0], AeENetConnRefused);
        } else {
            Answer(batch[0], c.status, c.reply);
        }
        bool logged = false;
        for (const auto& l : agenttest::Log())
            logged = logged || (l.text.rfind(c.logged, 0) == 0 && l.level == AeLogError);
        EXPECT_TRUE(logged) << c.name;
        EXPECT_EQ(WebErrors().size(), c.webError ? 1u : 0u) << c.name;
        // Every kind of failure leaves the context in place, not posted, its response bytes
        // emptied and the status back at 0, so the same message can go again.
        ASSERT_NE(url->pContext, nullptr) << c.name;
        EXPECT_EQ(url->pContext->bPosted, 0);
        EXPECT_EQ(AeArrayCount(url->pContext->pResponseBytes), 0);
        EXPECT_EQ(batch[0]->iResponseStatus, 0);  // reset for the next attempt
        EXPECT_EQ(ItemMessages().front(), inMessage.front()) << c.name;  // nothing delivered
        // The retry period is 30 s: one microsecond short sends nothing, exactly 30 s resends the
        // identical bytes.
        Advance(29, 999999);
        EXPECT_TRUE(Tick().empty()) << c.name;
        Advance(0, 1);
        batch = Tick();
        ASSERT_EQ(batch.size(), 1u) << c.name;
        EXPECT_EQ(Body(batch[0]), first) << c.name;
        // Reset so that five failures in a row never reach the three that make the address
        // unavailable.
        url->iFailures = 0;
    }
    // The last case is no transport error, so the list cleared before it stays empty.
    ASSERT_EQ(WebErrors().size(), 0u);
}

TEST_F(AeDRMExecuteTest, ThreeFailuresInARowMakeTheAddressUnavailable) {
    Registered();
    Post("a", 1);
    for (int i = 0; i < 3; ++i) {
        auto batch = Tick();
        ASSERT_EQ(batch.size(), 1u) << i;
        // Each timeout counts one failure; 30 s later the retry time has passed and the same
        // message goes again.
        AeDRMOnWebError(batch[0], AeENetTimeout);
        Advance(30);
    }
    EXPECT_EQ(url->bAvailable, 0);
    EXPECT_TRUE(Logged("Server is unavailable: http://127.0.0.1:8080/eMessage"));
    EXPECT_TRUE(Logged("HTTP error: Connection timed out"));
    EXPECT_EQ(WebErrors(), (std::vector<std::pair<int32_t, AeError>>(3, {0, AeENetTimeout})));
    // The message already made is still posted again; nothing new is added while unavailable.
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    Answer(batch[0], 200, support::soap::statusBundle(0));
    // A success makes the address available again and delivers the item.
    EXPECT_EQ(url->bAvailable, 1);
    EXPECT_TRUE(ItemMessages().empty());
}

TEST_F(AeDRMExecuteTest, NotRegisteredHoldsTheDeviceBackForTheRetryPeriod) {
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    // Status 1 leaves the state unregistered, and the device is held back for 30 s.
    Answer(batch[0], 200, support::soap::statusBundle(1));
    EXPECT_EQ(state->bRegistered, 0);
    EXPECT_TRUE(
        Logged("Device has not been registered with server "
               "http://127.0.0.1:8080/eMessage: model: model, serial number: serial"));
    Advance(29, 999999);
    EXPECT_TRUE(Tick().empty());
    Advance(0, 1);
    batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_NE(Xml(batch[0]).find("De/Re"), nullptr);
}

TEST_F(AeDRMExecuteTest, MaintenanceInAndOut) {
    using namespace support::soap;
    struct {
        const char* name;
        std::optional<Inst> inst;
        const char* address;
        int interval;
        const char* back;  // the address after leaving maintenance
    } cases[] = {
        {"named address and interval", Inst{.intv = "60", .url = "http://127.0.0.2:9090/maint"},
         "http://127.0.0.2:9090/maint", 60, "http://127.0.0.2:9090/eMessage"},
        {"defaults", std::nullopt, "http://127.0.0.1:8080/MtMessage", 120,
         "http://127.0.0.1:8080/eMessage"},
    };
    for (const auto& c : cases) {
        // Each case starts at the main address, out of maintenance and registered.
        state->pURL = nullptr;
        state->bMaintenance = 0;
        Registered();
        state->lastMaintenanceTime = Now();
        state->lastSendTime = Now();
        // 60 s after the last send the rate is reached, so a ping goes out.
        Advance(60);
        auto batch = Tick();
        ASSERT_EQ(batch.size(), 1u) << c.name;  // a ping
        // Status 2 enters maintenance. With an Inst, the address and interval come from it;
        // without one, from the server's host and port with /MtMessage and 120 s.
        Answer(batch[0], 200, bundle({response({{.code = "2", .inst = c.inst}})}));
        ASSERT_NE(state->pURL, nullptr) << c.name;
        EXPECT_STREQ(state->pURL->pURL, c.address) << c.name;
        EXPECT_EQ(state->bMaintenance, 1);
        // Entering maintenance clears the registration.
        EXPECT_EQ(state->bRegistered, 0);
        EXPECT_EQ(state->maintenanceInterval.iSec, c.interval);
        EXPECT_TRUE(
            Logged("Entering maintenance mode with server "
                   "http://127.0.0.1:8080/eMessage for device: model: model, serial "
                   "number: serial"));
        // Only empty maintenance messages, every interval, to the maintenance address.
        state->lastMaintenanceTime = Now();
        // One second before the interval is up, nothing is sent.
        Advance(c.interval - 1);
        EXPECT_TRUE(Tick().empty()) << c.name;
        Advance(1);
        batch = Tick();
        ASSERT_EQ(batch.size(), 1u) << c.name;
        EXPECT_EQ(batch[0]->pURL ? std::string(AeURLGet(batch[0]->pURL)) : "", c.address);
        support::XmlElement doc = Xml(batch[0]);
        EXPECT_EQ(doc.name, "MtMessage");
        ASSERT_EQ(doc.findAll("De").size(), 1u);
        EXPECT_TRUE(doc.find("De")->selfClosing);
        EXPECT_FALSE(doc.attr("v"));
        // Code 1000 leaves maintenance. The address goes back to the /eMessage path on the
        // maintenance host and port, and the reply's owner replaces the old one.
        Answer(batch[0], 200, bundle({response({{.code = "1000", .owner = "new owner"}})}));
        EXPECT_EQ(state->bMaintenance, 0);
        ASSERT_NE(state->pURL, nullptr);
        EXPECT_STREQ(state->pURL->pURL, c.back);
        EXPECT_STREQ(state->pOwner, "new owner");
        // Registering again waits the 30 s retry period.
        Advance(29);
        EXPECT_TRUE(Tick().empty()) << c.name;
        Advance(1);
        batch = Tick();  // registers again at the new address, with the new owner
        ASSERT_EQ(batch.size(), 1u) << c.name;
        doc = Xml(batch[0]);
        ASSERT_NE(doc.find("De/Re"), nullptr) << c.name;
        EXPECT_EQ(doc.find("De")->attr("ow"), "new owner");
        Answer(batch[0], 200, statusBundle(0));
    }
}

TEST_F(AeDRMExecuteTest, CommandsAreAnsweredInTheNextMessage) {
    using namespace support::soap;
    AeDRMSetTagCommandHandler([](int32_t device, AeDataItemRecord* item, AeSoapStatus* status) {
        Tags().push_back(std::to_string(device) + " " + item->pName + "=" +
                         std::to_string(item->value.iDigital));
        *status = AeSoapStatus{AE_SOAP_SUCCESS, nullptr};
    });
    Registered();
    state->lastSendTime = Now();
    Post("a", 1);
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    Answer(batch[0], 200,
           bundle({response({{.code = "0"}}),
                   setTag({.target = {.mn = "model", .sn = "serial", .cmdId = "7", .userId = "u"},
                           .name = "x",
                           .type = "DIGITAL",
                           .value = "42"}),
                   pu({.target = {.cmdId = "8"}, .rate = "2500", .duration = "60000"})}));
    // The set-tag for model and serial reached device 0. Pu set a 2500 ms rate for 60000 ms, and
    // the configured 60 s rate stayed.
    EXPECT_EQ(Tags(), (std::vector<std::string>{"0 x=42"}));
    EXPECT_EQ(server->pingRate.iSec, 2);
    EXPECT_EQ(server->pingRate.iMicroSec, 500000);
    EXPECT_EQ(server->configuredPingRate.iSec, 60);

    Advance(1);
    batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    support::XmlElement doc = Xml(batch[0]);
    std::vector<std::string> sent;
    for (const auto& c : doc.find("De")->children)
        sent.push_back(c.name + " " + c.attr("cmdId").value_or("") + " " +
                       c.attr("sc").value_or(c.attr("r").value_or("")));
    // Answers go out in the order the commands came, each SOAPStatus with its cmdId. The Pr notice
    // carries the rate in r and no cmdId.
    EXPECT_EQ(sent, (std::vector<std::string>{"SOAPStatus 7 0", "Pr  2500", "SOAPStatus 8 0"}));
    Answer(batch[0], 200, statusBundle(0));

    // The temporary rate holds for 60 s after the tick that read the reply...
    Advance(58);
    // 59 s after the reply a ping is due at the 2.5 s rate.
    batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_NE(Xml(batch[0]).find("De/Pi"), nullptr);
    EXPECT_EQ(server->pingRate.iSec, 2);
    Answer(batch[0], 200, statusBundle(0));
    // ...then the configured rate is back, and a notice of it goes out in the next message.
    Advance(1);
    // At 60 s the rate reverts to 60 s. The last send was one second ago, so nothing goes out.
    EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(server->pingRate.iSec, 60);
    EXPECT_FALSE(AeTimeIsSet(server->pingRateExpiry));
    Advance(1);
    batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_NE(Xml(batch[0]).find("De/Pr"), nullptr);
    // The notice reports the configured rate in milliseconds.
    EXPECT_EQ(Xml(batch[0]).find("De/Pr")->attr("r"), "60000");
}

TEST_F(AeDRMExecuteTest, ARepliedDocumentWithoutMemoryIsAnInvalidResponse) {
    Registered();
    Post("a", 1);
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    std::string body = support::soap::statusBundle(0);
    AeDRMOnResponseData(batch[0], 0, body.data(), static_cast<int32_t>(body.size()));
    batch[0]->iResponseStatus = 200;
    AeSetAllocFailure(1, 0);  // the reply's document
    AeDRMOnResponse(batch[0]);
    AeSetAllocFailure(0, 0);
    ASSERT_NE(url->pContext, nullptr);
    // Handled as an invalid response: the message is not posted, the item is kept and one failure
    // is counted.
    EXPECT_EQ(url->pContext->bPosted, 0);
    EXPECT_EQ(ItemMessages().size(), 1u);
    EXPECT_EQ(url->iFailures, 1);
}

TEST_F(AeDRMExecuteTest, ACodeZeroStatusRemovesOnlyThatMessagesItems) {
    Registered();
    Post("a", 1);
    auto batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    Post("b", 2);  // queued while the message is on the way
    Answer(batch[0], 200, support::soap::statusBundle(0));
    // b was queued after the message was built, so the success leaves it at -1.
    EXPECT_EQ(ItemMessages(), (std::vector<int32_t>{-1}));
    EXPECT_EQ(QueueStatuses(), (std::vector<int32_t>{1}));
}

TEST_F(AeDRMExecuteTest, ContextsLeftAtCleanUpAreFreed) {
    Post("a", 1);
    ASSERT_EQ(Tick().size(), 1u);  // on the way when the agent stops: the sanitizers check it
    // The context is left in place for the fixture's tear-down.
    EXPECT_NE(url->pContext, nullptr);
}

TEST_F(AeDRMExecuteTest, ItemsGoToTheBackupWhileTheMainAddressIsUnavailable) {
    AeTimeValue rate{60, 0};
    int32_t id = -1;
    ASSERT_EQ(
        AeDRMAddServer(AeDRMServerBackup, "http://127.0.0.2:8080/eMessage", nullptr, &rate, &id),
        AeEOK);
    Registered();
    // Three failures make the main address unavailable, and after 30 s its retry time has passed.
    for (int i = 0; i < 3; ++i)
        AeDRMSetServerAvailability(url, 0);
    Advance(30);
    Post("a", 1);
    auto batch = Tick();  // the backup's state registers first; the main address holds nothing
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_STREQ(batch[0]->pHost, "127.0.0.2");
    // The backup has not registered the device, so its first message is a registration.
    EXPECT_NE(Xml(batch[0]).find("De/Re"), nullptr);
    Answer(batch[0], 200, support::soap::statusBundle(0));
    Advance(1);
    batch = Tick();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_STREQ(batch[0]->pHost, "127.0.0.2");
    // The next message to the backup carries the queued item.
    EXPECT_EQ(Xml(batch[0]).find("De/Da/Di")->attr("n"), "a");
    Answer(batch[0], 200, support::soap::statusBundle(0));
    EXPECT_TRUE(ItemMessages().empty());
}

class AeDRMExecuteLoopTest : public agenttest::AgentTest {};

TEST_F(AeDRMExecuteLoopTest, TicksAtMostOnceASecondWithinTheLimit) {
    EXPECT_EQ(AeDRMExecute(nullptr), AeEInvalidArg);  // no device 0
    int32_t id = -1;
    ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "m", "s", &id), AeEOK);
    const AeTime start = Now();
    AeTimeValue zero{0, 0};
    EXPECT_EQ(AeDRMExecute(&zero), AeEOK);  // one pass: the first call ticks at once
    EXPECT_EQ(g_drmSettings.lastTickTime.iSec, start.iSec);
    EXPECT_EQ(AeDRMExecute(nullptr), AeEOK);  // the same second: no second tick, nothing to do
    EXPECT_EQ(Now().iSec, start.iSec);
    // 0.4 s into the second, so the loop's later ticks can be seen landing on whole seconds.
    Advance(0, 400000);
    AeTimeValue limit{3, 0};
    EXPECT_EQ(AeDRMExecute(&limit), AeEOK);  // sleeps to each full second, returns at the limit
    // The limit counts from the call: start + 0.4 s plus 3 s ends at start + 3.4, and the last
    // tick falls on the whole second start + 3.
    EXPECT_EQ(Now().iSec, start.iSec + 3);
    EXPECT_EQ(Now().iMicroSec, 400000);
    EXPECT_EQ(g_drmSettings.lastTickTime.iSec, start.iSec + 3);
    EXPECT_EQ(g_drmSettings.lastTickTime.iMicroSec, 0);
    AeDRMSetReturnWhenIdle(1);
    EXPECT_EQ(AeDRMExecute(&limit), AeEOK);  // idle: returns after its first pass
    EXPECT_EQ(Now().iSec, start.iSec + 3);
}

}  // namespace
