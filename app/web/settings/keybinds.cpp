// Desktop only: keys that reach Brivel while another app (a game) has the focus, and push to talk.
//
// Every change is stored and written first, then the shell gets the whole list again: it replaces
// what it registered before, so the page never has to tell it what went away.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/i18n.hpp"
#include "app/core/overlay_feed.hpp"
#include "app/core/reactive.hpp"
#include "app/core/store.hpp"
#include "app/core/text.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/glue.hpp"
#include "app/web/icons.hpp"
#include "app/web/settings/sections.hpp"
#include "app/web/view.hpp"

namespace app::web::settings {

namespace {

// The actions a keybind can start, in the order the list offers them. Push to talk and the
// overlay's unlock key have rows of their own; device presets bring their own binds.
constexpr std::string_view offered_actions[] = {"toggle_mute", "toggle_deafen", "toggle_camera", "toggle_screen",
                                                "leave_call",  "toggle_window", "next_preset"};

// Stored among the binds, but the shell never registers it with them: it travels with the
// overlay's state, which falls back to a default key when no bind of this action has one.
constexpr std::string_view unlock_action = "overlay_unlock";

std::string action_label(const std::string& action) {
    for (const std::string_view offered : offered_actions) {
        if (action == offered) return i18n::t("settings.keybinds.action." + action);
    }
    if (action.starts_with("preset:")) return i18n::t("settings.keybinds.action.preset", {{"id", action.substr(7)}});
    // A bind saved by a newer build: shown as it is, and kept.
    return action;
}

// Which key is being recorded: a row of the list by its place, push to talk's, or the unlock key.
using Target = int;
constexpr Target ptt_target = -1;
constexpr Target unlock_target = -2;
using Recording = rx::Signal<std::optional<Target>>;

void change(const std::function<void(VoicePrefs&)>& edit) {
    store().voice.update(edit);
    save_voice_prefs();
    sync_keybinds();
}

// The first action that no bind has yet, so that adding twice does not give two of the same.
std::string unused_action(const std::vector<Keybind>& binds) {
    for (const std::string_view offered : offered_actions) {
        bool used = false;
        for (const Keybind& bind : binds) used = used || bind.action == offered;
        if (!used) return std::string(offered);
    }
    return std::string(offered_actions[0]);
}

El button(std::string_view classes, std::string_view title_key) {
    El made = dom::element("button", classes);
    dom::set_attribute(made, "type", "button");
    view::bind_attr(made, "title", [title_key] { return std::optional<std::string>(i18n::t(title_key)); });
    return made;
}

// Shows the key in the form people read; a click starts recording the next press, a second click
// stops without a change.
El key_button(Recording recording, Target target, std::function<std::string()> keys) {
    El made = button("key-btn", "settings.keybinds.record_tip");
    view::bind_class(made, "recording", [recording, target] { return recording.get() == target; });
    view::bind_class(made, "unset", [keys] { return keys().empty(); });
    view::bind_text(made, [recording, target, keys] {
        if (recording.get() == target) return i18n::t("settings.keybinds.press");
        const std::string current = keys();
        return current.empty() ? i18n::t("settings.keybinds.unset") : key_label(current);
    });
    on(made, "click", [recording, target](JsRef) {
        const bool mine = recording.get_untracked() == target;
        recording.set(mine ? std::nullopt : std::optional<Target>(target));
    });
    return made;
}

struct Row {
    std::size_t index = 0;
    Keybind bind;
    friend bool operator==(const Row&, const Row&) = default;
};

El action_select(rx::Signal<Row> row, Recording recording) {
    El select = dom::element("select", "setting-select keybind-action");
    view::bind_attr(select, "aria-label", [] { return std::optional<std::string>(i18n::t("settings.keybinds.action")); });
    // Rebuilt with the row: a bind whose action is not offered keeps it as a choice of its own.
    rx::create_effect([select, row] {
        const std::string action = row.get().bind.action;
        dom::set_text(select, "");
        bool offered = false;
        for (const std::string_view choice : offered_actions) {
            offered = offered || action == choice;
            El option = dom::element("option");
            dom::set_attribute(option, "value", choice);
            dom::set_text(option, action_label(std::string(choice)));
            dom::append_child(select, option);
        }
        if (!offered) {
            El option = dom::element("option");
            dom::set_attribute(option, "value", action);
            dom::set_text(option, action_label(action));
            dom::append_child(select, option);
        }
        dom::set_string_property(select, "value", action);
    });
    on(select, "change", [select, row, recording](JsRef) {
        const std::size_t index = row.get_untracked().index;
        const std::string action = dom::string_property(select, "value");
        recording.set(std::nullopt);
        change([&](VoicePrefs& p) {
            if (index < p.keybinds.size()) p.keybinds[index].action = action;
        });
    });
    return select;
}

El keybind_row(rx::Signal<Row> row, Recording recording) {
    El made = dom::element("div", "keybind-row");
    view::bind_attr(made, "data-keybind", [row] { return std::optional<std::string>(decimal(std::int64_t(row.get().index))); });
    dom::append_child(made, action_select(row, recording));
    const Target target = static_cast<Target>(row.get_untracked().index);
    dom::append_child(made, key_button(recording, target, [row] { return row.get().bind.keys; }));

    El clear = button("btn btn-small keybind-clear", "settings.keybinds.clear_tip");
    view::bind_text(clear, [] { return i18n::t("settings.keybinds.clear"); });
    rx::create_effect([clear, row] { dom::set_bool_property(clear, "disabled", row.get().bind.keys.empty()); });
    on(clear, "click", [row, recording](JsRef) {
        const std::size_t index = row.get_untracked().index;
        recording.set(std::nullopt);
        change([&](VoicePrefs& p) {
            if (index < p.keybinds.size()) p.keybinds[index].keys.clear();
        });
    });
    dom::append_child(made, clear);

    El remove = button("icon-btn keybind-remove", "settings.keybinds.remove");
    view::bind_attr(remove, "aria-label", [] { return std::optional<std::string>(i18n::t("settings.keybinds.remove")); });
    dom::append_child(remove, window_glyph(WindowGlyph::close));
    on(remove, "click", [row, recording](JsRef) {
        const std::size_t index = row.get_untracked().index;
        recording.set(std::nullopt);
        change([&](VoicePrefs& p) {
            if (index < p.keybinds.size()) p.keybinds.erase(p.keybinds.begin() + static_cast<std::ptrdiff_t>(index));
        });
    });
    dom::append_child(made, remove);
    return made;
}

// The first unlock bind takes the key and any later ones go: a later one with a key of its own
// would otherwise win over the key just recorded.
void set_unlock_key(std::vector<Keybind>& binds, const std::string& keys) {
    bool kept = false;
    std::erase_if(binds, [&](Keybind& bind) {
        if (bind.action != unlock_action) return false;
        if (kept) return true;
        bind.keys = keys;
        kept = true;
        return false;
    });
    if (!kept) binds.push_back({std::string(unlock_action), keys});
}

// While a key is being recorded, the next press that is not a modifier alone is the new key; Escape
// gives up. The press goes to the recording only: no click, focus move or scrolling follows it.
void record_presses(Recording recording) {
    const El window = dom::window();
    on(window, "keydown", [recording](JsRef event) {
        const std::optional<Target> target = recording.get_untracked();
        if (!target) return;
        const El pressed(std::move(event));
        const std::string code = dom::string_property(pressed, "code");
        // Tab and Shift+Tab move the focus, as everywhere: recorded, a bare Tab would be taken
        // from every application on the desktop. The recording ends without a change.
        if (code == "Tab" && !dom::bool_property(pressed, "ctrlKey") && !dom::bool_property(pressed, "altKey") &&
            !dom::bool_property(pressed, "metaKey")) {
            recording.set(std::nullopt);
            return;
        }
        const KeyCapture capture = capture_key({code, dom::bool_property(pressed, "ctrlKey"), dom::bool_property(pressed, "altKey"),
                                                dom::bool_property(pressed, "shiftKey"), dom::bool_property(pressed, "metaKey")});
        // The standard setter of returnValue cancels the event's default action.
        dom::set_bool_property(pressed, "returnValue", false);
        if (capture.kind == KeyCapture::Kind::waiting) return;
        recording.set(std::nullopt);
        if (capture.kind == KeyCapture::Kind::cancelled) return;
        change([&](VoicePrefs& p) {
            if (*target == ptt_target) p.ptt_key = capture.keys;
            else if (*target == unlock_target) set_unlock_key(p.keybinds, capture.keys);
            else if (static_cast<std::size_t>(*target) < p.keybinds.size()) p.keybinds[static_cast<std::size_t>(*target)].keys = capture.keys;
        });
    });
    // Keys pressed in another window never reach the page: a recording left open would wait for
    // nothing.
    on(window, "blur", [recording](JsRef) { recording.set(std::nullopt); });
}

std::string stored_ptt_key() { return store().voice.with([](const VoicePrefs& p) { return p.ptt_key; }); }

// The push-to-talk key and its clear button, a group: a click on its words would otherwise press the
// first of the two buttons and start a recording.
El ptt_key_row(Recording recording) {
    El row = group_row("setting-row", "settings.keybinds.ptt_key", "ptt-key-heading");

    El keys = dom::element("div", "setting-keys");
    dom::append_child(keys, key_button(recording, ptt_target, stored_ptt_key));
    El clear = button("btn btn-small ptt-clear", "settings.keybinds.clear_tip");
    view::bind_text(clear, [] { return i18n::t("settings.keybinds.clear"); });
    rx::create_effect([clear] { dom::set_bool_property(clear, "disabled", stored_ptt_key().empty()); });
    on(clear, "click", [recording](JsRef) {
        recording.set(std::nullopt);
        change([](VoicePrefs& p) { p.ptt_key.clear(); });
    });
    dom::append_child(keys, clear);
    dom::append_child(row, keys);
    return row;
}

bool stored_push_to_talk() { return store().voice.with([](const VoicePrefs& p) { return p.push_to_talk; }); }

}  // namespace

void keybinds_section(const El& body) {
    const Recording recording = rx::create_signal(std::optional<Target>{});
    record_presses(recording);

    dom::append_child(body, switch_row("settings.keybinds.ptt", "settings.keybinds.ptt_hint", stored_push_to_talk, [](bool on) {
                          change([on](VoicePrefs& p) { p.push_to_talk = on; });
                          glue::voice_set_ptt(on);
                      }));
    dom::append_child(body, ptt_key_row(recording));
    // Shows the key the overlay is given, which is the default until one is recorded.
    dom::append_child(body, control_row("settings.keybinds.action.overlay_unlock", key_button(recording, unlock_target, [] {
                                            return store().voice.with([](const VoicePrefs& p) { return overlay_unlock_key(p.keybinds); });
                                        })));

    // The list with its heading, one setting to whoever reads the screen.
    El group = dom::element("div", "keybind-group");
    dom::set_attribute(group, "data-setting", "settings.keybinds.list");
    El head = dom::element("div", "setting-text");
    dom::append_child(head, text_of("span", "setting-label", "settings.keybinds.list"));
    dom::append_child(head, text_of("span", "setting-hint", "settings.keybinds.list_hint"));
    dom::append_child(group, head);
    El list = dom::element("div", "keybind-list");
    view::keyed_list<Row>(
        list,
        [] {
            return store().voice.with([](const VoicePrefs& p) {
                std::vector<Row> rows;
                for (std::size_t i = 0; i < p.keybinds.size(); ++i) {
                    if (p.keybinds[i].action != unlock_action) rows.push_back({i, p.keybinds[i]});
                }
                return rows;
            });
        },
        [](const Row& row) { return static_cast<RowKey>(row.index); },
        [recording](rx::Signal<Row> row) { return keybind_row(row, recording); });
    dom::append_child(group, list);
    const auto listed_none = [] {
        return store().voice.with([](const VoicePrefs& p) {
            return std::all_of(p.keybinds.begin(), p.keybinds.end(), [](const Keybind& bind) { return bind.action == unlock_action; });
        });
    };
    view::show_when(group, {}, listed_none,
                    [] { return text_of("p", "setting-hint keybind-empty", "settings.keybinds.empty"); });
    dom::append_child(body, group);

    El add = dom::element("button", "btn keybind-add");
    dom::set_attribute(add, "type", "button");
    view::bind_text(add, [] { return i18n::t("settings.keybinds.add"); });
    on(add, "click", [recording](JsRef) {
        Target added = 0;
        change([&](VoicePrefs& p) {
            p.keybinds.push_back({unused_action(p.keybinds), ""});
            added = static_cast<Target>(p.keybinds.size() - 1);
        });
        // A new bind has no key yet: the next press is its key.
        recording.set(added);
    });
    dom::append_child(body, add);
}

}  // namespace app::web::settings
