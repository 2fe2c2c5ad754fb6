// The overlay window over games: its record, its lock, its shortcut and its commands from the pages.
#include "desktop/overlay.hpp"

#include "bridge/names.hpp"
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/window_events.hpp"
#include "shell/core/task_runtime.hpp"
#include "shell/events.hpp"
#include "shell/glib/session_type.hpp"
#include "shell/main_thread.hpp"
#include "shell/services.hpp"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace desktop {
namespace {

using nlohmann::json;

// The service's work belongs to the main thread; a loop that has ended counts as a failure.
bool on_main_thread_ok(std::function<shell::Result<bool>()> work) {
    auto outcome = shell::call_on_main_thread<shell::Result<bool>>(std::move(work));
    return outcome && outcome->ok();
}

const json* member(const json* state, const char* name) {
    if (!state || !state->is_object()) return nullptr;
    auto it = state->find(name);
    return it == state->end() ? nullptr : &*it;
}

std::optional<shell::MonitorArea> known_monitor(shell::Result<std::optional<shell::MonitorArea>> answer) {
    if (!answer) return std::nullopt;
    return answer.value();
}

// Over the whole area of the main window's monitor, or of the primary one; where it is when there
// is no monitor to go by. A window already in place is not touched: a move, even to the same
// place, makes the window manager send configure events that games notice.
void place_overlay(const shell::AppHandle& app, shell::Window& overlay) {
    std::optional<shell::MonitorArea> monitor;
    if (auto main = app.get_window(bridge::window::main)) monitor = known_monitor(main->current_monitor());
    if (!monitor) monitor = known_monitor(overlay.primary_monitor());
    if (!monitor) return;
    auto position = overlay.outer_position();
    bool in_place = position && position.value() == monitor->position;
    if (in_place) {
        auto size = overlay.outer_size();
        in_place = size && size.value() == monitor->size;
    }
    if (in_place) return;
    overlay.set_position(monitor->position);
    overlay.set_size(monitor->size);
}

// Registers `key` as the overlay's shortcut; false when it is no shortcut or cannot be had.
bool register_overlay_shortcut(const shell::AppHandle& app, const std::string& key) {
    auto shortcut = shell::parse_shortcut(key);
    auto* service = app.try_managed_state<shell::GlobalShortcuts>();
    if (!shortcut || !service) return false;
    shell::GlobalShortcuts::Handler handler = [app](shell::ShortcutState state) { on_overlay_shortcut(app, state); };
    if (!on_main_thread_ok([&] { return service->register_shortcut(shortcut.value()); })) return false;
    service->insert_handler(shortcut.value().id, std::move(handler));
    return true;
}

// Runs `body` on the record under its lock; skipped when the value was never registered, or when a
// holder failed and may have left the record half updated.
template <class Body>
void with_intact_record(const shell::AppHandle& app, Body body) {
    auto* overlay = app.try_managed_state<Overlay>();
    if (!overlay) return;
    auto record = overlay->record.lock();
    if (record.poisoned()) return;
    body(*record);
}

}  // namespace

bool overlay_enabled(const json& state) {
    const json* enabled = member(&state, "enabled");
    return enabled && enabled->is_boolean() && enabled->get<bool>();
}

bool overlay_visible(const std::optional<json>& state) {
    const json* visible = member(state ? &*state : nullptr, "visible");
    return visible && visible->is_boolean() && visible->get<bool>();
}

std::string overlay_key(const std::optional<json>& state) {
    const json* key = member(state ? &*state : nullptr, "key");
    return key && key->is_string() ? key->get<std::string>() : std::string();
}

void emit_overlay_state(const shell::AppHandle& app, const json& state) {
    shell::emit_to_webviews(shell::webviews_for_target(app, bridge::window::overlay), bridge::event::overlay_state,
                            state);
}

void set_overlay_unlocked(const shell::AppHandle& app, OverlayRecord& record, bool on) {
    auto window = app.get_window(bridge::window::overlay);
    if (!window || record.unlocked == on) return;
    record.unlocked = on;
    window->set_ignore_cursor_events(!on);
    window->set_focusable(on);
    if (on) {
        window->set_focus();
    } else if (record.shown) {
        // A mapped window keeps the focus rules it was mapped with: mapping it again applies the
        // new ones.
        window->hide();
        window->show();
    }
    shell::emit_to_webviews(shell::webviews_for_target(app, std::nullopt), bridge::event::overlay_unlocked, json(on));
}

std::optional<std::string> apply_overlay_state(const shell::AppHandle& app, OverlayRecord& record) {
    auto window = app.get_window(bridge::window::overlay);
    if (!window) {
        record.shown = false;
        record.unlocked = false;
        unregister_overlay_shortcut(app, record);
        return std::nullopt;
    }
    if (!record.ready || !overlay_visible(record.state)) {
        if (record.shown) {
            record.shown = false;
            set_overlay_unlocked(app, record, false);
            window->hide();
        }
        unregister_overlay_shortcut(app, record);
        return std::nullopt;
    }
    if (!record.shown) {
        place_overlay(app, *window);
        window->show();
        record.shown = true;
    }
    // A key that failed is not tried again while it stays the key: the answer repeats it instead.
    std::string key = overlay_key(record.state);
    if (record.shortcut != key && record.failed_shortcut != key) {
        unregister_overlay_shortcut(app, record);
        if (register_overlay_shortcut(app, key))
            record.shortcut = key;
        else
            record.failed_shortcut = key;
    }
    return record.failed_shortcut;
}

