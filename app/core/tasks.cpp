#include "app/core/tasks.hpp"

#include <utility>

namespace app {

void TaskQueue::post(Task task) {
    tasks_.push_back(std::move(task));
    // While running, the loop below picks the task up; no second wake is needed.
    if (!woken_ && !running_) {
        woken_ = true;
        if (waker_) waker_();
    }
}

std::size_t TaskQueue::run_all() {
    if (running_) return 0;  // a task that drains the queue itself would break the order
    running_ = true;
    woken_ = false;
    std::size_t ran = 0;
    while (next_ < tasks_.size()) {
        // Moved out first: the task may queue others, which can move the vector's storage.
        Task task = std::move(tasks_[next_]);
        ++next_;
        task();
        ++ran;
    }
    tasks_.clear();
    next_ = 0;
    running_ = false;
    return ran;
}

TaskQueue& task_queue() {
    static auto* queue = new TaskQueue();
    return *queue;
}

}  // namespace app
