#include "agent/drm/AeDRMQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/drm/AeDRM.h"
#include "agent/os/AeLog.h"
#include "tests/agent/AgentTest.h"

namespace {

std::vector<int32_t>& Statuses() {
    static std::vector<int32_t> s;
    return s;
}
void RecordStatus(int32_t status) {
    Statuses().push_back(status);
}

class AeDRMQueueTest : public agenttest::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        Statuses().clear();
        AeDRMSetQueueStatusHandler(RecordStatus);
        queue = g_drmSettings.pQueue;
    }
    // Posts content of `length` bytes whose first byte names the item.
    AeError Post(uint32_t priority, int32_t length, char tag = 'x', int32_t device = 0) {
        AeArray* a = AeArrayNew(1);
        std::string s(static_cast<size_t>(length), '.');
        if (length > 0)
            s[0] = tag;
        AeArrayAppend(a, s.data(), length);
        if (length == 0)
            AeArrayEmpty(a);
        return AeDRMQueuePostItem(queue, AeDRMItemData, device, 0, a, priority);
    }
    std::string Walk() {
        std::string out;
        AeListNode* pos = AeDRMQueueFirst(queue);
        while (AeDRMQueueItem* item = AeDRMQueueNext(queue, &pos))
            out += item->pContent->pData[0];
        AeDRMQueueRelease(queue);
        return out;
    }
    void MarkAll(int32_t messageId) {
        AeListNode* pos = AeDRMQueueFirst(queue);
        while (AeDRMQueueItem* item = AeDRMQueueNext(queue, &pos))
            item->iMessageId = messageId;
        AeDRMQueueRelease(queue);
    }
    AeDRMQueue* queue = nullptr;
};

TEST_F(AeDRMQueueTest, SizeEstimateAtItsEdges) {
    EXPECT_EQ(AeDRMQueueItemSize(0), 84);
    EXPECT_EQ(AeDRMQueueItemSize(1), 86);
    EXPECT_EQ(AeDRMQueueItemSize(655307), 1048576);
    EXPECT_EQ(AeDRMQueueItemSize(655308), 1048577);
}

TEST_F(AeDRMQueueTest, OrdersByPriorityThenPostingOrder) {
    Post(1, 10, 'a');
    Post(3, 10, 'b');
    Post(1, 10, 'c');
    Post(2, 10, 'd');
    Post(2147483648u, 10, 'e');  // only the top bit: larger than 1 as unsigned
    EXPECT_EQ(Walk(), "ebdac");
    EXPECT_EQ(Statuses(), std::vector<int32_t>{AeQueueNonEmpty});  // reported once
    EXPECT_EQ(queue->iUsedBytes, 5 * AeDRMQueueItemSize(10));
}

TEST_F(AeDRMQueueTest, BudgetAndDiscardRules) {
    struct {
        const char* name;
        std::vector<std::pair<uint32_t, int32_t>> fill;  // priority, content length
        uint32_t priority;
        int32_t length;
        std::string walk;  // first bytes after the post
        std::vector<int32_t> statuses;
        const char* warning;
    } cases[] = {
        {"655307 bytes fit an empty queue", {}, 1, 655307, "x", {1}, nullptr},
        {"655308 bytes are too large", {}, 1, 655308, "", {}, "Data item is too large (discarded)"},
        {"too large leaves the status",
         {{1, 10}},
         1,
         655308,
         "a",
         {1},
         "Data item is too large (discarded)"},
        // 327627 bytes estimate 524288: two of them are the whole budget.
        {"exactly the budget", {{1, 327627}}, 1, 327627, "ax", {1}, nullptr},
        {"one byte over discards the oldest of the lowest priority",
         {{1, 327627}, {1, 100}},
         1,
         327627,
         "bx",
         {1, 2},
         "Discarding undelivered queue item (queue is full)"},
        {"a lower priority is refused when full",
         {{5, 327627}, {5, 327627}},
         1,
         10,
         "ab",
         {1, 2},
         "Discarding new item with lower priority (queue is full)"},
        {"a higher priority pushes out lower ones",
         {{1, 327627}, {5, 327627}},
         5,
         327627,
         "bx",
         {1, 2},
         "Discarding undelivered queue item (queue is full)"},
    };
    for (const auto& c : cases) {
        AeCleanup();
        ASSERT_EQ(AeInitialize(), AeEOK);
        AeSetLogHandler(agenttest::CaptureLog);
        AeDRMSetQueueStatusHandler(RecordStatus);
        queue = g_drmSettings.pQueue;
        Statuses().clear();
        agenttest::Log().clear();
        char tag = 'a';
        for (const auto& [p, n] : c.fill)
            ASSERT_EQ(Post(p, n, tag++), AeEOK);
        EXPECT_EQ(Post(c.priority, c.length, 'x'), AeEOK) << c.name;
        EXPECT_EQ(Walk(), c.walk) << c.name;
        EXPECT_EQ(Statuses(), c.statuses) << c.name;
        if (c.warning) {
            EXPECT_TRUE(agenttest::Logged(c.warning)) << c.name;
            EXPECT_EQ(agenttest::Log().back().level, AeLogWarning) << c.name;
            EXPECT_EQ(agenttest::Log().back().mask, static_cast<unsigned>(AeLogQueue)) << c.name;
        }
        EXPECT_LE(queue->iUsedBytes, g_drmSettings.iQueueSize) << c.name;
    }
}

