// Response framing read directly: "Content-Length" values, chunk-size lines, and the chunked
// decoder fed every input in pieces of every size.
#include "agent/http/AeWebFraming.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "agent/http/AeWebRequest.h"
#include "agent/util/AeBuffer.h"

namespace {

const std::string kMax = std::to_string(AeWebMaxBody);
const std::string kPastMax = std::to_string(AeWebMaxBody + 1);

std::string Hex(int64_t value) {
    char text[32];
    snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
    return text;
}
const std::string kMaxHex = Hex(AeWebMaxBody);
const std::string kPastMaxHex = Hex(AeWebMaxBody + 1);

TEST(AeWebFraming, ContentLengthValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        AeWebLengthResult result;
        int64_t length;  // when given
    } cases[] = {
        {"none", {{"Content-Type", "text/xml"}}, AeWebLengthAbsent, 0},
        {"digits", {{"Content-Length", "5"}}, AeWebLengthGiven, 5},
        {"leading zeros", {{"content-length", "0012"}}, AeWebLengthGiven, 12},
        {"zero", {{"Content-Length", "0"}}, AeWebLengthGiven, 0},
        {"a list of one value", {{"Content-Length", "5, 5 ,5"}}, AeWebLengthGiven, 5},
        {"two equal headers",
         {{"Content-Length", "7"}, {"CONTENT-LENGTH", "7"}},
         AeWebLengthGiven,
         7},
        {"the bound", {{"Content-Length", kMax}}, AeWebLengthGiven, AeWebMaxBody},
        {"past the bound", {{"Content-Length", kPastMax}}, AeWebLengthBad, 0},
        {"a huge number", {{"Content-Length", "99999999999999999999999"}}, AeWebLengthBad, 0},
        {"two values", {{"Content-Length", "5,6"}}, AeWebLengthBad, 0},
        {"two headers", {{"Content-Length", "5"}, {"Content-Length", "6"}}, AeWebLengthBad, 0},
        {"a sign", {{"Content-Length", "+5"}}, AeWebLengthBad, 0},
        {"negative", {{"Content-Length", "-1"}}, AeWebLengthBad, 0},
        {"hexadecimal", {{"Content-Length", "0x10"}}, AeWebLengthBad, 0},
        {"a unit", {{"Content-Length", "5a"}}, AeWebLengthBad, 0},
        {"a blank inside", {{"Content-Length", "1 2"}}, AeWebLengthBad, 0},
        {"empty", {{"Content-Length", ""}}, AeWebLengthBad, 0},
        {"an empty list item", {{"Content-Length", "5,"}}, AeWebLengthBad, 0},
    };
    for (const Case& k : cases) {
        AeList* headers = AeWebHeaderListNew();
        for (const auto& [name, value] : k.headers)
            AeWebHeaderListAdd(headers, name.c_str(), value.c_str());
        int64_t length = -1;
        EXPECT_EQ(AeWebContentLength(headers, &length), k.result) << k.name;
        EXPECT_EQ(length, k.result == AeWebLengthGiven ? k.length : -1) << k.name;
        AeWebHeaderListDestroy(headers);
    }
}

TEST(AeWebFraming, ChunkSizeLines) {
    struct Case {
        std::string line;
        int valid;
        int64_t size;
    } cases[] = {
        {"0", 1, 0},        {"a", 1, 10},      {"FF", 1, 255},      {"00ff", 1, 255},
        {"1;name=v", 1, 1}, {"1 ;name", 1, 1}, {"1\t", 1, 1},       {kMaxHex, 1, AeWebMaxBody},
        {"", 0, 0},         {";ext", 0, 0},    {"g", 0, 0},         {"1 2", 0, 0},
        {"-1", 0, 0},       {"0x10", 0, 0},    {kPastMaxHex, 0, 0}, {"fffffffffffffffff", 0, 0},
    };
    for (const Case& k : cases) {
        int64_t size = -1;
        const std::string& line = k.line;
        EXPECT_EQ(AeWebChunkSize(line.data(), static_cast<int32_t>(line.size()), &size), k.valid)
            << '"' << k.line << '"';
        EXPECT_EQ(size, k.valid ? k.size : -1) << '"' << k.line << '"';
    }
}

struct Decoded {
    std::string data;
    AeWebChunkResult last = AeWebChunkNeedMore;
    std::string what;
    int32_t unread = 0;  // bytes left in the buffer after the last result
};

