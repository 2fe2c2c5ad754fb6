// The overlay window over games: what the shell did with it, and the operations that show, place,
// lock and unlock it and keep its own global shortcut.
//
// Every operation that takes an `OverlayRecord&` is called with the `Overlay` lock held, by a task
// on the worker pool. Those holders wait for the main thread (monitor questions, shortcut
// registration, window creation), so nothing that runs on the main thread may ever take that lock:
// the window-event handler and the shortcut's handler only start tasks.
#pragma once

#include "desktop/state.hpp"
#include "shell/app.hpp"
#include "shell/core/shortcut.hpp"
#include "shell/glib/session_type.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The three members of the page's overlay state that the shell acts on. Anything but the JSON value
// true counts as false, and anything but a JSON string as the empty key.
bool overlay_enabled(const nlohmann::json& state);
bool overlay_visible(const std::optional<nlohmann::json>& state);
std::string overlay_key(const std::optional<nlohmann::json>& state);

using shell::is_wayland_session;

// "overlay_state" to the overlay window's page; nobody hears it while there is no such window.
void emit_overlay_state(const shell::AppHandle& app, const nlohmann::json& state);

// Locks (false) or unlocks (true) the overlay window and tells every page; nothing at all when the
// window is missing or already in that state.
void set_overlay_unlocked(const shell::AppHandle& app, OverlayRecord& record, bool on);

// Shows, places or hides the window and registers or releases the shortcut as the kept state asks.
// Answers the shortcut text that could not be registered, if any.
std::optional<std::string> apply_overlay_state(const shell::AppHandle& app, OverlayRecord& record);

// Releases the overlay's shortcut; both shortcut texts are none afterwards, whatever failed.
void unregister_overlay_shortcut(const shell::AppHandle& app, OverlayRecord& record);

// The shortcut's handler, on the main thread: a press starts `toggle_overlay_lock` as a task.
void on_overlay_shortcut(const shell::AppHandle& app, shell::ShortcutState state);

// Tasks: they take the `Overlay` lock themselves and leave a poisoned record alone.
void toggle_overlay_lock(const shell::AppHandle& app);
void lock_overlay_on_close(const shell::AppHandle& app);

}  // namespace desktop
