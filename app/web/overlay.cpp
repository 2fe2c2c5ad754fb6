/*
 * Renders the overlay window's page: a call panel of people, a message panel of toasts, a dim
 * layer and an unlock pill, all driven by signals in one View that mount_view creates. The shell
 * pushes the overlay state and the unlocked flag as events; their handlers set the signals inside
 * batches, and memos and effects redraw only the parts whose inputs changed. While unlocked,
 * panels can be dragged: pointer events write a local drag position that overrides the state's
 * place until the state echoes it back. Button clicks and drag ends go back to the shell as
 * overlay_action commands.
 */
#include "app/web/overlay.hpp"

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/i18n.hpp"
#include "app/core/overlay_state.hpp"
#include "app/core/reactive.hpp"
#include "app/core/text.hpp"
#include "app/web/bridge.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/glue.hpp"
#include "app/web/icons.hpp"
#include "app/web/view.hpp"
#include "bridge/names.hpp"

namespace app::web::overlay {

namespace {

// The window is see-through: the shell redraws it only within the elements that carry this (and
// what they hold), so every part of the view that shows anything carries it.
constexpr std::string_view paints_attribute = "data-brivel-paints";

// Used for the dim layer, the pill and each panel box; the rows and buttons inside need no
// attribute of their own because they sit within one of these.
El shown_part(std::string_view tag, std::string_view class_name) {
    El element = dom::element(tag, class_name);
    dom::set_attribute(element, paints_attribute, "");
    return element;
}

// One draggable panel: `call` picks which of the state's corner and place fields it uses, and
// `drag_at` holds the position shown during a drag and until the state catches up.
struct Panel {
    bool call = false;
    rx::Signal<std::optional<PanelAt>> drag_at;
    // Where the panel and the pointer were when a drag began; none outside a drag.
    std::optional<PanelRect> start_rect;
    double start_x = 0;
    double start_y = 0;
};

// `state` holds the latest overlay state from the shell and `unlocked` whether the overlay takes
// input; each Panel holds its own drag position.
struct View {
    rx::Signal<OverlayState> state = rx::create_signal(OverlayState{});
    rx::Signal<bool> unlocked = rx::create_signal(false);
    Panel call_panel{true, rx::create_signal(std::optional<PanelAt>{})};
    Panel msg_panel{false, rx::create_signal(std::optional<PanelAt>{})};
    // Texts follow the language alone, not every change of the state.
    rx::Memo<std::string> lang = rx::create_memo<std::string>([this] {
        // with reads only the lang field, so the memo's value changes only when that field does,
        // and texts depending on it rerun only then.
        return state.with([](const OverlayState& s) { return s.lang; });
    });
};

// Set by mount_view and not deleted anywhere in this file; every helper below dereferences it, so
// none may run before mount_view.
View* the_view = nullptr;

// Texts in the main view's language; English until the first state names one.
std::string overlay_text(std::string_view key, i18n::Args args = {}) {
    // Reading lang.get() tracks the language memo, so a bound text that calls this is redrawn when
    // the language changes.
    return i18n::translate(the_view->lang.get(), key, args);
}

i18n::Lang view_lang() { return i18n::lang_from_code(the_view->lang.get()); }

// A text attribute that changes only when its value does, so that the state's other changes leave
// the page alone.
void bind_style(const El& element, std::function<std::string()> style) {
    // The memo holds the last computed string, so bind_attr sees a new value only when the style
    // text differs, even when the signals it read changed.
    const rx::Memo<std::string> memo = rx::create_memo<std::string>(std::move(style));
    view::bind_attr(element, "style", [memo] { return std::optional<std::string>(memo.get()); });
}

void send_overlay_action(std::string action) {
    Json args = Json::object();
    args.set("action", std::move(action));
    invoke_detached("overlay_action", std::move(args));
}

void send_overlay_unlock(bool on) {
    Json args = Json::object();
    args.set("on", on);
    invoke_detached("overlay_unlock", std::move(args));
}

void on_overlay_state(const std::string& payload) {
    // A payload read_overlay_state cannot parse is ignored, leaving the previous state on screen.
    std::optional<OverlayState> next = read_overlay_state(std::string_view(payload));
    if (!next) return;
    // Batched so that clearing a drag position and storing the new state reach effects together,
    // and a panel never jumps back to its old place in between.
    rx::batch([&] {
        // The main view has stored the dragged place: the panel follows the state again.
        if (the_view->call_panel.drag_at.get_untracked() == next->call_at) the_view->call_panel.drag_at.set(std::nullopt);
        if (the_view->msg_panel.drag_at.get_untracked() == next->msg_at) the_view->msg_panel.drag_at.set(std::nullopt);
        the_view->state.set(std::move(*next));
    });
}

void on_overlay_unlocked(const std::string& payload) {
    // Only the exact text "true" unlocks; any other payload, including an empty one, locks.
    const bool unlocked = payload == "true";
    rx::batch([&] {
        the_view->unlocked.set(unlocked);
        // Locking drops any drag position, so both panels fall back to the places in the state.
        if (!unlocked) {
            the_view->call_panel.drag_at.set(std::nullopt);
            the_view->msg_panel.drag_at.set(std::nullopt);
        }
    });
}

void on_overlay_keydown(JsRef event) {
    // Escape only asks the shell to lock; the unlocked signal changes only when the
    // overlay_unlocked event arrives.
    if (dom::string_property(El(std::move(event)), "key") == "Escape" && the_view->unlocked.get_untracked()) {
        send_overlay_unlock(false);
    }
}

// Reads a numeric page property through its text: "123.5" gives 123.5, while text with no leading
// number, such as "", gives 0 because strtod leaves `end` at the start.
double number_property(const El& object, std::string_view name) {
    const std::string text = dom::string_property(object, name);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? 0 : value;
}

// ---- panels and dragging ----

std::string corner_of(const Panel& panel) {
    const OverlayState& s = the_view->state.get_untracked();
    return panel.call ? s.call_corner : s.msg_corner;
}

// A drag starts only while unlocked; setting start_rect marks it active, which move_panel_drag and
// end_panel_drag check.
void start_panel_drag(Panel& panel, const El& box, JsRef event) {
    if (!the_view->unlocked.get_untracked()) return;
    const El e(std::move(event));
    // Presses on the buttons stay clicks.
    if (glue::in_button(e.ref())) return;
    // Capturing the pointer keeps pointermove and pointerup coming to the box even when the
    // pointer leaves it during the drag.
    glue::capture_pointer(box.ref(), e.ref());
    // The box's rect and the pointer's client position at press time are the origin every later
    // move is measured from.
    const std::array<double, 4> rect = glue::element_rect(box.ref());
    panel.start_rect = PanelRect{rect[0], rect[1], rect[2], rect[3]};
    panel.start_x = number_property(e, "clientX");
    panel.start_y = number_property(e, "clientY");
}

void move_panel_drag(Panel& panel, JsRef event) {
    if (!panel.start_rect) return;
    const El e(std::move(event));
    // Offsets from the press point: pressed at clientX 100 and now at 130 gives dx 30;
    // dragged_position turns these, the start rect, the corner and the window's inner size into
    // the new place.
    const double dx = number_property(e, "clientX") - panel.start_x;
    const double dy = number_property(e, "clientY") - panel.start_y;
    const El window = dom::window();
    panel.drag_at.set(dragged_position(corner_of(panel), *panel.start_rect, dx, dy,
                                       number_property(window, "innerWidth"), number_property(window, "innerHeight")));
}

void end_panel_drag(Panel& panel) {
    // Sends the panel's drag_at as move:call:x:y or move:msg:x:y only when a drag was active;
    // drag_at stays set afterwards until the state echoes that place or the overlay locks.
    if (panel.start_rect) {
        if (const std::optional<PanelAt> at = panel.drag_at.get_untracked()) {
            send_overlay_action(std::string("move:") + (panel.call ? "call" : "msg") + ":" + shortest_decimal((*at)[0]) +
                                ":" + shortest_decimal((*at)[1]));
        }
    }
    // Reset whether or not a drag was active, so a pointerup or pointercancel outside a drag
    // changes nothing else.
    panel.start_rect.reset();
}

El panel_frame(Panel& panel, const El& content) {
    const El box = shown_part("div", "ov-box");
    // The handlers hold `panel` by reference; it lives in the_view, which lasts as long as the
    // page, so the reference stays valid.
    bind_style(box, [&panel] {
        const std::optional<PanelAt> dragged = panel.drag_at.get();
        return the_view->state.with([&](const OverlayState& s) {
            // A drag position, while present, wins over the state's stored place; the corner
            // always comes from the state.
            return panel_position_style(panel.call ? s.call_corner : s.msg_corner,
                                        dragged ? dragged : (panel.call ? s.call_at : s.msg_at));
        });
    });
    on(box, "pointerdown", [&panel, box](JsRef event) { start_panel_drag(panel, box, std::move(event)); });
    on(box, "pointermove", [&panel](JsRef event) { move_panel_drag(panel, std::move(event)); });
    on(box, "pointerup", [&panel](JsRef) { end_panel_drag(panel); });
    on(box, "pointercancel", [&panel](JsRef) { end_panel_drag(panel); });
    const El in = dom::element("div", "ov-in");
    // Size and see-through styling sit on the inner element, apart from the box's position style,
    // so each memo reruns only for its own inputs.
    bind_style(in, [] {
        return the_view->state.with([](const OverlayState& s) { return panel_look_style(s.size, s.see_through); });
    });
    dom::append_child(in, content);
    dom::append_child(box, in);
    return box;
}

// ---- rows ----

struct Face {
    // `id` picks the colour behind the initials, `name` gives the initials and `avatar` the
    // picture source when present; the defaulted == lets the memo skip redraws when none changed.
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> avatar;
    friend bool operator==(const Face&, const Face&) = default;
};

// The picture, or the initials on the person's colour. Only a change of the face redraws it.
El avatar(std::function<Face()> face, std::function<bool()> talking) {
    const El av = dom::element("div", "ov-av");
    // An empty `talking`, as toast_row passes, adds no talk class binding at all.
    if (talking) {
        const rx::Memo<bool> talks = rx::create_memo<bool>(std::move(talking));
        view::bind_class(av, "talk", [talks] { return talks.get(); });
    }
    const rx::Memo<Face> memo = rx::create_memo<Face>(std::move(face));
    rx::create_effect([av, memo] {
        const Face f = memo.get();
        const i18n::Lang lang = view_lang();
        // Clears the previous picture or initials first, so each run leaves exactly one child.
        dom::set_text(av, "");
        if (f.avatar) {
            const El img = dom::create_element("img");
            dom::set_attribute(img, "src", *f.avatar);
            dom::set_attribute(img, "alt", "");
            dom::append_child(av, img);
        } else {
            const El span = dom::create_element("span");
            dom::set_text(span, initials(f.name, lang));
            // The id picks a colour variable: if avatar_colour gives 3, the style is
            // background:var(--av-3).
            dom::set_attribute(span, "style", "background:var(--av-" + std::to_string(avatar_colour(f.id)) + ")");
            dom::append_child(av, span);
        }
    });
    return av;
}

El person_row(rx::Signal<Person> person) {
    const El row = dom::element("div", "ov-row");
    dom::append_child(row, avatar([person] { return person.with([](const Person& p) { return Face{p.id, p.name, p.avatar}; }); },
                                  [person] { return person.with([](const Person& p) { return p.talking; }); }));
    const El name = dom::element("span", "grow");
    // A memo on the name alone, so talking or mute changes leave the name's text untouched.
    const rx::Memo<std::string> name_text =
        rx::create_memo<std::string>([person] { return person.with([](const Person& p) { return p.name; }); });
    view::bind_text(name, [name_text] { return name_text.get(); });
    dom::append_child(row, name);
    view::show_when(row, El(), [person] { return person.with([](const Person& p) { return p.muted; }); }, [] {
        const El mic = dom::element("span", "ov-mic");
        view::bind_attr(mic, "title", [] { return std::optional<std::string>(overlay_text("overlay.muted")); });
        view::bind_attr(mic, "aria-label", [] { return std::optional<std::string>(overlay_text("overlay.muted")); });
        dom::append_child(mic, svg_icon("mic-off"));
        return mic;
    });
    return row;
}

El call_button(std::function<bool()> off, std::string_view on_icon, std::string_view off_icon, std::string_view on_label,
               std::string_view off_label, std::string action) {
    const El button = dom::element("button", "ov-btn");
    // Memoised so the effect below reruns only when the off state flips or the language changes.
    const rx::Memo<bool> is_off = rx::create_memo<bool>(std::move(off));
    // The views are copied into owned strings because the effect reruns after this call has
    // returned.
    rx::create_effect([=, on_icon = std::string(on_icon), off_icon = std::string(off_icon),
                       on_label = std::string(on_label), off_label = std::string(off_label)] {
        const bool o = is_off.get();
        // Replaces the whole class attribute, so the button carries exactly ov-btn plus on or off.
        dom::set_attribute(button, "class", o ? "ov-btn off" : "ov-btn on");
        const std::string label = overlay_text(o ? off_label : on_label);
        dom::set_attribute(button, "title", label);
        dom::set_attribute(button, "aria-label", label);
        dom::set_text(button, "");
        dom::append_child(button, svg_icon(o ? off_icon : on_icon));
    });
    // Each click sends the same action; the new muted or deafened value comes back through the
    // state and flips the button.
    on(button, "click", [action = std::move(action)](JsRef) { send_overlay_action(action); });
    return button;
}

El call_buttons() {
    const El buttons = dom::element("div", "ov-btns");
    dom::append_child(buttons, call_button([] { return the_view->state.with([](const OverlayState& s) { return s.muted; }); },
                                           "mic", "mic-off", "overlay.mute", "overlay.unmute", "toggle_mute"));
    dom::append_child(buttons,
                      call_button([] { return the_view->state.with([](const OverlayState& s) { return s.deafened; }); },
                                  "headphones", "headphones-off", "overlay.deafen", "overlay.undeafen", "toggle_deafen"));
    // The leave button has no off state, so it is built once and only its labels follow the
    // language.
    const El leave = dom::element("button", "ov-btn leave");
    view::bind_attr(leave, "title", [] { return std::optional<std::string>(overlay_text("call.leave")); });
    view::bind_attr(leave, "aria-label", [] { return std::optional<std::string>(overlay_text("call.leave")); });
    dom::append_child(leave, svg_icon("hangup"));
    on(leave, "click", [](JsRef) { send_overlay_action("leave_call"); });
    dom::append_child(buttons, leave);
    return buttons;
}

El call_panel() {
    const El content = dom::element("div", "ov-list");
    view::keyed_list<Person>(
        content,
        [] {
            // Read outside state.with so the list also recomputes when the lock changes.
            const bool unlocked = the_view->unlocked.get();
            return the_view->state.with([&](const OverlayState& s) {
                std::vector<Person> shown;
                for (const Person& p : s.call) {
                    // Everyone shows unless only_talking is set; then, while locked, only talkers
                    // do: A talking and B silent shows A alone, but unlocking shows both.
                    if (!s.only_talking || unlocked || p.talking) shown.push_back(p);
                }
                return shown;
            });
        },
        [](const Person& p) { return RowKey{p.id}; }, person_row);
    const El wrap = dom::element("div", "ov-call");
    dom::append_child(wrap, content);
    // The mute, deafen and leave buttons exist only while unlocked.
    view::show_when(wrap, El(), [] { return the_view->unlocked.get(); }, call_buttons);
    return panel_frame(the_view->call_panel, wrap);
}

El toast_row(rx::Signal<MsgToast> toast) {
    const El row = dom::element("div", "ov-toast");
    dom::append_child(row, avatar([toast] { return toast.with([](const MsgToast& t) { return Face{t.author, t.name, t.avatar}; }); },
                                  nullptr));
    const El grow = dom::element("div", "grow");
    const El name = dom::create_element("b");
    view::bind_text(name, [toast] { return toast.with([](const MsgToast& t) { return t.name; }); });
    const El place = dom::element("span", "ov-place");
    view::bind_text(place, [toast] { return toast.with([](const MsgToast& t) { return t.place; }); });
    const El line = dom::element("div", "ov-line");
    view::bind_text(line, [toast] { return toast.with([](const MsgToast& t) { return t.line; }); });
    dom::append_child(grow, name);
    dom::append_child(grow, place);
    dom::append_child(grow, line);
    view::show_when(grow, El(), [] { return the_view->unlocked.get(); }, [toast] {
        const El open = dom::element("button", "ov-open");
        view::bind_text(open, [] { return overlay_text("overlay.open"); });
        on(open, "click", [toast](JsRef) {
            // Read untracked at click time, so the command names the toast's current channel and
            // message as open:<channel>:<message>.
            const MsgToast t = toast.get_untracked();
            send_overlay_action("open:" + decimal(t.channel) + ":" + decimal(t.message));
        });
        return open;
    });
    dom::append_child(row, grow);
    return row;
}

El message_panel() {
    const El content = dom::element("div", "ov-list");
    view::keyed_list<MsgToast>(
        content, [] { return the_view->state.with([](const OverlayState& s) { return s.toasts; }); },
        [](const MsgToast& t) { return RowKey{t.id}; }, toast_row);
    return panel_frame(the_view->msg_panel, content);
}

El unlocked_pill() {
    const El pill = shown_part("div", "ov-pill");
    dom::append_child(pill, svg_icon("lock"));
    const El text = dom::create_element("span");
    // Only the key field is memoised, so the pill's text reruns for a new key or a new language.
    const rx::Memo<std::string> key =
        rx::create_memo<std::string>([] { return the_view->state.with([](const OverlayState& s) { return s.key; }); });
    view::bind_text(text, [key] {
        const std::string label = key_label(key.get());
        return overlay_text("overlay.unlocked", {{"key", label}});
    });
    dom::append_child(pill, text);
    return pill;
}

// Children that come and go but keep their order: each is put in front of the next one shown.
void ordered_children(const El& parent, std::vector<std::pair<std::function<bool()>, std::function<El()>>> parts) {
    // `owner` is the reactive scope of a shown part and `node` its element; both are empty while
    // the part is hidden.
    struct Slot {
        rx::Owner owner;
        El node;
    };
    // Shared by every effect below, since each needs its neighbours' nodes to find where to
    // insert.
    auto slots = std::make_shared<std::vector<Slot>>(parts.size());
    const rx::Owner scope = rx::create_scope();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const rx::Memo<bool> shown = rx::create_memo<bool>(std::move(parts[i].first));
        rx::create_effect([=, build = std::move(parts[i].second)] {
            Slot& slot = (*slots)[i];
            if (shown.get()) {
                if (slot.node) return;
                // Building inside `scope` rather than the running effect keeps the part's bindings
                // alive across this effect's later runs; they end only when slot.owner is disposed
                // below.
                scope.run_in([&] { slot.owner = rx::create_scope([&] { slot.node = build(); }); });
                El before;
                // Inserts before the first later part that is shown: with parts 1 and 3 shown,
                // showing 2 puts it before 3; with nothing later shown, `before` stays empty and
                // the node goes at the end.
                for (std::size_t j = i + 1; j < slots->size() && !before; ++j) before = (*slots)[j].node;
                dom::insert_before(parent, slot.node, before);
            } else if (slot.node) {
                // Removes the element, then disposes its scope, and resets the slot so a later
                // show builds it afresh.
                dom::remove(slot.node);
                slot.owner.dispose();
                slot = Slot{};
            }
        });
    }
}

}  // namespace

