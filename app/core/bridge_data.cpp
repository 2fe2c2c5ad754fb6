/*
 * Translates between the JSON that crosses the desktop bridge and the client's own values.
 * Payloads arrive as text and go through parse_json or decimal parsing. Answers arrive as Json and
 * are read with the as_* accessors, and any unexpected shape becomes none, an empty list or false.
 * Outgoing arguments are fresh Json objects, two of them filled from the i18n bundles, and the
 * functions share no state.
 */
#include "app/core/bridge_data.hpp"

#include <algorithm>

#include "app/core/i18n.hpp"
#include "app/core/text.hpp"

namespace app {

std::optional<KeybindEvent> read_keybind_event(std::string_view payload) {
    const std::optional<Json> value = parse_json(payload);
    if (!value) return std::nullopt;
    const Json* action = nullptr;
    const Json* down = nullptr;
    // The object form looks members up by name. The list form needs exactly two items, so a
    // three-item list gives none.
    if (value->is_object()) {
        action = value->find("action");
        down = value->find("down");
    } else if (const Json::Array* items = value->as_array(); items && items->size() == 2) {
        action = &(*items)[0];
        down = &(*items)[1];
    }
    // Types are strict: {"action":"ptt","down":1} fails because 1 is a number, not a boolean.
    if (action == nullptr || down == nullptr || !action->as_string() || !down->as_bool()) return std::nullopt;
    return KeybindEvent{*action->as_string(), *down->as_bool()};
}

std::optional<Id> read_open_channel(std::string_view payload) {
    while (!payload.empty() && payload.front() == '"') payload.remove_prefix(1);
    while (!payload.empty() && payload.back() == '"') payload.remove_suffix(1);
    return parse_signed_decimal(payload);
}

Json keybind_list(const VoicePrefs& prefs) {
    Json binds = Json::array();
    auto add = [&](const std::string& action, const std::string& keys) {
        Json bind = Json::object();
        bind.set("action", action);
        bind.set("keys", keys);
        binds.push(std::move(bind));
    };
    for (const Keybind& bind : prefs.keybinds) {
        // Saved binds keep their stored order, with ptt appended last. Example: binds toggle_mute
        // on "Ctrl+M" and overlay_unlock on "F9", with push to talk on "V", give toggle_mute then
        // ptt.
        if (!bind.keys.empty() && bind.action != "overlay_unlock") add(bind.action, bind.keys);
    }
    if (prefs.push_to_talk && !prefs.ptt_key.empty()) add("ptt", prefs.ptt_key);
    return binds;
}

std::vector<std::string> failed_keys(const Json& answer) {
    std::vector<std::string> keys;
    if (const Json::Array* items = answer.as_array()) {
        for (const Json& item : *items) {
            if (const std::string* key = item.as_string()) keys.push_back(*key);
        }
    }
    return keys;
}

std::optional<std::string> keybind_conflict_notice(const std::vector<std::string>& keys) {
    if (keys.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& key : keys) {
        if (!joined.empty()) joined += ", ";
        // Each key passes through key_label before joining, so two keys become one text such as
        // "A, B" in the keys placeholder, in the current language through i18n::t.
        joined += key_label(key);
    }
    return i18n::t("desktop.keybind_conflict", {{"keys", joined}});
}

Json tray_label_args(std::string_view code) {
    Json args = Json::object();
    args.set("open", i18n::translate(code, "tray.open"));
    args.set("quit", i18n::translate(code, "tray.quit"));
    args.set("one", i18n::translate(code, "tray.unread_one"));
    // fill does not rescan values, so the value "{{ count }}" survives into the plural text for
    // the shell to replace.
    args.set("other", i18n::translate(code, "tray.unread_other", {{"count", "{{ count }}"}}));
    return args;
}

Json zoom_args(std::uint16_t percent) {
    Json args = Json::object();
    args.set("factor", static_cast<double>(percent) / 100.0);
    return args;
}

Json launch_args(bool autostart, bool minimized) {
    Json args = Json::object();
    args.set("autostart", autostart);
    args.set("minimized", minimized);
    return args;
}

bool answered_true(const Json& answer) { return answer.as_bool() == std::optional<bool>(true); }

bool is_web_link(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

std::vector<std::uint16_t> zoom_options(std::uint16_t current) {
    // The shell draws between half and double size.
    std::vector<std::uint16_t> steps = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200};
    const auto at = std::lower_bound(steps.begin(), steps.end(), current);
    // lower_bound keeps the list ascending: 130 goes between 125 and 150, 300 goes to the end, and
    // 100 is not added a second time.
    if (at == steps.end() || *at != current) steps.insert(at, current);
    return steps;
}

std::optional<std::uint16_t> read_zoom_choice(std::string_view text) {
    const std::optional<std::int64_t> value = parse_signed_decimal(text);
    // The 1 to 65535 check makes the cast below lossless; "0", "-5" and "70000" all give none.
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::optional<UpdateOffer> offer_from_check(const Json& answer) {
    if (const std::string* version = answer.as_string()) return UpdateOffer{*version, std::nullopt};
    return std::nullopt;
}

}  // namespace app
