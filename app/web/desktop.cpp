/*
 * Works out once whether the page runs in a shell, then routes settings, notifications, links and
 * keybinds either to the desktop shell as bridge commands or to the browser through the glue.
 * Commands whose answer does not matter go through invoke_detached. Those whose answer matters are
 * queued with spawn and handled in invoke's callback, which sets a signal or shows a toast.
 * Preferences move between local storage and the store as text through the read_ and write_
 * helpers.
 */
#include "app/web/desktop.hpp"

#include <optional>

#include "app/core/bridge_data.hpp"
#include "app/core/i18n.hpp"
#include "app/core/tasks.hpp"
#include "app/web/bridge.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/dom.hpp"
#include "app/web/glue.hpp"
#include "app/web/platform.hpp"
#include "app/web/toasts.hpp"
#include "app/web/voice.hpp"

namespace app::web {

const Environment& environment() {
    // Built once and never freed; the label is fetched only inside a shell, so elsewhere it stays
    // empty.
    static const Environment* env = [] {
        auto* e = new Environment();
        e->desktop = glue::is_desktop();
        e->android = glue::is_android();
        if (e->desktop) e->label = glue::window_label();
        return e;
    }();
    return *env;
}

void send_tray_labels(std::string_view code) {
    if (!i18n::initialized()) fatal("i18n::init runs at startup");
    // The language is set in every environment; only the tray texts are limited to the desktop
    // shell.
    i18n::set_lang(i18n::lang_from_code(code));
    if (environment().desktop_only()) invoke_detached("set_tray_labels", tray_label_args(code));
}

void send_close_to_tray(bool on) {
    if (!environment().desktop_only()) return;
    Json args = Json::object();
    args.set("on", on);
    invoke_detached("set_close_to_tray", std::move(args));
}

void send_zoom(std::uint16_t percent) {
    if (environment().desktop_only()) invoke_detached("set_zoom", zoom_args(percent));
}

void desktop_notify(const Notification& notification) {
    if (!environment().desktop) {
        if (glue::notification_permission() != "granted") return;
        // Stays 0 when the notification names no channel, and 0 is what the glue then receives.
        CallbackId on_click = 0;
        if (const std::optional<Id> channel = notification.channel) {
            // Kept for the page's life: the notification may be clicked at any time, more than once.
            on_click = register_callback([channel = *channel](JsRef) { store().select_channel(channel); });
        }
        glue::web_notify(notification.title, notification.body, on_click);
        return;
    }
    Json args = Json::object();
    args.set("title", notification.title);
    args.set("body", notification.body);
    // Read untracked, so a caller inside an effect does not come to depend on the settings.
    args.set("flash", store().settings.get_untracked().flash);
    invoke_detached("notify", std::move(args));
}

void open_link(std::string_view url) {
    // Anything that is_web_link rejects is dropped without notice, in both environments.
    if (!is_web_link(url)) return;
    if (!environment().desktop) {
        glue::open_in_browser(url);
        return;
    }
    Json args = Json::object();
    args.set("url", url);
    invoke_detached("open_url", std::move(args));
}

void load_autostart(rx::Signal<bool> state) {
    // The invoke itself waits on the task queue; the answer arrives later still, and only then is
    // `state` set.
    spawn([state] { invoke("get_autostart", Json::object(), [state](Json answer) { state.set(answered_true(answer)); }); });
}

void send_launch(bool autostart, bool minimized, rx::Signal<bool> state) {
    // Everything is captured by copy, since the task and its answer handler run after this call
    // has returned.
    spawn([=] {
        invoke("set_launch", launch_args(autostart, minimized), [=](Json answer) {
            if (answered_true(answer)) state.set(autostart);
            else show_toast(i18n::t("settings.system.startup_failed"));
        });
    });
}

void choose_language(std::string_view code) {
    // Stored first, then applied through send_tray_labels, which also sets the interface language.
    storage::set(lang_storage_key, code);
    send_tray_labels(code);
}

void sync_keybinds() {
    if (!environment().desktop_only()) return;
    Json args = Json::object();
    // The binds are read now, so the shell receives the preferences as they stood at this call,
    // not as they stand when the task runs.
    args.set("binds", keybind_list(store().voice.get_untracked()));
    spawn([args = std::move(args)] {
        invoke("set_keybinds", args, [](Json answer) {
            if (const std::optional<std::string> notice = keybind_conflict_notice(failed_keys(answer))) show_toast(*notice);
        });
    });
}

void on_keybind_event(const std::string& payload) {
    if (const std::optional<KeybindEvent> event = read_keybind_event(payload)) {
        run_keybind_action(event->action, event->down, call_controls());
    }
}

void on_open_channel(const std::string& payload) {
    if (const std::optional<Id> channel = read_open_channel(payload)) store().select_channel(*channel);
}

void load_preferences() {
    store().settings.set(read_settings(storage::get(settings_storage_key)));
    store().voice.set(read_voice_prefs(storage::get(voice_storage_key)));
}

void save_settings(Settings settings) {
    storage::set(settings_storage_key, write_settings(settings));
    store().settings.set(std::move(settings));
}

void save_voice_prefs() { storage::set(voice_storage_key, write_voice_prefs(store().voice.get_untracked())); }

std::string start_language_code() {
    // A stored empty code counts as none and falls through to the browser's language.
    if (std::optional<std::string> stored = storage::get(lang_storage_key); stored && !stored->empty()) return *stored;
    // "de-AT" asks for German: the language part alone decides.
    std::string tag = dom::navigator_language();
    const std::size_t dash = tag.find('-');
    // For example, "EN-us" is cut to "EN" and lowered to "en"; an empty browser tag gives "".
    if (dash != std::string::npos) tag.resize(dash);
    for (char& c : tag) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return tag;
}

}  // namespace app::web
