/*
 * Holds one process-wide URL handler and posts each delivered URL to the main queue, for whichever
 * handler is set when that task runs.
 */
#include "platform/system/incoming_url.h"

#include <mutex>

#include "platform/base/log.h"
#include "platform/base/main_queue.h"

namespace sys {
namespace {

IncomingURLs::Handler& handler() {
    // Built on first use, so static initialization order does not matter.
    static IncomingURLs::Handler h;
    return h;
}

}  // namespace

void IncomingURLs::setHandler(Handler h) {
    handler() = std::move(h);
}

void IncomingURLs::deliver(std::string url) {
    base::MainQueue::post([url = std::move(url)] {
        const Handler h = handler();  // a copy: the handler may replace itself
        if (h)
            h(url);
        else
            base::log("an incoming URL arrived with nothing to take it; dropped");
    });
}

}  // namespace sys
