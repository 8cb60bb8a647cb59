// The log facility and its built-in sink.
#include "agent/os/AeLog.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "agent/os/AeOS.h"

// AeLog reads this pointer on every call; installing another function reroutes all messages, and
// NULL drops them.
AeLogHandlerFunc AeLogHandler = AeDefaultLogHandler;
int32_t AeLogLevel = AeLogInfo;
// Starts as the built-in level sink, which forwards to the default handler with no categories.
AeLogLevelHandlerFunc AeLogLevelHandler = AeDefaultLogLevelHandler;

namespace {

const char* const kCategoryNames[8] = {"NTWK", "SRVR", "DATQ", "REMT",
                                       "FXFR", "UPLD", "DNLD", "RSTR"};
// Each name is padded to seven characters so the bracketed categories line up; the handler indexes
// the table with level - 1.
const char* const kLevelNames[5] = {"ERROR  ", "WARNING", "INFO   ", "DEBUG  ", "TRACE  "};

}  // namespace

void AeLogCategoryText(uint32_t categoryMask, char* pBuffer, int32_t size) {
    if (size <= 0)
        return;
    pBuffer[0] = '\0';
    int32_t length = 0;
    bool first = true;
    // The loop ends once no set bit remains from the current one up; set bits from 8 upward have
    // no name and print as four blanks, so mask 0x5 gives "NTWK DATQ".
    for (int bit = 0; bit < 32 && (categoryMask >> bit) != 0; ++bit) {
        if (((categoryMask >> bit) & 1u) == 0)
            continue;
        const char* name = bit < 8 ? kCategoryNames[bit] : "    ";
        if (!first) {
            if (length + 1 >= size)
                return;
            pBuffer[length++] = ' ';
            pBuffer[length] = '\0';
        }
        int32_t nameLength = static_cast<int32_t>(strlen(name));
        if (length + nameLength >= size)
            return;
        memcpy(pBuffer + length, name, static_cast<size_t>(nameLength) + 1);
        length += nameLength;
        first = false;
    }
}

void AeDefaultLogHandler(int32_t level, uint32_t categoryMask, const char* format, va_list args) {
    if (level < AeLogError || level > AeLogTrace)
        return;
    char timeText[64];
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr ||
        strftime(timeText, sizeof(timeText), "%c", &local) == 0)
        timeText[0] = '\0';
    // All 32 bits set need 32 four-character names, 31 blanks and the NUL, 160 bytes, so nothing
    // is cut here.
    char categories[192];
    AeLogCategoryText(categoryMask, categories, sizeof(categories));

    // The line is composed in one piece and written with one call, so lines never interleave.
    va_list copy;
    va_copy(copy, args);
    // Measuring consumes a va_list, so it uses a copy and leaves args for the real write.
    int messageLength = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (messageLength < 0)
        return;
    int prefixLength =
        snprintf(nullptr, 0, "%s %s[%s]: ", timeText, kLevelNames[level - 1], categories);
    // Room for the prefix, the message, a newline and the NUL.
    size_t total = static_cast<size_t>(prefixLength) + static_cast<size_t>(messageLength) + 2;
    char* line = static_cast<char*>(AeAlloc(total));
    if (!line)
        return;
    snprintf(line, total, "%s %s[%s]: ", timeText, kLevelNames[level - 1], categories);
    vsnprintf(line + prefixLength, total - static_cast<size_t>(prefixLength), format, args);
    // The newline replaces the NUL that vsnprintf left at the end of the message.
    line[total - 2] = '\n';
    line[total - 1] = '\0';
    fputs(line, stdout);
    fflush(stdout);
    AeFree(line);
}

void AeDefaultLogLevelHandler(int32_t level, const char* format, va_list args) {
    AeDefaultLogHandler(level, 0, format, args);
}

void AeLog(int32_t level, uint32_t categoryMask, const char* format, ...) {
    AeLogHandlerFunc handler = AeLogHandler;
    if (!handler)
        return;
    va_list args;
    va_start(args, format);
    handler(level, categoryMask, format, args);
    va_end(args);
}
