/*
 * Keeps the client's callback table, binds page events to it, and takes every call from the page
 * through brivel_dispatch, which looks up the id and passes the adopted argument. EventListener
 * pairs a table entry with the page function that js_listen returns and removes both together; an
 * id of 0 marks a listener that holds nothing. on() ties a listener's life to the current reactive
 * owner's cleanup, or to the page at top level.
 */
#include "app/web/callbacks.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "app/core/reactive.hpp"

namespace app::web {

namespace {

extern "C" {
BRIVEL_IMPORT("brivel", "listen") Handle js_listen(Handle, std::uint32_t, std::uint32_t, CallbackId);
BRIVEL_IMPORT("brivel", "unlisten") void js_unlisten(Handle, std::uint32_t, std::uint32_t, Handle);
}

CallbackTable<JsRef>& callbacks() {
    // Constructed on first use, never destroyed: page callbacks may arrive at any time.
    static auto* table = new CallbackTable<JsRef>();
    return *table;
}

}  // namespace

CallbackId register_callback(Callback fn) { return callbacks().add(std::move(fn)); }
void unregister_callback(CallbackId id) { callbacks().remove(id); }

EventListener::EventListener(const JsRef& target, std::string_view type, Callback on_event)
    : target_(target.clone()), type_(type), id_(register_callback(std::move(on_event))) {
    const Utf8 t = utf8(type_);
    function_ = JsRef::adopt(js_listen(target_.get(), t.ptr, t.len, id_));
}

EventListener::EventListener(EventListener&& other) noexcept
    : target_(std::move(other.target_)),
      type_(std::move(other.type_)),
      function_(std::move(other.function_)),
      id_(std::exchange(other.id_, 0)) {}

EventListener& EventListener::operator=(EventListener&& other) noexcept {
    if (this != &other) {
        // The listener held here is detached first; otherwise it would stay on the page with
        // nothing left to remove it.
        remove();
        target_ = std::move(other.target_);
        type_ = std::move(other.type_);
        function_ = std::move(other.function_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

EventListener::~EventListener() { remove(); }

void EventListener::remove() {
    if (id_ == 0) return;
    const Utf8 t = utf8(type_);
    js_unlisten(target_.get(), t.ptr, t.len, function_.get());
    unregister_callback(std::exchange(id_, 0));
    function_ = JsRef();
    target_ = JsRef();
}

void on(const El& target, std::string_view type, Callback handler) {
    auto listener = std::make_shared<EventListener>(target.ref(), type, std::move(handler));
    if (rx::Graph::current_owner() != nullptr) {
        // Held through a shared_ptr so the cleanup function can be copied; assigning an empty
        // listener runs remove through the move assignment.
        rx::on_cleanup([listener] { *listener = EventListener(); });
    } else {
        static auto* page_lifetime = new std::vector<std::shared_ptr<EventListener>>();
        page_lifetime->push_back(std::move(listener));
    }
}

}  // namespace app::web

// The one way in from the page. The argument handle is the client's to release whatever happens.
extern "C" __attribute__((export_name("brivel_dispatch"))) void brivel_dispatch(app::CallbackId id,
                                                                                app::web::Handle arg) {
    app::web::callbacks().call(id, app::web::JsRef::adopt(arg));
}
