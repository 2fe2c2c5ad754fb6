// Calls from the page into the client (event listeners, timers, promise continuations, the task
// queue's wake-up), all through one exported dispatcher that the loader calls with a callback id
// and the argument's handle.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/core/callback_table.hpp"
#include "app/web/dom.hpp"
#include "app/web/js.hpp"

namespace app::web {

using Callback = std::function<void(JsRef)>;

// Registers `fn`; the page can reach it by the returned id until `unregister_callback`.
CallbackId register_callback(Callback fn);
void unregister_callback(CallbackId id);

// An event listener on a page object, removed from it when this object goes away. Keep it as long
// as the events matter (for the page's life, keep it in state that lives as long).
class EventListener {
public:
    EventListener() = default;
    EventListener(const JsRef& target, std::string_view type, Callback on_event);
    EventListener(EventListener&& other) noexcept;
    EventListener& operator=(EventListener&& other) noexcept;
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;
    ~EventListener();

private:
    void remove();

    JsRef target_;
    std::string type_;
    JsRef function_;  // the page's function that forwards to the dispatcher
    CallbackId id_ = 0;
};

// Listens for `type` on `target` for as long as the current owner lives (for the page's life at
// top level). The handler gets the event object.
void on(const El& target, std::string_view type, Callback handler);

}  // namespace app::web