// Feeds the input in pieces of `piece` bytes, taking all that can be taken after each.
Decoded Decode(const std::string& input, size_t piece, int64_t readBefore = 0) {
    AeBuffer* b = AeBufferNew(nullptr, 0, 64);
    AeWebChunkDecoder d{};
    AeWebChunkDecoderReset(&d);
    d.iRead = readBefore;
    Decoded out;
    // Pieces after the end still go into the buffer: they belong to what follows the body.
    for (size_t at = 0; at < input.size() && out.last != AeWebChunkBad; at += piece) {
        std::string part = input.substr(at, piece);
        AeBufferWrite(b, part.data(), static_cast<int32_t>(part.size()));
        for (;;) {
            char* pData = nullptr;
            int32_t size = 0;
            const char* what = nullptr;
            out.last = AeWebChunkDecoderNext(&d, b, &pData, &size, &what);
            if (out.last == AeWebChunkPiece) {
                out.data.append(pData, static_cast<size_t>(size));
                continue;
            }
            if (out.last == AeWebChunkBad)
                out.what = what;
            break;
        }
    }
    out.unread = AeBufferUnread(b);
    AeBufferDestroy(b);
    return out;
}

TEST(AeWebFraming, ChunkedBodiesInPiecesOfEverySize) {
    struct Case {
        const char* name;
        std::string input;
        AeWebChunkResult last;
        std::string data;  // what was handed on
        std::string what;  // for a bad body
        int32_t unread;    // bytes after the end stay in the buffer
    } cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", AeWebChunkEnd, "hello", "", 0},
        {"bare line feeds", "5\nhello\n0\n\n", AeWebChunkEnd, "hello", "", 0},
        {"chunks and an extension", "3;x=1\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", AeWebChunkEnd, "abcde",
         "", 0},
        {"trailers", "1\r\nx\r\n0\r\nA: b\r\nC: d\r\n\r\n", AeWebChunkEnd, "x", "", 0},
        {"bytes after the end", "0\r\n\r\nNEXT", AeWebChunkEnd, "", "", 4},
        {"a body cut short", "5\r\nhel", AeWebChunkNeedMore, "hel", "", 0},
        {"no last chunk yet", "1\r\nx\r\n", AeWebChunkNeedMore, "x", "", 0},
        {"data past its size", "2\r\nabc\r\n", AeWebChunkBad, "ab", "chunk longer than its size",
         0},
        {"not a size", "zz\r\n", AeWebChunkBad, "", "bad chunk size", 0},
        {"a size past the bound", kPastMaxHex + "\r\n", AeWebChunkBad, "", "bad chunk size", 0},
        {"a size line past the line bound", std::string(AeWebMaxLine + 1, '1'), AeWebChunkBad, "",
         "line too long", 0},
        {"a trailer past the line bound", "0\r\n" + std::string(AeWebMaxLine + 1, 'T') + "\r\n",
         AeWebChunkBad, "", "line too long", 0},
    };
    for (const Case& k : cases) {
        for (size_t piece = 1; piece <= k.input.size(); ++piece) {
            if (k.input.size() > 64 && piece > 1 && piece < k.input.size())
                continue;  // the long inputs whole and byte by byte
            Decoded d = Decode(k.input, piece);
            ASSERT_EQ(d.last, k.last) << k.name << ", pieces of " << piece;
            EXPECT_EQ(d.data, k.data) << k.name << ", pieces of " << piece;
            EXPECT_EQ(d.what, k.what) << k.name << ", pieces of " << piece;
            if (k.last == AeWebChunkEnd) {
                EXPECT_EQ(d.unread, k.unread) << k.name << ", pieces of " << piece;
            }
        }
    }
}

// Data and trailers read before count toward the body bound.
TEST(AeWebFraming, TheBodyBoundCountsEverythingRead) {
    EXPECT_EQ(Decode("3\r\nabc\r\n0\r\n\r\n", 100, AeWebMaxBody - 3).last, AeWebChunkEnd);
    Decoded chunk = Decode("4\r\nabcd\r\n", 100, AeWebMaxBody - 3);
    EXPECT_EQ(chunk.last, AeWebChunkBad);
    EXPECT_EQ(chunk.what, "bad chunk size");
    Decoded trailer = Decode("0\r\nA: b\r\n\r\n", 100, AeWebMaxBody - 3);
    EXPECT_EQ(trailer.last, AeWebChunkBad);
    EXPECT_EQ(trailer.what, "trailers too long");
}

}  // namespace
