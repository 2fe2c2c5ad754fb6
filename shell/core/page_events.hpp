// Events on their way into one page. The page keeps one wait outstanding; an event answers it at
// once, and what comes while the page holds no wait (it is still dispatching the last batch, or it
// has stopped reading) queues up here and leaves with the page's next wait. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace shell {

// The page's outstanding wait for events, answered once with a batch (see PageEvents).
class EventWait {
public:
    virtual ~EventWait() = default;
    virtual void answer(std::string batch) = 0;
};

// What the shell holds for a page. A page that reads gets every event, however many come at once:
// a burst from the main thread queues whole while the page cannot ask, and leaves with its next
// wait. A page that has not asked for `stalled` since its last batch went has stopped reading (it
// hangs, or it was put away for later): from then on it keeps only the newest events within `bytes`,
// the oldest dropped first, and its next batch says how many went.
struct PageEventLimits {
    std::size_t bytes = 16 * 1024 * 1024;
    std::chrono::steady_clock::duration stalled = std::chrono::seconds(10);
};

// A batch is one JSON text, {"dropped": n, "events": [[name, payload], ...]}, the events in the
// order they came, each payload as the JSON text it was given (a string inside the batch, so that a
// payload the page cannot read spoils only its own event).
class PageEvents {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit PageEvents(PageEventLimits limits = {}, Clock clock = std::chrono::steady_clock::now)
        : limits_(limits), clock_(std::move(clock)), last_answer_(clock_()) {}

    // The page asks for events: answered at once with everything queued, or held until the next
    // event. A page keeps one wait; a second one takes the place of the first, which is answered
    // with an empty batch so that nothing is left hanging.
    void wait(std::unique_ptr<EventWait> wait);
    // One event for the page, answered straight away when a wait is held.
    void push(std::string_view name, std::string_view payload);
    // A new document: what was queued was for the old one, and so was a held wait, which is
    // answered empty (should the new page's first wait have come before the shell heard of the
    // load, it simply asks again).
    void reset();

    bool waiting() const { return wait_ != nullptr; }
    std::size_t queued() const { return queue_.size(); }
    std::size_t queued_bytes() const { return bytes_; }
    std::uint64_t dropped_total() const { return dropped_total_; }

private:
    void answer(std::unique_ptr<EventWait> wait);
    bool stopped_reading() const { return !wait_ && clock_() - last_answer_ >= limits_.stalled; }

    PageEventLimits limits_;
    Clock clock_;
    std::chrono::steady_clock::time_point last_answer_;  // or since the document started
    std::unique_ptr<EventWait> wait_;
    std::deque<std::string> queue_;  // each event already written as its batch entry
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;  // since the last batch
    std::uint64_t dropped_total_ = 0;
};

// Appends `text` as a JSON string literal (quotes, backslashes and control characters escaped; all
// else, UTF-8 included, as it is).
void append_json_string(std::string& out, std::string_view text);

}  // namespace shell
