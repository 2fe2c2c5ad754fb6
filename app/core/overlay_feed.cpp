/*
 * Builds the overlay window's state from the settings, keybinds, call and store; makes, caps and
 * removes message notices; and reads the action strings the overlay sends back.
 * build_overlay_state and make_overlay_toast both get pictures through overlay_avatar, which makes
 * them absolute with resolve_url. The notice list belongs to the caller: add_overlay_toast grows
 * it and drops the oldest past the limit, and remove_overlay_toast takes one out by id.
 * parse_overlay_action splits the unquoted payload on colons and picks the action kind from the
 * number of parts and the first word.
 */
#include "app/core/overlay_feed.hpp"

#include <algorithm>
#include <cstdlib>

#include "app/core/text.hpp"

namespace app {

std::string resolve_url(std::string_view ref, std::string_view base) {
    if (ref.starts_with("http://") || ref.starts_with("https://") || ref.starts_with("blob:")) return std::string(ref);
    std::string out(base);
    out += ref;
    return out;
}

std::string overlay_unlock_key(const std::vector<Keybind>& binds) {
    // Walks backwards so that a later bind wins; an unlock bind with empty keys is skipped rather
    // than clearing the key.
    for (auto it = binds.rbegin(); it != binds.rend(); ++it) {
        if (it->action == "overlay_unlock" && !it->keys.empty()) return it->keys;
    }
    return std::string(default_overlay_key);
}

std::optional<std::string> overlay_avatar(const Store& store, Id user, std::optional<Id> space,
                                          std::string_view base_url) {
    // The space picture wins; a member whose picture is empty falls through to the account
    // picture.
    if (space) {
        if (const std::optional<Member> member = store.member(*space, user); member && !member->avatar.empty()) {
            return resolve_url(member->avatar, base_url);
        }
    }
    if (const std::optional<User> account = store.user(user); account && !account->avatar.empty()) {
        return resolve_url(account->avatar, base_url);
    }
    return std::nullopt;
}

OverlayState build_overlay_state(const Store& store, const OverlayInputs& in) {
    const Settings& s = in.settings;
    OverlayState st;
    st.enabled = true;
    st.key = overlay_unlock_key(in.keybinds);
    st.lang = std::string(in.lang.empty() ? "en" : in.lang);
    if (in.call) {
        std::optional<Id> space;
        // A channel the store does not hold leaves no space, so names and pictures then come from
        // the accounts alone.
        if (const std::optional<Channel> channel = store.channel(in.call->channel)) space = channel->space_id;
        if (s.overlay_call != "off") {
            for (const VoiceState& member : store.voice_states(in.call->channel)) {
                // Each voice member of the call's channel is listed, and shown muted when any of
                // their three silencing flags is set.
                st.call.push_back(Person{
                    .id = member.user_id,
                    .name = store.user_display_name(member.user_id, space),
                    .avatar = overlay_avatar(store, member.user_id, space, in.base_url),
                    .talking = in.call->speaking.contains(member.user_id),
                    .muted = member.muted || member.deafened || member.server_muted,
                });
            }
        }
        // Without a call these keep their defaults and the call list stays empty.
        st.muted = in.call->muted;
        st.deafened = in.call->deafened;
    }
    st.only_talking = s.overlay_call == "talking";
    if (s.overlay_messages) st.toasts = in.toasts;
    // Shown only while the main window is unfocused and there is something to show: a call whose
    // panel is not switched off, or at least one notice (notices are copied only when overlay
    // messages are on).
    st.visible = !in.window_focused && ((in.call && s.overlay_call != "off") || !st.toasts.empty());
    st.call_corner = s.overlay_call_corner;
    st.msg_corner = s.overlay_msg_corner;
    st.call_at = s.overlay_call_at;
    st.msg_at = s.overlay_msg_at;
    st.size = s.overlay_size;
    // Clamped before narrowing so that an out-of-range setting saturates: 300 becomes 255 rather
    // than wrapping to 44.
    st.see_through = static_cast<std::uint8_t>(std::clamp(s.overlay_see_through, 0, 255));
    return st;
}

// Takes one line at a time, dropping a trailing carriage return and trimming: "\r\n  hi  \r\nnext"
// skips the blank first line and gives "hi".
std::string first_line(std::string_view body) {
    while (true) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_spaces(line);
        if (!line.empty()) return std::string(line);
        if (end == std::string_view::npos) return {};
        body.remove_prefix(end + 1);
    }
}

