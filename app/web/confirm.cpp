/*
 * Holds the open question in one signal and shows it as a keyed list of at most one sheet.
 * ask_confirm stores the request with a new id; both buttons clear the signal to close the sheet,
 * and confirm then runs the action. Because the list is keyed by id, a replacing question drops
 * the old sheet and builds a fresh one.
 */
#include "app/web/confirm.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/i18n.hpp"
#include "app/core/reactive.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/view.hpp"

namespace app::web {

namespace {

struct Open {
    std::int64_t id = 0;  // a fresh one per question, so a replaced question gets a fresh sheet
    std::shared_ptr<const ConfirmRequest> request;
    friend bool operator==(const Open&, const Open&) = default;
};

rx::Signal<Open>& open_request() {
    static auto* open = [] {
        rx::Signal<Open>* made = nullptr;
        // Created with no owner, so the signal is not disposed with whichever scope first asks for
        // it.
        rx::Graph::with_owner(nullptr, [&] { made = new rx::Signal<Open>(rx::create_signal(Open{})); });
        return made;
    }();
    return *open;
}

El button(std::string_view classes, const std::string& text, std::function<void()> click) {
    El b = dom::element("button", classes);
    // An explicit button type keeps a click from submitting an enclosing form.
    dom::set_attribute(b, "type", "button");
    dom::set_text(b, text);
    on(b, "click", [click = std::move(click)](JsRef) { click(); });
    return b;
}

El sheet(const std::shared_ptr<const ConfirmRequest>& request) {
    El backdrop = dom::element("div", "confirm-backdrop");
    El box = dom::element("div", "confirm-sheet");
    dom::set_attribute(box, "role", "dialog");
    dom::set_attribute(box, "aria-modal", "true");
    El title = dom::element("h2", "confirm-title");
    dom::set_text(title, request->title);
    El body = dom::element("p", "confirm-body");
    dom::set_text(body, request->body);
    El actions = dom::element("div", "confirm-actions");
    dom::append_child(actions, button("btn", i18n::t("shell.cancel"), [] { open_request().set(Open{}); }));
    dom::append_child(actions, button("btn primary", request->confirm, [request] {
                          // Closed first: the action may open the next question.
                          open_request().set(Open{});
                          if (request->action) request->action();
                      }));
    dom::append_child(box, title);
    dom::append_child(box, body);
    dom::append_child(box, actions);
    dom::append_child(backdrop, box);
    return backdrop;
}

}  // namespace

void ask_confirm(ConfirmRequest request) {
    static std::int64_t next_id = 0;
    // Ids start at 1, which leaves 0 to the closed state Open{}.
    open_request().set(Open{++next_id, std::make_shared<const ConfirmRequest>(std::move(request))});
}

El confirm_layer() {
    El layer = dom::element("div", "confirm-layer");
    view::keyed_list<Open>(
        layer,
        [] {
            Open open = open_request().get();
            return open.request ? std::vector<Open>{open} : std::vector<Open>{};
        },
        [](const Open& open) { return open.id; }, [](rx::Signal<Open> open) { return sheet(open.get_untracked().request); });
    return layer;
}

}  // namespace app::web
