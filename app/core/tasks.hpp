// The page's ordered task queue: work that must not run inside the caller, run later in the order it
// was queued.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace app {

class TaskQueue {
public:
    using Task = std::function<void()>;
    // Asks the platform to call `run_all` soon (in the page: at the next microtask checkpoint).
    using Waker = std::function<void()>;

    void set_waker(Waker waker) { waker_ = std::move(waker); }

    // Queues `task`; wakes the platform once per batch of queued tasks.
    void post(Task task);

    // Runs every queued task in order, also those queued while it runs. Answers how many ran.
    std::size_t run_all();

    std::size_t pending() const { return tasks_.size() - next_; }

private:
    std::vector<Task> tasks_;
    std::size_t next_ = 0;
    bool woken_ = false;
    bool running_ = false;
    Waker waker_;
};

// The client's one queue.
TaskQueue& task_queue();

// Queues `task` on the client's queue.
inline void spawn(TaskQueue::Task task) { task_queue().post(std::move(task)); }

}  // namespace app