TEST_F(AeDRMQueueTest, FullThenASuccessfulPostIsNonEmptyAgain) {
    Post(1, 327627, 'a');
    Post(1, 327627, 'b');
    Post(1, 100, 'd');  // the budget is used: discards a
    Post(1, 10, 'c');   // fits without discarding
    EXPECT_EQ(Statuses(), (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(Walk(), "bdc");
}

TEST_F(AeDRMQueueTest, RemovalTakesOneMessagesItemsOfOneOrAllDevices) {
    Post(1, 10, 'a', 0);
    Post(1, 10, 'b', 1);
    MarkAll(7);
    Post(1, 10, 'c', 0);  // in no message
    Statuses().clear();
    AeDRMQueueRemoveItems(queue, 99, -1);  // no item carries 99
    EXPECT_EQ(Walk(), "abc");
    EXPECT_TRUE(Statuses().empty());
    AeDRMQueueRemoveItems(queue, 7, 1);
    EXPECT_EQ(Walk(), "ac");
    EXPECT_EQ(Statuses(), std::vector<int32_t>{});  // still non-empty: unchanged status
    AeDRMQueueRemoveItems(queue, 7, -1);
    EXPECT_EQ(Walk(), "c");
    MarkAll(8);
    AeDRMQueueRemoveItems(queue, 8, -1);
    EXPECT_EQ(Walk(), "");
    EXPECT_EQ(queue->iUsedBytes, 0);
    EXPECT_EQ(Statuses(), std::vector<int32_t>{AeQueueEmpty});
}

TEST_F(AeDRMQueueTest, PostWithoutContentOrMemory) {
    EXPECT_EQ(AeDRMQueuePostItem(queue, AeDRMItemData, 0, 0, nullptr, 1), AeEInvalidArg);
    AeArray* a = AeArrayNew(1);
    AeArrayAppend(a, "x", 1);
    AeSetAllocFailure(1, 0);
    EXPECT_EQ(AeDRMQueuePostItem(queue, AeDRMItemData, 0, 0, a, 1), AeEMemory);
    EXPECT_EQ(a->iCount, 1);  // stays with the caller
    AeArrayDestroy(a);
    EXPECT_EQ(Walk(), "");
    EXPECT_TRUE(Statuses().empty());
}

TEST_F(AeDRMQueueTest, DebugLinesOnlyAboveTheLogLevel) {
    int32_t id = -1;
    ASSERT_EQ(AeDRMAddDevice(AeDRMDevicePrimary, "model", "serial", &id), AeEOK);
    Post(1, 10);
    EXPECT_TRUE(agenttest::Log().empty());  // level 3 keeps DEBUG lines out
    AeLogLevel = AeLogDebug;
    Post(1, 10);
    AeLogLevel = AeLogInfo;
    EXPECT_TRUE(agenttest::Logged("Received snapshot: model: model, serial number: serial"));
}

}  // namespace
