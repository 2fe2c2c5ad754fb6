// The client's wrappers around the desktop bridge: commands awaited or sent detached, and event
// subscriptions. Outside the shell every answer is null and every subscription does nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/core/json.hpp"

namespace app::web {

// Sends `command` with `args` (an object; an empty one is sent as "{}") and calls `then` with the
// answer: null outside the shell and on every failure, which the glue only logs.
void invoke(std::string_view command, const Json& args, std::function<void(Json)> then);

// Queues the command on the task queue and returns; queued commands leave in call order, nobody
// waits for their answers.
void invoke_detached(std::string command, Json args);

// Subscribes `handler` to a shell event for the page's life; the handler gets the payload's JSON
// text. The plain form does not wait for the subscription; the awaited form calls `subscribed`
// once the shell has it (or at once outside the shell).
void listen(std::string_view event, std::function<void(std::string)> handler);
void listen_awaited(std::string_view event, std::function<void(std::string)> handler,
                    std::function<void()> subscribed);

}  // namespace app::web