void mount_view(const El& view_root) {
    the_view = new View();  // lives as long as the overlay window's page
    // The fixed theme classes: the overlay wears the dark default whatever the user's theme.
    const El root = dom::element("div", "app dark grad grad-splash ov-root");
    dom::append_child(view_root, root);
    view::bind_class(root, "unlocked", [] { return the_view->unlocked.get(); });
    // Children keep this order in the root however they come and go: dim layer, pill, call panel,
    // then message panel.
    ordered_children(root, {
                               {[] { return the_view->unlocked.get(); }, [] { return shown_part("div", "ov-dim"); }},
                               {[] { return the_view->unlocked.get(); }, unlocked_pill},
                               {[] {
                                    const bool unlocked = the_view->unlocked.get();
                                    return the_view->state.with(
                                        [&](const OverlayState& s) { return !visible_people(s, unlocked).empty(); });
                                },
                                call_panel},
                               {[] { return the_view->state.with([](const OverlayState& s) { return !s.toasts.empty(); }); },
                                message_panel},
                           });
    on(dom::window(), "keydown", on_overlay_keydown);
    // The shell answers overlay_ready with the state it keeps, which may come at once: both
    // subscriptions must be in place first.
    listen_awaited(bridge::event::overlay_state, on_overlay_state, [] {
        // Nested so the second subscription starts only after the first is in place, and
        // overlay_ready goes out last.
        listen_awaited(bridge::event::overlay_unlocked, on_overlay_unlocked,
                       [] { invoke_detached("overlay_ready", Json::object()); });
    });
}

}  // namespace app::web::overlay
