#include "app/web/root_view.hpp"

#include <string>

#include "app/core/lang.hpp"
#include "app/core/root_mount.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/dom.hpp"
#include "app/web/glue.hpp"

namespace app::web {

namespace {

// Everything the root keeps for the life of the page: the mounted roots and the listeners that feed
// its state.
struct RootState {
    JsRef view_root;
    Cell<bool> window_focused;
    EventListener on_focus;
    EventListener on_blur;
};

RootState& root_state() {
    // Never destroyed: the page may deliver events until it is unloaded, and nothing runs after that.
    static auto* state = new RootState();
    return *state;
}

void track_window_focus(RootState& state) {
    state.window_focused.set(dom::document_has_focus());
    const JsRef window = dom::window();
    state.on_focus = EventListener(window, "focus", [](JsRef) { root_state().window_focused.set(true); });
    state.on_blur = EventListener(window, "blur", [](JsRef) { root_state().window_focused.set(false); });
}

}  // namespace

void root_view() {
    RootState& state = root_state();
    const bool desktop = glue::is_desktop();
    const std::string label = desktop ? glue::window_label() : std::string();
    const RootMount mount = root_mount_for(desktop, label);

    const JsRef html = dom::document_element();
    dom::set_attribute(html, "lang", current_lang());

    if (mount == RootMount::overlay) {
        // The overlay window is see-through over the game; the style sheet drops the ground for it.
        dom::add_class(html, "overlay");
        state.view_root = dom::create_view_root("overlay-root", "overlay");
    } else {
        state.view_root = dom::create_view_root("app", "main");
        track_window_focus(state);
    }

    const JsRef body = dom::document_body();
    if (body) dom::append_child(body, state.view_root);
}

const Cell<bool>& window_focused() { return root_state().window_focused; }

}  // namespace app::web
