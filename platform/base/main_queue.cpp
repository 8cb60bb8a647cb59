#include "platform/base/main_queue.h"

#include <condition_variable>
#include <mutex>

#include "platform/base/run_loop.h"

namespace base {

void MainQueue::post(std::function<void()> task) {
    RunLoop::main().post(std::move(task));
}

void MainQueue::postAndWait(std::function<void()> task) {
    if (isMainThread()) {
        task();
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Signals when the posted task is destroyed: after it ran, or if the loop dropped it
    // (RunLoop::discardAll), so the waiting thread is never left hanging.
    struct Signal {
        std::shared_ptr<Done> done;
        ~Signal() {
            std::lock_guard lock(done->mutex);
            done->done = true;
            done->cv.notify_all();
        }
    };
    auto done = std::make_shared<Done>();
    auto signal = std::shared_ptr<Signal>(new Signal{done});
    RunLoop::main().post([task = std::move(task), signal]() mutable {
        task();
        signal.reset();
    });
    signal.reset();
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
}

bool MainQueue::isMainThread() {
    return RunLoop::main().isMainThread();
}

}  // namespace base
