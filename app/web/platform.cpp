/*
 * Binds the client's task queue, timers and promise results to the page's imported functions. Each
 * callback is registered with the callback table, and timers are mapped from their TimerId to that
 * entry. A one-shot timer drops its entry when it fires, an interval drops it on clear_timer, and
 * a promise callback unregisters itself on its single answer. fatal hands the page the message and
 * never returns.
 */
#include "app/web/platform.hpp"

#include <memory>
#include <unordered_map>

#include "app/core/tasks.hpp"
#include "app/web/callbacks.hpp"

namespace app::web {

namespace {
extern "C" {
BRIVEL_IMPORT("brivel", "queue_microtask") void js_queue_microtask(CallbackId);
BRIVEL_IMPORT("brivel", "set_timeout") TimerId js_set_timeout(std::uint32_t, CallbackId);
BRIVEL_IMPORT("brivel", "set_interval") TimerId js_set_interval(std::uint32_t, CallbackId);
BRIVEL_IMPORT("brivel", "clear_timer") void js_clear_timer(TimerId);
BRIVEL_IMPORT("brivel", "promise_then_json") void js_promise_then_json(Handle, CallbackId);
BRIVEL_IMPORT("brivel", "string_of") std::uint32_t js_string_of(Handle);
BRIVEL_IMPORT("brivel", "fatal") void js_fatal(std::uint32_t, std::uint32_t);
}

// The callback behind each live timer, so that clearing one releases it.
std::unordered_map<TimerId, CallbackId>& timer_callbacks() {
    // Allocated once and never deleted, so it lives for the page.
    static auto* timers = new std::unordered_map<TimerId, CallbackId>();
    return *timers;
}

}  // namespace

void install_task_queue() {
    // One drain callback for the life of the page; each wake queues a microtask that runs every
    // queued task.
    const CallbackId drain = register_callback([](JsRef) { task_queue().run_all(); });
    task_queue().set_waker([drain] { js_queue_microtask(drain); });
}

TimerId set_timeout(std::uint32_t milliseconds, std::function<void()> fn) {
    // Shared because the id is known only after js_set_timeout returns, which is after the
    // callback is registered; the callback reads it when it fires.
    auto timer = std::make_shared<TimerId>(0);
    const CallbackId id = register_callback([timer, fn = std::move(fn)](JsRef) {
        const auto found = timer_callbacks().find(*timer);
        if (found != timer_callbacks().end()) {
            unregister_callback(found->second);
            timer_callbacks().erase(found);
        }
        // The entry is removed before fn runs, so a clear_timer on this id from inside fn finds
        // nothing and does nothing.
        fn();
    });
    *timer = js_set_timeout(milliseconds, id);
    timer_callbacks()[*timer] = id;
    return *timer;
}

TimerId set_interval(std::uint32_t milliseconds, std::function<void()> fn) {
    // Stays registered until clear_timer, since an interval never finishes.
    const CallbackId id = register_callback([fn = std::move(fn)](JsRef) { fn(); });
    const TimerId timer = js_set_interval(milliseconds, id);
    timer_callbacks()[timer] = id;
    return timer;
}

void clear_timer(TimerId id) {
    const auto found = timer_callbacks().find(id);
    // An unknown id, or a one-shot timer that already fired, is ignored without calling the page.
    if (found == timer_callbacks().end()) return;
    js_clear_timer(id);
    unregister_callback(found->second);
    timer_callbacks().erase(found);
}

void when_settled(const JsRef& promise, std::function<void(std::string)> fn) {
    // Same pattern as set_timeout: the callback needs its own id to unregister itself.
    auto self = std::make_shared<CallbackId>(0);
    *self = register_callback([self, fn = std::move(fn)](JsRef value) {
        // One answer per promise: the entry goes before the continuation runs.
        unregister_callback(*self);
        fn(string_of(value));
    });
    js_promise_then_json(promise.get(), *self);
}

std::string string_of(const JsRef& value) { return take_string(js_string_of(value.get())); }

void fatal(std::string_view message) {
    const Utf8 m = utf8(message);
    js_fatal(m.ptr, m.len);
    __builtin_trap();  // the page throws above; this only tells the compiler
}

}  // namespace app::web
