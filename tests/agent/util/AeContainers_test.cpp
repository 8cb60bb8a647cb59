/*
 * Exercises the agent's list, byte array, pointer array and buffer through their public calls and
 * fields, and checks each result against hand-computed contents, counts and capacities. Contents
 * walks a list in both directions, so a broken link or a stale count shows up in any list test.
 * Before a call that must fail, a test calls AeSetAllocFailure so that the container's allocation
 * fails, then checks that the container keeps its old contents. g_destroyed is never reset, so its
 * expected values hold only within the first list test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/os/AeOS.h"
#include "agent/util/AeArray.h"
#include "agent/util/AeBuffer.h"
#include "agent/util/AeList.h"

namespace {

// Compares for equality only: it returns 0 when the two ints match and 1 otherwise. The tests rely
// only on 0 meaning a match.
int IntCompare(void* element, void* key) {
    return *static_cast<int*>(element) == *static_cast<int*>(key) ? 0 : 1;
}

// Reads the list front to back through pNext, then back to front through pPrev, inserting at the
// front so both come out in the same order. A mismatch flags a bad link, and a size unlike iCount
// flags a stale count.
std::vector<int> Contents(AeList* list) {
    std::vector<int> out;
    for (AeListNode* n = list->pFirstNode; n; n = n->pNext)
        out.push_back(*static_cast<int*>(n->pData));
    std::vector<int> backwards;
    for (AeListNode* n = list->pLastNode; n; n = n->pPrev)
        backwards.insert(backwards.begin(), *static_cast<int*>(n->pData));
    EXPECT_EQ(out, backwards) << "links disagree";
    EXPECT_EQ(static_cast<int>(out.size()), list->iCount);
    return out;
}

// Counts calls of the destroy callback given to AeListNew. It is global because the callback gets
// only the element pointer.
int g_destroyed = 0;
void CountDestroy(void*) {
    ++g_destroyed;
}

TEST(AeList, AddInsertFindRemoveKeepLinksAndCount) {
    int v[5] = {1, 2, 3, 4, 5};
    AeList* list = AeListNew(IntCompare, CountDestroy);
    ASSERT_NE(list, nullptr);
    AeListNode* first = AeListAdd(list, &v[1]);
    EXPECT_EQ(first, list->pFirstNode);        // the new node is the first
    EXPECT_EQ(AeListAdd(list, &v[3]), first);  // unchanged first node
    AeListNode* front = AeListAddFirst(list, &v[0]);
    EXPECT_EQ(front, list->pFirstNode);
    // first still holds 2, so inserting after it puts 3 between 2 and 4. Inserting after pLastNode
    // appends 5, which gives 1 to 5 in order.
    AeListInsertAfter(list, first, &v[2]);
    AeListInsertAfter(list, list->pLastNode, &v[4]);
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3, 4, 5}));

    int key = 3;
    EXPECT_EQ(AeListFind(list, &key)->pData, &v[2]);
    int missing = 9;
    // A key with no match leaves the list as it was, and the test expects the call to return the
    // first node.
    EXPECT_EQ(AeListRemove(list, &missing), list->pFirstNode);
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3, 4, 5}));
    // Removing 3, then 1 and 5, unlinks a middle node, then the head, then the tail, which leaves
    // 2 and 4.
    AeListRemove(list, &key);
    int one = 1, five = 5;
    AeListRemove(list, &one);
    AeListRemove(list, &five);
    EXPECT_EQ(Contents(list), (std::vector<int>{2, 4}));
    EXPECT_EQ(g_destroyed, 0);  // removal never destroys elements

    // A list built without callbacks returns nullptr both for removing a null node and for any
    // find.
    AeList* empty = AeListNew(nullptr, nullptr);
    EXPECT_EQ(AeListRemoveNode(empty, nullptr), nullptr);
    EXPECT_EQ(AeListFind(empty, &key), nullptr);  // no compare callback
    AeListDestroy(empty);

    // Destroying the list runs CountDestroy once for each remaining element, 2 and 4, hence 2.
    AeListDestroy(list);
    EXPECT_EQ(g_destroyed, 2);
}

TEST(AeList, OutOfMemoryLeavesTheListUnchanged) {
    int v = 1;
    // Each AeSetAllocFailure(1, 0) comes just before one growing call, so that call returns
    // nullptr and the list keeps its single node.
    AeList* list = AeListNew(AePointerCompare, nullptr);
    AeListAdd(list, &v);
    AeSetAllocFailure(1, 0);
    EXPECT_EQ(AeListAdd(list, &v), nullptr);
    AeSetAllocFailure(1, 0);
    EXPECT_EQ(AeListAddFirst(list, &v), nullptr);
    AeSetAllocFailure(1, 0);
    EXPECT_EQ(AeListInsertAfter(list, list->pFirstNode, &v), nullptr);
    EXPECT_EQ(list->iCount, 1);
    // AePointerCompare matches by address: the same pointer gives 0 and any other pointer gives 1.
    EXPECT_EQ(AePointerCompare(&v, &v), 0);
    EXPECT_EQ(AePointerCompare(&v, list), 1);
    AeListDestroy(list);
}

// In every case below, the capacity is the smallest power of two, at least 16, that holds iCount
// plus the NUL. So 15 bytes fit in 16, 16 bytes need 17 and take 32, and 4 bytes at index 60 make
// 64 bytes, which need 65 and take 128.
TEST(AeArray, GrowsInPowersOfTwoAndStaysTerminated) {
    struct {
        const char* name;
        std::vector<std::pair<int, std::string>> writes;  // index (-1 = append), bytes
        int count;
        int capacity;
    } cases[] = {
        {"append abc then de", {{-1, "abc"}, {-1, "de"}}, 5, 16},
        {"fifteen bytes fit sixteen", {{-1, std::string(15, 'x')}}, 15, 16},
        {"sixteen bytes need thirty-two", {{-1, std::string(16, 'x')}}, 16, 32},
        {"four bytes at 60 into twelve", {{-1, std::string(12, 'a')}, {60, "wxyz"}}, 64, 128},
        {"overwrite inside", {{-1, "abcdef"}, {1, "XY"}}, 6, 16},
        {"append nothing adds one zero", {{-1, "ab"}, {-1, ""}}, 3, 16},
    };
    for (const auto& c : cases) {
        AeArray* a = AeArrayNew(1);
        std::string expected;
        for (const auto& [index, bytes] : c.writes) {
            // An append goes at the current end of the model string. An insert goes at its index,
            // which may lie past the end.
            int at = index < 0 ? static_cast<int>(expected.size()) : index;
            if (index < 0)
                AeArrayAppend(a, bytes.data(), static_cast<int32_t>(bytes.size()));
            else
                AeArrayInsert(a, index, bytes.data(), static_cast<int32_t>(bytes.size()));
            // The model grows to cover the write, with zeros in any gap. For example, 12 bytes and
            // then 4 at index 60 give 64 bytes, 48 of them NUL.
            size_t end = std::max(expected.size(), static_cast<size_t>(at) + bytes.size());
            // An empty write at or past the end still adds one zero byte: "ab" followed by ""
            // gives a count of 3.
            if (bytes.empty() && static_cast<size_t>(at) >= expected.size())
                end = static_cast<size_t>(at) + 1;
            expected.resize(end, '\0');
            expected.replace(static_cast<size_t>(at), bytes.size(), bytes);
        }
        EXPECT_EQ(a->iCount, c.count) << c.name;
        EXPECT_EQ(a->iCapacity, c.capacity) << c.name;
        EXPECT_EQ(std::string(a->pData, static_cast<size_t>(a->iCount)), expected) << c.name;
        // The byte just past iCount must be NUL, so pData can be read as a C string.
        EXPECT_EQ(a->pData[a->iCount], '\0') << c.name;
        AeArrayDestroy(a);
    }
}

TEST(AeArray, FailedGrowthWritesNothing) {
    AeArray* a = AeArrayNew(1);
    AeArrayAppend(a, "abc", 3);
    // Growing from 16 bytes to fit 43 fails, so the three bytes and their NUL remain. AeArrayEmpty
    // then drops the count to 0 but keeps the 16-byte block.
    AeSetAllocFailure(1, 0);
    AeArrayAppend(a, std::string(40, 'x').data(), 40);
    EXPECT_EQ(a->iCount, 3);
    EXPECT_STREQ(a->pData, "abc");
    AeArrayEmpty(a);
    EXPECT_EQ(a->iCount, 0);
    EXPECT_EQ(a->iCapacity, 16);
    AeArrayDestroy(a);
}

// Bytes appended for the caller to write: in the room there is, or after growing, always with
// the NUL after them; cut back, the array ends where it is cut.
TEST(AeArray, ExtendedBytesAreTheCallersAndTruncatingCutsThem) {
    AeArray* a = AeArrayNew(1);
    // AeArrayRoom reports how many bytes can be written without growing, and a fresh array has
    // none.
    EXPECT_EQ(AeArrayRoom(a), 0);
    char* p = AeArrayExtend(a, 3);
    ASSERT_NE(p, nullptr);
    memcpy(p, "abc", 3);
    EXPECT_EQ(AeArrayRoom(a), 12);  // 16 bytes, the NUL's among them
    // Asking for exactly the 12 bytes left uses the same block, so the new bytes follow p
    // directly.
    char* q = AeArrayExtend(a, 12);
    EXPECT_EQ(q, p + 3) << "in the room: no growth";
    memset(q, 'x', 12);
    EXPECT_EQ(AeArrayRoom(a), 0);
    // With no room left, 2 more bytes force a grow to 32. r is only checked for non-null, since
    // the block may move.
    char* r = AeArrayExtend(a, 2);
    ASSERT_NE(r, nullptr);
    memcpy(r, "yz", 2);
    EXPECT_EQ(std::string(a->pData), "abc" + std::string(12, 'x') + "yz");
    EXPECT_EQ(a->iCount, 17);
    EXPECT_EQ(a->iCapacity, 32);

    AeArrayTruncate(a, 20);  // past the end: nothing
    EXPECT_EQ(a->iCount, 17);
    // Cutting to 2 also puts the NUL at index 2, so the text reads "ab".
    AeArrayTruncate(a, 2);
    EXPECT_EQ(a->iCount, 2);
    EXPECT_STREQ(a->pData, "ab");

    // A failed grow returns nullptr and leaves the text as it was. AeSetAllocFailure(0, 0) then
    // resets the failure setting before the next checks.
    AeSetAllocFailure(1, 0);
    EXPECT_EQ(AeArrayExtend(a, 100), nullptr);
    AeSetAllocFailure(0, 0);
    EXPECT_STREQ(a->pData, "ab");
    // A negative length is refused with nullptr, and the count stays 2.
    EXPECT_EQ(AeArrayExtend(a, -1), nullptr);
    EXPECT_EQ(a->iCount, 2);
    AeArrayDestroy(a);
}

// Setting index 3 in an empty pointer array makes 4 slots, with slots 0 to 2 null. Index 16 needs
// 17 slots, so the capacity becomes 32. When the grow needed for index 40 fails, the count stays
// 17. Unlike AeArrayEmpty, AePtrArrayClear also drops the slots, which leaves a capacity of 0.
TEST(AePtrArray, SetPastTheEndFillsNullSlots) {
    int x = 7;
    AePtrArray* a = AePtrArrayNew(AePointerCompare, nullptr);
    AePtrArraySet(a, 3, &x);
    EXPECT_EQ(a->iCount, 4);
    EXPECT_EQ(a->iCapacity, 16);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a->pSlots[i], nullptr);
    EXPECT_EQ(AePtrArrayGet(a, 3), &x);
    EXPECT_EQ(AePtrArrayFind(a, &x), &x);
    AePtrArraySet(a, 16, &x);
    EXPECT_EQ(a->iCount, 17);
    EXPECT_EQ(a->iCapacity, 32);
    AeSetAllocFailure(1, 0);
    AePtrArraySet(a, 40, &x);
    EXPECT_EQ(a->iCount, 17);
    AePtrArrayClear(a);
    EXPECT_EQ(a->iCount, 0);
    EXPECT_EQ(a->iCapacity, 0);
    AePtrArrayDestroy(a);
}

// AeBufferExpand rounds the needed size plus one byte up to whole 4096-byte chunks, with at least
// one chunk. So 4096 gives 8192, 32767 gives 32768, and 32768 gives 36864, which is nine chunks
// rather than a doubling.
TEST(AeBuffer, GrowsInUnitsOfItsChunk) {
    struct {
        int32_t expand;
        int32_t capacity;
    } cases[] = {{0, 4096}, {1, 4096}, {4095, 4096}, {4096, 8192}, {32767, 32768}, {32768, 36864}};
    for (const auto& c : cases) {
        AeBuffer* b = AeBufferNew(nullptr, 0, 4096);
        ASSERT_EQ(AeBufferExpand(b, c.expand), 1);
        EXPECT_EQ(b->iCapacity, c.capacity) << c.expand;
        AeBufferDestroy(b);
    }
    AeBuffer* b = AeBufferNew(nullptr, 0, 4096);
    // Writing one byte returns 1 and leaves a NUL after it at pData[1].
    EXPECT_EQ(AeBufferWrite(b, "x", 1), 1);
    EXPECT_EQ(b->iCapacity, 4096);
    EXPECT_EQ(b->pData[1], '\0');
    AeBufferDestroy(b);
}

TEST(AeBuffer, ReadsLinesAndResetsWhenFullyRead) {
    AeBuffer* b = AeBufferNew(nullptr, 0, 4096);
    std::string input = "HTTP/1.1 200 OK\r\nHost: x\nabc";
    AeBufferWrite(b, input.data(), static_cast<int32_t>(input.size()));
    char* line = nullptr;
    // AeBufferReadLn returns the line's length without its line end, so both CR LF and a bare LF
    // end a line: 15 for the status line and 7 for "Host: x".
    EXPECT_EQ(AeBufferReadLn(b, &line), 15);
    EXPECT_EQ(std::string(line, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(AeBufferReadLn(b, &line), 7);
    EXPECT_EQ(std::string(line, 7), "Host: x");
    // With no LF left, the call returns 0 and sets line to nullptr, and the unread count on the
    // next line shows that nothing was taken.
    EXPECT_EQ(AeBufferReadLn(b, &line), 0);
    EXPECT_EQ(line, nullptr);
    EXPECT_EQ(AeBufferUnread(b), 3);  // "abc" without LF is not consumed
    AeBufferWrite(b, "\r\n\n", 3);
    // After "\r\n\n" is added, "abc\r\n" comes out as 3. The lone "\n" then gives a zero-length
    // line with a non-null pointer, which tells it apart from no line at all.
    EXPECT_EQ(AeBufferReadLn(b, &line), 3);
    EXPECT_EQ(AeBufferReadLn(b, &line), 0);  // an empty line
    EXPECT_NE(line, nullptr);
    EXPECT_EQ(b->iWritePos, 0);  // fully read: reset
    EXPECT_EQ(b->iReadPos, 0);

    AeBufferWrite(b, "12345", 5);
    char* data = nullptr;
    EXPECT_EQ(AeBufferRead(b, &data, 2), 2);
    EXPECT_EQ(std::string(data, 2), "12");
    // A length of -1 reads all that is unread, here 3, and emptying the buffer puts the write
    // position back at 0.
    EXPECT_EQ(AeBufferRead(b, &data, -1), 3);
    EXPECT_EQ(std::string(data, 3), "345");
    EXPECT_EQ(b->iWritePos, 0);
    AeBufferDestroy(b);
}

// A buffer over caller memory reads its 9 bytes in place. The first write copies them into its own
// 256-byte block, so bExternal drops to 0 and the caller's array stays as it was. WriteLn adds CR
// LF, so 3 bytes are written as 5.
TEST(AeBuffer, ReadsCallerMemoryAndCopiesOnFirstWrite) {
    char external[] = "line one\n";
    AeBuffer* b = AeBufferNew(external, 9, 256);
    EXPECT_EQ(b->bExternal, 1);
    EXPECT_EQ(AeBufferUnread(b), 9);
    EXPECT_EQ(AeBufferWriteLn(b, "two", 3), 5);
    EXPECT_EQ(b->bExternal, 0);
    EXPECT_EQ(b->iCapacity, 256);
    EXPECT_EQ(std::string(b->pData, static_cast<size_t>(b->iWritePos)), "line one\ntwo\r\n");
    EXPECT_STREQ(external, "line one\n");
    // Positions are clamped: a write position past the capacity becomes 256, and a negative read
    // position becomes 0.
    AeBufferSetWritePos(b, 100000, 0);
    EXPECT_EQ(b->iWritePos, 256);  // clamped to the capacity
    AeBufferSetReadPos(b, -5, 1);
    EXPECT_EQ(b->iReadPos, 0);
    AeSetAllocFailure(1, 0);
    EXPECT_EQ(AeBufferWrite(b, "x", 1), 0);  // full, and no memory to grow
    AeBufferDestroy(b);
}

}  // namespace
