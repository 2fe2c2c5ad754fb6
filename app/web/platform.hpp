// What the client needs of the page's event loop: the task queue's wake-up, timers, promises, and
// the way to stop when the client cannot go on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/web/js.hpp"

namespace app::web {

// Drains the client's task queue at the page's next microtask checkpoint whenever a task is queued.
void install_task_queue();

// Timers of the page. The callbacks stay registered until the timer is cleared (repeating) or has
// fired (one-shot).
using TimerId = std::uint32_t;
TimerId set_timeout(std::uint32_t milliseconds, std::function<void()> fn);
TimerId set_interval(std::uint32_t milliseconds, std::function<void()> fn);
void clear_timer(TimerId id);

// Calls `fn` once with the JSON text of the promise's value when it settles ("null" for a
// rejection or for a value that has no JSON form).
void when_settled(const JsRef& promise, std::function<void(std::string)> fn);

// The text of a page string object handed to a callback.
std::string string_of(const JsRef& value);

// Stops the client: the page gets an error with `message`, and nothing after this runs.
[[noreturn]] void fatal(std::string_view message);

}  // namespace app::web
