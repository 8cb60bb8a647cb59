// The events of one type SDL is handed while an EventsSeen is installed: what a window test
// counts (SDL's quit after Ctrl+Q, say).
#pragma once

#include <SDL.h>

namespace host_testing {

struct EventsSeen {
    explicit EventsSeen(Uint32 type) : type(type) { SDL_AddEventWatch(watch, this); }
    ~EventsSeen() { SDL_DelEventWatch(watch, this); }
    EventsSeen(const EventsSeen&) = delete;
    EventsSeen& operator=(const EventsSeen&) = delete;
    static int watch(void* self, SDL_Event* event) {
        auto* seen = static_cast<EventsSeen*>(self);
        seen->count += event->type == seen->type;
        return 0;
    }
    Uint32 type;
    int count = 0;
};

}  // namespace host_testing
