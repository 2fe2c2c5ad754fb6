#include "app/core/prefs.hpp"

#include <initializer_list>

namespace app {

namespace {

// The stored object, or an empty one when the text is missing or not a JSON object.
Json stored_object(const std::optional<std::string>& stored) {
    if (stored) {
        if (std::optional<Json> value = parse_json(*stored); value && value->is_object()) return std::move(*value);
    }
    return Json::object();
}

// The members that `known` does not name, in their stored order.
Json without(const Json& object, std::initializer_list<std::string_view> known) {
    Json rest = Json::object();
    for (const Json::Member& member : *object.as_object()) {
        bool is_known = false;
        for (const std::string_view name : known) is_known = is_known || member.first == name;
        if (!is_known) rest.set(member.first, member.second);
    }
    return rest;
}

void read_bool(const Json& object, std::string_view key, bool& out) {
    if (const Json* value = object.find(key)) {
        if (const std::optional<bool> b = value->as_bool()) out = *b;
    }
}

void read_text(const Json& object, std::string_view key, std::string& out) {
    if (const Json* value = object.find(key)) {
        if (const std::string* s = value->as_string()) out = *s;
    }
}

void read_choice(const Json& object, std::string_view key, std::initializer_list<std::string_view> allowed,
                 std::string& out) {
    if (const Json* value = object.find(key)) {
        if (const std::string* s = value->as_string()) {
            for (const std::string_view choice : allowed) {
                if (*s == choice) out = *s;
            }
        }
    }
}

void read_int(const Json& object, std::string_view key, std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (const Json* value = object.find(key)) {
        if (const std::optional<std::int64_t> i = value->as_int(); i && *i >= low && *i <= high) out = *i;
    }
}

// null or [x, y]; anything else keeps the default (none).
void read_point(const Json& object, std::string_view key, std::optional<Point>& out) {
    const Json* value = object.find(key);
    if (value == nullptr) return;
    const Json::Array* items = value->as_array();
    if (items == nullptr || items->size() != 2) return;
    const std::optional<double> x = (*items)[0].as_number();
    const std::optional<double> y = (*items)[1].as_number();
    if (x && y) out = Point{*x, *y};
}

Json point_json(const std::optional<Point>& point) {
    if (!point) return Json();
    return Json(Json::Array{Json((*point)[0]), Json((*point)[1])});
}

// What this build does not read goes back first, then our members.
Json base_object(const Json& unknown) { return unknown.is_object() ? unknown : Json::object(); }

}  // namespace

Settings read_settings(const std::optional<std::string>& stored) {
    const Json object = stored_object(stored);
    Settings s;
    read_text(object, "app_icon", s.app_icon);
    read_bool(object, "badge", s.badge);
    read_bool(object, "flash", s.flash);
    read_bool(object, "overlay", s.overlay);
    read_choice(object, "overlay_call", {"all", "talking", "off"}, s.overlay_call);
    read_bool(object, "overlay_messages", s.overlay_messages);
    read_choice(object, "overlay_call_corner", {"tl", "tr", "bl", "br"}, s.overlay_call_corner);
    read_choice(object, "overlay_msg_corner", {"tl", "tr", "bl", "br"}, s.overlay_msg_corner);
    read_point(object, "overlay_call_at", s.overlay_call_at);
    read_point(object, "overlay_msg_at", s.overlay_msg_at);
    read_choice(object, "overlay_size", {"s", "m", "l"}, s.overlay_size);
    std::int64_t see_through = s.overlay_see_through;
    read_int(object, "overlay_see_through", 0, 255, see_through);
    s.overlay_see_through = static_cast<int>(see_through);
    s.unknown = without(object, {"app_icon", "badge", "flash", "overlay", "overlay_call", "overlay_messages",
                                 "overlay_call_corner", "overlay_msg_corner", "overlay_call_at", "overlay_msg_at",
                                 "overlay_size", "overlay_see_through"});
    return s;
}

std::string write_settings(const Settings& s) {
    Json object = base_object(s.unknown);
    object.set("app_icon", s.app_icon);
    object.set("badge", s.badge);
    object.set("flash", s.flash);
    object.set("overlay", s.overlay);
    object.set("overlay_call", s.overlay_call);
    object.set("overlay_messages", s.overlay_messages);
    object.set("overlay_call_corner", s.overlay_call_corner);
    object.set("overlay_msg_corner", s.overlay_msg_corner);
    object.set("overlay_call_at", point_json(s.overlay_call_at));
    object.set("overlay_msg_at", point_json(s.overlay_msg_at));
    object.set("overlay_size", s.overlay_size);
    object.set("overlay_see_through", s.overlay_see_through);
    return to_json_text(object);
}

VoicePrefs read_voice_prefs(const std::optional<std::string>& stored) {
    const Json object = stored_object(stored);
    VoicePrefs p;
    if (const Json* list = object.find("keybinds"); list && list->as_array()) {
        // A broken entry is dropped alone; the others stay bound.
        for (const Json& entry : *list->as_array()) {
            const Json* action = entry.find("action");
            const Json* keys = entry.find("keys");
            if (action && keys && action->as_string() && keys->as_string()) {
                p.keybinds.push_back({*action->as_string(), *keys->as_string()});
            }
        }
    }
    read_bool(object, "push_to_talk", p.push_to_talk);
    read_text(object, "ptt_key", p.ptt_key);
    read_bool(object, "close_to_tray", p.close_to_tray);
    read_bool(object, "start_minimized", p.start_minimized);
    std::int64_t zoom = p.zoom;
    read_int(object, "zoom", 1, 65535, zoom);
    p.zoom = static_cast<std::uint16_t>(zoom);
    p.unknown = without(object, {"keybinds", "push_to_talk", "ptt_key", "close_to_tray", "start_minimized", "zoom"});
    return p;
}

std::string write_voice_prefs(const VoicePrefs& p) {
    Json object = base_object(p.unknown);
    Json binds = Json::array();
    for (const Keybind& bind : p.keybinds) {
        Json entry = Json::object();
        entry.set("action", bind.action);
        entry.set("keys", bind.keys);
        binds.push(std::move(entry));
    }
    object.set("keybinds", std::move(binds));
    object.set("push_to_talk", p.push_to_talk);
    object.set("ptt_key", p.ptt_key);
    object.set("close_to_tray", p.close_to_tray);
    object.set("start_minimized", p.start_minimized);
    object.set("zoom", unsigned{p.zoom});
    return to_json_text(object);
}

}  // namespace app
