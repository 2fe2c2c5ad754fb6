// The main view's side of the overlay, the parts that need no page: deriving the overlay's state
// from the settings, the call and the notices; making and expiring message notices; reading the
// actions the overlay window sends back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/call.hpp"
#include "app/core/overlay_state.hpp"
#include "app/core/prefs.hpp"
#include "app/core/store.hpp"

namespace app {

// The unlock key when the user has bound none.
inline constexpr std::string_view default_overlay_key = "Shift+F1";

// A server path or media reference as an absolute URL: texts that already are one ("http://",
// "https://", "blob:") stay as they are, anything else is appended to `base`.
std::string resolve_url(std::string_view ref, std::string_view base);

// The accelerator of the last non-empty "overlay_unlock" bind; the default when there is none.
std::string overlay_unlock_key(const std::vector<Keybind>& binds);

// What the state is built from, already read by the caller (so that a reactive caller tracks them).
struct OverlayInputs {
    const Settings& settings;
    const std::vector<Keybind>& keybinds;
    std::string_view lang;  // "en", "de" or "tr"
    const std::optional<CallInfo>& call;
    const std::vector<MsgToast>& toasts;
    bool window_focused = false;
    std::string_view base_url;
};

// The state for an overlay that is switched on; names, pictures and voice members are looked up in
// `store` (tracked reads). The disabled state is `OverlayState{}`: callers return it before reading
// anything else when the overlay is unavailable or switched off.
OverlayState build_overlay_state(const Store& store, const OverlayInputs& in);

// A person's or author's picture: their picture in the space, else their account picture, made
// absolute; none when neither exists.
std::optional<std::string> overlay_avatar(const Store& store, Id user, std::optional<Id> space,
                                          std::string_view base_url);

// The first line of `body` that is not blank, trimmed; "" when there is none.
std::string first_line(std::string_view body);

// The notice for a new message that the store decided to notify about. `place` is the localised
// place text; `id` the notice's random identity.
MsgToast make_overlay_toast(const Store& store, const Message& message, const std::optional<Channel>& channel,
                            const std::string& author, const std::string& body, std::string place,
                            std::uint32_t id, std::string_view base_url);

// Whether a new message makes an overlay notice at all (on top of the store's decision to notify):
// a direct message or one that mentions `me`, with both overlay settings on.
bool wants_overlay_toast(const Message& message, const std::optional<Channel>& channel, std::optional<Id> me,
                         const Settings& settings);

// The notices, oldest first: the newest three stay.
inline constexpr std::size_t overlay_toast_limit = 3;
void add_overlay_toast(std::vector<MsgToast>& toasts, MsgToast toast);
// Removes the notice `id`; false when it was gone already.
bool remove_overlay_toast(std::vector<MsgToast>& toasts, std::uint32_t id);

// ---- actions from the overlay window ----

struct OverlayKeyAction {
    std::string action;  // "toggle_mute", "toggle_deafen" or "leave_call"
    friend bool operator==(const OverlayKeyAction&, const OverlayKeyAction&) = default;
};
struct OverlayOpen {
    Id channel = 0;
    Id message = 0;
    friend bool operator==(const OverlayOpen&, const OverlayOpen&) = default;
};
struct OverlayMove {
    bool call = false;  // the call panel; otherwise the message panel
    PanelAt at{};
    friend bool operator==(const OverlayMove&, const OverlayMove&) = default;
};
using OverlayAction = std::variant<OverlayKeyAction, OverlayOpen, OverlayMove>;

// The event's payload with its surrounding double quotes trimmed; none for anything malformed.
std::optional<OverlayAction> parse_overlay_action(std::string_view payload);

}  // namespace app
