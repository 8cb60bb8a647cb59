// The agent's log facility: one sink through which every agent message leaves the agent,
// five levels, eight named category bits, and the built-in sink that prints to standard output.
// Call sites test the level before calling the sink (AE_LOG does); sinks do not filter.
#ifndef AGENT_OS_AELOG_H
#define AGENT_OS_AELOG_H

#include <cstdarg>
#include <cstdint>

#include "agent/Ae.h"

extern AeLogHandlerFunc AeLogHandler;
extern int32_t AeLogLevel;  // 3 after AeInitialize

typedef void (*AeLogLevelHandlerFunc)(int32_t level, const char* format, va_list args);
extern AeLogLevelHandlerFunc AeLogLevelHandler;  // stored by AeInitialize; nothing calls it

void AeDefaultLogHandler(int32_t level, uint32_t categoryMask, const char* format, va_list args);
void AeDefaultLogLevelHandler(int32_t level, const char* format, va_list args);

// Writes the category names of the mask, separated by blanks, into the buffer; stops (keeping
// what it wrote) when the next blank or name would not fit with its NUL.
void AeLogCategoryText(uint32_t categoryMask, char* pBuffer, int32_t size);

// Passes one message to the installed sink. The format is always the agent's own text;
// anything that comes from outside goes in as an argument.
void AeLog(int32_t level, uint32_t categoryMask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define AE_LOG(level, mask, ...)                 \
    do {                                         \
        if (AeLogLevel >= (level))               \
            AeLog((level), (mask), __VA_ARGS__); \
    } while (0)

#endif  // AGENT_OS_AELOG_H
