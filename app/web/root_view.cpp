#include "app/web/root_view.hpp"

#include <optional>
#include <string>

#include "app/core/i18n.hpp"
#include "app/core/reactive.hpp"
#include "app/core/root_mount.hpp"
#include "app/core/store.hpp"
#include "app/core/text.hpp"
#include "app/web/badge.hpp"
#include "app/web/bridge.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/confirm.hpp"
#include "app/web/desktop.hpp"
#include "app/web/dom.hpp"
#include "app/web/glue.hpp"
#include "app/web/overlay.hpp"
#include "app/web/platform.hpp"
#include "app/web/settings/settings_view.hpp"
#include "app/web/titlebar.hpp"
#include "app/web/toasts.hpp"
#include "app/web/updates.hpp"
#include "app/web/view.hpp"
#include "bridge/names.hpp"

namespace app::web {

namespace {

void track_window_focus() {
    store().window_focused.set(dom::document_has_focus());
    const El window = dom::window();
    on(window, "focus", [](JsRef) { store().window_focused.set(true); });
    on(window, "blur", [](JsRef) { store().window_focused.set(false); });
}

void mount_overlay(const El& html, const El& body) {
    // The overlay window is see-through over the game; the style sheet drops the ground for it.
    dom::add_class(html, "overlay");
    const El root = dom::create_view_root("overlay-root", "overlay");
    overlay::mount_view(root);
    if (body) dom::append_child(body, root);
}

void mount_main(const El& body) {
    const Environment& env = environment();
    const El root = dom::create_view_root("app dark", "main");
    // Where the spaces, channels and messages go; it names the open channel for whoever drives
    // the page.
    const El main = dom::element("div", "app-main");
    view::bind_attr(main, "data-channel", [] {
        const std::optional<Id> channel = store().current_channel();
        return channel ? std::optional<std::string>(decimal(*channel)) : std::nullopt;
    });
    dom::append_child(root, main);
    dom::append_child(root, toast_list());
    dom::append_child(root, confirm_layer());
    track_window_focus();
    store().on_notify = desktop_notify;
    title_badge_effect();
    app_icon_effect();
    if (body) dom::append_child(body, root);

    // Shell events: outside a shell these subscriptions do nothing.
    listen(bridge::event::keybind, on_keybind_event);
    listen(bridge::event::open_channel, on_open_channel);
    if (env.desktop_only()) {
        listen(bridge::event::overlay_unlocked, overlay::on_unlocked);
        listen(bridge::event::overlay_action, overlay::on_action);
    }

    // The shell starts from its own defaults on every start: tell it the user's choices again, in
    // this order (detached commands leave in call order).
    const VoicePrefs prefs = store().voice.get_untracked();
    glue::voice_set_ptt(prefs.push_to_talk);
    if (env.desktop_only()) {
        sync_keybinds();
        send_close_to_tray(prefs.close_to_tray);
        if (prefs.zoom != 100) send_zoom(prefs.zoom);
    }
    schedule_update_checks();

    // The body of the main view; built after the start's commands, so that what its sections ask
    // the shell follows them.
    dom::append_child(main, settings_view());

    if (env.desktop_only()) {
        dom::insert_before(root, titlebar(), main);
        overlay::start_feed();
    }
    // The mobile host offers a newer application package in a banner instead.
    if (env.desktop && env.android) dom::insert_before(root, update_banner(), main);
}

}  // namespace

void root_view() {
    install_task_queue();
    const Environment& env = environment();
    const RootMount mount = root_mount_for(env.desktop, env.label);

    // Everything the views make lives as long as the page: the owner is never released.
    static auto* page = new rx::Owner();
    *page = rx::create_scope([&] {
        i18n::init(i18n::Lang::en);
        load_preferences();
        // The main view applies the user's language (and tells the tray); the overlay's comes with
        // its state from the main view.
        if (mount == RootMount::main) send_tray_labels(start_language_code());

        const El html = dom::document_element();
        rx::create_effect([html] { dom::set_attribute(html, "lang", i18n::code_of(i18n::current_lang())); });
        const El body = dom::document_body();
        if (mount == RootMount::overlay) mount_overlay(html, body);
        else mount_main(body);
    });
}

}  // namespace app::web