bool wants_overlay_toast(const Message& message, const std::optional<Channel>& channel, std::optional<Id> me,
                         const Settings& settings) {
    if (!settings.overlay || !settings.overlay_messages) return false;
    // A channel the store does not hold yet counts as a direct message, as for the notification.
    const bool direct = !channel || channel->kind == ChannelKind::direct || !channel->space_id;
    // Mentioning everyone counts for any user; an explicit mention needs `me` to be known.
    const bool mentioned = message.mention_everyone ||
                           (me && std::find(message.mentions.begin(), message.mentions.end(), *me) !=
                                      message.mentions.end());
    return direct || mentioned;
}

MsgToast make_overlay_toast(const Store& store, const Message& message, const std::optional<Channel>& channel,
                            const std::string& author, const std::string& body, std::string place,
                            std::uint32_t id, std::string_view base_url) {
    return MsgToast{
        .id = id,
        .channel = message.channel_id,
        .message = message.id,
        .author = message.author_id,
        .name = author,
        .avatar = overlay_avatar(store, message.author_id, channel ? channel->space_id : std::nullopt, base_url),
        .place = std::move(place),
        .line = first_line(body),
    };
}

void add_overlay_toast(std::vector<MsgToast>& toasts, MsgToast toast) {
    toasts.push_back(std::move(toast));
    // With four notices, the erase removes the range up to end minus three, the single oldest.
    if (toasts.size() > overlay_toast_limit) {
        toasts.erase(toasts.begin(), toasts.end() - static_cast<std::ptrdiff_t>(overlay_toast_limit));
    }
}

bool remove_overlay_toast(std::vector<MsgToast>& toasts, std::uint32_t id) {
    const auto it = std::find_if(toasts.begin(), toasts.end(), [&](const MsgToast& t) { return t.id == id; });
    if (it == toasts.end()) return false;
    toasts.erase(it);
    return true;
}

namespace {

// Always yields at least one part and keeps empty ones: "a::b" gives "a", "", "b", and "" gives
// one empty part.
std::vector<std::string_view> split_colons(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t colon = text.find(':');
        parts.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) return parts;
        text.remove_prefix(colon + 1);
    }
}

// A decimal number: optional sign, digits with at most one point (digits on at least one side),
// optional exponent. No spaces, no hexadecimal, no words such as "inf".
std::optional<double> parse_decimal(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point are counted together, so ".5" and "5." pass while ".", "-"
    // and "e5" are rejected.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    // Any character left over, such as a space or a trailing letter, rejects the whole text.
    if (i != text.size()) return std::nullopt;
    // strtod rounds correctly, so that a position written in its shortest form reads back exactly.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::optional<OverlayAction> parse_overlay_action(std::string_view payload) {
    while (payload.starts_with('"')) payload.remove_prefix(1);
    while (payload.ends_with('"')) payload.remove_suffix(1);
    const std::vector<std::string_view> parts = split_colons(payload);
    // A payload with no colon must be one of the three key actions; anything else, including "",
    // gives none.
    if (parts.size() == 1) {
        if (parts[0] == "toggle_mute" || parts[0] == "toggle_deafen" || parts[0] == "leave_call") {
            return OverlayKeyAction{std::string(parts[0])};
        }
        return std::nullopt;
    }
    if (parts.size() == 3 && parts[0] == "open") {
        const std::optional<std::int64_t> channel = parse_signed_decimal(parts[1]);
        const std::optional<std::int64_t> message = parse_signed_decimal(parts[2]);
        if (!channel || !message) return std::nullopt;
        return OverlayOpen{*channel, *message};
    }
    // Exactly four parts: "move:call:0.25:0.75" moves the call panel to (0.25, 0.75); "msg"
    // selects the message panel.
    if (parts.size() == 4 && parts[0] == "move" && (parts[1] == "call" || parts[1] == "msg")) {
        const std::optional<double> x = parse_decimal(parts[2]);
        const std::optional<double> y = parse_decimal(parts[3]);
        if (!x || !y) return std::nullopt;
        return OverlayMove{parts[1] == "call", PanelAt{*x, *y}};
    }
    return std::nullopt;
}

}  // namespace app