void unregister_overlay_shortcut(const shell::AppHandle& app, OverlayRecord& record) {
    auto text = std::exchange(record.shortcut, std::nullopt);
    record.failed_shortcut.reset();
    if (!text) return;
    auto shortcut = shell::parse_shortcut(*text);
    auto* service = app.try_managed_state<shell::GlobalShortcuts>();
    if (!shortcut || !service) return;
    // A release that failed keeps the handler: the combination may still be grabbed and pressed.
    if (on_main_thread_ok([&] { return service->unregister_shortcuts({shortcut.value()}); }))
        service->remove_handler(shortcut.value().id);
}

void on_overlay_shortcut(const shell::AppHandle& app, shell::ShortcutState state) {
    if (state != shell::ShortcutState::pressed) return;
    shell::spawn_task([app] { toggle_overlay_lock(app); });
}

void toggle_overlay_lock(const shell::AppHandle& app) {
    with_intact_record(app, [&](OverlayRecord& record) {
        if (record.shown) set_overlay_unlocked(app, record, !record.unlocked);
    });
}

void lock_overlay_on_close(const shell::AppHandle& app) {
    with_intact_record(app, [&](OverlayRecord& record) { set_overlay_unlocked(app, record, false); });
}

// ---- The commands ----

CommandAnswer OverlaySupported::run(const App&, OverlaySupported&) {
    return CommandAnswer::success(json(!shell::wayland_session()));
}

// The whole command holds the lock, window creation and main-thread waits included, so that two
// states never interleave.
CommandAnswer OverlaySet::run(const App& app, OverlaySet& command) {
    bool enabled = overlay_enabled(command.state);
    auto* overlay = app.try_managed_state<Overlay>();
    if (!overlay) return CommandAnswer::failure(unmanaged_state_text(name));
    auto record = overlay->record.lock();
    if (record.poisoned()) return CommandAnswer::success(nullptr);
    record->state = std::move(command.state);

    auto window = app.get_window(bridge::window::overlay);
    if (window && !enabled) {
        record->shown = false;
        // Both pages hear that it is locked before the window goes.
        set_overlay_unlocked(app, *record, false);
        unregister_overlay_shortcut(app, *record);
        window->destroy();
        // The next command must not find the window that is on its way out: wait until the main
        // thread has carried the destruction out.
        (void)shell::call_on_main_thread<bool>([] { return true; });
        json kept = std::move(*record->state);
        *record = OverlayRecord{};
        record->state = std::move(kept);
        return CommandAnswer::success(nullptr);
    }
    if (!window && enabled) {
        const shell::WindowConfig* entry = app.context().config.window(bridge::window::overlay);
        if (!entry) return CommandAnswer::success(nullptr);
        auto created = shell::call_on_main_thread<std::shared_ptr<shell::Window>>(
            [&]() -> std::shared_ptr<shell::Window> {
                try {
                    return app.create_window(*entry);
                } catch (const std::exception&) {
                    return nullptr;
                }
            });
        if (!created || !*created) return CommandAnswer::success(nullptr);
        // Click-through from the first moment: it starts locked.
        (*created)->set_ignore_cursor_events(true);
    }
    emit_overlay_state(app, *record->state);
    auto failed = apply_overlay_state(app, *record);
    return CommandAnswer::success(failed ? json(*failed) : json(nullptr));
}

CommandAnswer OverlayReady::run(const App& app, OverlayReady&) {
    auto* overlay = app.try_managed_state<Overlay>();
    if (!overlay) return CommandAnswer::failure(unmanaged_state_text(name));
    auto record = overlay->record.lock();
    if (record.poisoned()) return CommandAnswer::success(nullptr);
    record->ready = true;
    if (record->state) emit_overlay_state(app, *record->state);
    // A shortcut that failed is answered by the next overlay_set, not here.
    (void)apply_overlay_state(app, *record);
    return CommandAnswer::success(nullptr);
}

CommandAnswer OverlayUnlock::run(const App& app, OverlayUnlock& command) {
    auto* overlay = app.try_managed_state<Overlay>();
    if (!overlay) return CommandAnswer::failure(unmanaged_state_text(name));
    auto record = overlay->record.lock();
    if (record.poisoned()) return CommandAnswer::success(nullptr);
    // Unlocking a hidden overlay would leave an invisible window taking the clicks.
    if (!command.on || record->shown) set_overlay_unlocked(app, *record, command.on);
    return CommandAnswer::success(nullptr);
}

CommandAnswer OverlayAction::run(const App& app, OverlayAction& command) {
    if (command.action.starts_with("open:")) {
        with_intact_record(app, [&](OverlayRecord& record) { set_overlay_unlocked(app, record, false); });
        show_main_window(app);
    }
    shell::emit_to_webviews(shell::webviews_for_target(app, bridge::window::main), bridge::event::overlay_action,
                            json(command.action));
    return CommandAnswer::success(nullptr);
}

}  // namespace desktop
