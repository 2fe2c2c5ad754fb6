#include "shell/core/task_runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace shell {
namespace {

class WorkerPool {
public:
    WorkerPool() {
        unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
        for (unsigned i = 0; i < count; ++i) std::thread([this] { work(); }).detach();
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    // Workers are detached and never joined: the process ends inside the event loop, and a task
    // that blocks (a download, a restart waiting for the loop to end) must not hold up that end.
    [[noreturn]] void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace

void spawn_task(std::function<void()> task) {
    static auto* pool = new WorkerPool;  // deliberately leaked: workers may outlive static destruction
    pool->push(std::move(task));
}

}  // namespace shell
