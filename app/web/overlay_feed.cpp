// The main view's side of the overlay: it asks the shell once whether an overlay is possible, keeps
// the recent message notices, sends each new overlay state (one call at a time, the newest waiting
// state wins) and carries out what the overlay window sends back.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/core/i18n.hpp"
#include "app/core/overlay_feed.hpp"
#include "app/core/reactive.hpp"
#include "app/core/store.hpp"
#include "app/core/tasks.hpp"
#include "app/core/text.hpp"
#include "app/web/bridge.hpp"
#include "app/web/desktop.hpp"
#include "app/web/glue.hpp"
#include "app/web/overlay.hpp"
#include "app/web/platform.hpp"
#include "app/web/toasts.hpp"
#include "app/web/voice.hpp"

#ifdef BRIVEL_TEST_HOOKS
#include "app/web/callbacks.hpp"
#include "app/web/dom.hpp"
#endif

namespace app::web::overlay {

namespace {

// Pictures come from the server; until the client knows one, references stay as they are.
constexpr std::string_view server_base_url = "";

// Each message notice is given 5000 ms on the overlay, counted from when push_overlay_toast adds
// it.
constexpr std::uint32_t toast_life_ms = 5000;
// While the overlay is held, an expiring notice is checked again every 1000 ms, so it goes within
// about a second of the release.
constexpr std::uint32_t held_recheck_ms = 1000;

// The shared state of the main view's feed. The memo in start_feed tracks available and toasts,
// while hold is only read untracked by expire_overlay_toast. pending and sending form the
// one-at-a-time send queue: pending holds only the newest unsent state, and sending stays true
// from the first queue_overlay_state until send_overlay_state finds nothing pending.
struct Feed {
    rx::Signal<bool> available = rx::create_signal(false);
    rx::Signal<std::vector<MsgToast>> toasts = rx::create_signal(std::vector<MsgToast>{});
    rx::Signal<bool> hold = rx::create_signal(false);
    std::optional<OverlayState> pending;
    bool sending = false;
    std::optional<std::string> last_key_conflict;
};

Feed& feed() {
    // Built once, under no reactive owner, so its signals belong to no view scope and cannot be
    // disposed with one; it is never deleted.
    static Feed* made = [] {
        Feed* f = nullptr;
        rx::Graph::with_owner(nullptr, [&] { f = new Feed(); });
        return f;
    }();
    return *made;
}

void on_overlay_set_answer(const Json& answer) {
    // Only a string answer names a key the shell could not bind; any other answer is ignored.
    const std::string* key = answer.as_string();
    if (key == nullptr) return;
    Feed& f = feed();
    // The same unusable key is reported once for the life of the page.
    if (f.last_key_conflict == *key) return;
    // Only the last key is remembered. Reports of keys A, A, B, A therefore show three notices,
    // because B replaces A.
    f.last_key_conflict = *key;
    show_toast(i18n::t("desktop.keybind_conflict", {{"keys", key_label(*key)}}));
}

// The send loop takes the pending state and clears it before invoking, so a state queued during
// the call becomes the next one. The answer's callback calls this again. Example: S1 is sent, then
// S2 and S3 are queued during that call; only S3 follows, and the next pass finds nothing and
// clears sending.
void send_overlay_state() {
    Feed& f = feed();
    if (!f.pending) {
        f.sending = false;
        return;
    }
    Json args = Json::object();
    args.set("state", overlay_state_json(*f.pending));
    f.pending.reset();
    invoke("overlay_set", args, [](Json answer) {
        on_overlay_set_answer(answer);
        send_overlay_state();
    });
}

void queue_overlay_state(OverlayState state) {
    Feed& f = feed();
    // A newer state replaces any unsent one; while a send is running, the loop picks it up after
    // the current answer.
    f.pending = std::move(state);
    if (f.sending) return;
    f.sending = true;
    // The loop starts as a task of its own rather than inline.
    spawn(send_overlay_state);
}

void expire_overlay_toast(std::uint32_t id) {
    // While held, the timer is re-armed instead of removing the notice, so a held overlay keeps
    // every notice until the user releases it.
    if (feed().hold.get_untracked()) {
        set_timeout(held_recheck_ms, [id] { expire_overlay_toast(id); });
        return;
    }
    const std::vector<MsgToast> now = feed().toasts.get_untracked();
    std::vector<MsgToast> next = now;
    // The list is replaced only when remove_overlay_toast returns true, so an id already gone
    // changes nothing.
    if (remove_overlay_toast(next, id)) feed().toasts.set(std::move(next));
}

std::uint32_t random_notice_id() {
    // Text that does not start with digits gives 0.
    return static_cast<std::uint32_t>(std::strtoul(glue::random_notice_id().c_str(), nullptr, 10));
}

// The store's hook for each new message; start_feed installs it. The filter reads me and settings
// untracked, and the notice is built untracked, so a reactive computation that triggers this hook
// does not subscribe to the language or store reads.
void push_overlay_toast(const Message& message, const std::optional<Channel>& channel, const std::string& author,
                        const std::string& body) {
    Store& s = store();
    if (!wants_overlay_toast(message, channel, s.me.get_untracked(), s.settings.get_untracked())) return;
    std::string place;
    rx::untrack([&] {
        // A missing channel, a direct channel or one without a space all count as a direct
        // message.
        const bool direct = !channel || channel->kind == ChannelKind::direct || !channel->space_id;
        place = direct ? i18n::t("overlay.dm") : i18n::t("overlay.in_channel", {{"channel", "#" + channel->name}});
    });
    MsgToast toast;
    rx::untrack([&] {
        toast = make_overlay_toast(s, message, channel, author, body, std::move(place), random_notice_id(),
                                   server_base_url);
    });
    // Copied before the toast is moved into the list, for the expiry timer.
    const std::uint32_t id = toast.id;
    feed().toasts.update([&](std::vector<MsgToast>& list) { add_overlay_toast(list, std::move(toast)); });
    set_timeout(toast_life_ms, [id] { expire_overlay_toast(id); });
}

#ifdef BRIVEL_TEST_HOOKS
// Test builds only: the browser and end-to-end cases feed the store through the entry points the
// chat and call code would use (a new message through apply_event, the call record), by
// dispatching "brivel-test-feed" on the window with a JSON text as its detail.
void install_test_door() {
    on(dom::window(), "brivel-test-feed", [](JsRef event) {
        const std::optional<Json> doc = parse_json(dom::string_property(El(std::move(event)), "detail"));
        if (!doc) return;
        Store& s = store();
        // Absent or mistyped fields become 0, an empty string or false.
        const auto id = [](const Json* v) { return v ? v->as_int().value_or(0) : 0; };
        const auto text = [](const Json* v) { return v && v->as_string() ? *v->as_string() : std::string(); };
        const auto flag = [](const Json* v) { return v && v->as_bool().value_or(false); };
        if (const Json* me = doc->find("me")) s.me.set(me->as_int());
        if (const Json* u = doc->find("user")) {
            s.put_user({id(u->find("id")), text(u->find("username")), text(u->find("display_name")), text(u->find("avatar"))});
        }
        if (const Json* c = doc->find("channel")) {
            const Json* space = c->find("space_id");
            const std::string kind = text(c->find("kind"));
            // An absent or null space_id gives no space; any kind other than "direct" or "voice"
            // becomes a text channel.
            s.put_channel({id(c->find("id")), space && !space->is_null() ? std::optional<Id>(id(space)) : std::nullopt,
                           text(c->find("name")),
                           kind == "direct" ? ChannelKind::direct : kind == "voice" ? ChannelKind::voice : ChannelKind::text});
        }
        if (const Json* m = doc->find("member")) {
            s.put_member({id(m->find("space_id")), id(m->find("user_id")), text(m->find("nickname")), text(m->find("avatar"))});
        }
        if (const Json* v = doc->find("voice_states")) {
            std::vector<VoiceState> states;
            if (const Json::Array* list = v->find("states") ? v->find("states")->as_array() : nullptr) {
                for (const Json& st : *list) {
                    // Each state takes its channel from the outer "channel" field, not from the
                    // state.
                    states.push_back({id(st.find("user_id")), id(v->find("channel")), flag(st.find("muted")),
                                      flag(st.find("deafened")), flag(st.find("server_muted"))});
                }
            }
            s.set_voice_states(id(v->find("channel")), std::move(states));
        }
        if (const Json* c = doc->find("call")) {
            if (c->is_null()) {
                current_call().set(std::nullopt);
            } else {
                CallInfo call{id(c->find("channel")), {}, flag(c->find("muted")), flag(c->find("deafened"))};
                if (const Json* talking = c->find("speaking"); talking && talking->as_array()) {
                    for (const Json& t : *talking->as_array()) call.speaking.insert(t.as_int().value_or(0));
                }
                current_call().set(std::move(call));
            }
        }
        if (const Json* m = doc->find("message")) {
            Message message{id(m->find("id")), id(m->find("channel_id")), id(m->find("author_id")),
                            text(m->find("content")), 0, {}, flag(m->find("mention_everyone"))};
            if (const Json* a = m->find("attachments"); a && a->as_array()) message.attachments = a->as_array()->size();
            if (const Json* list = m->find("mentions"); list && list->as_array()) {
                for (const Json& u : *list->as_array()) message.mentions.push_back(u.as_int().value_or(0));
            }
            s.apply_event(MessageCreated{std::move(message)});
        }
    });
}
#endif

}  // namespace

void start_feed() {
    Feed& f = feed();
    store().on_overlay_toast = push_overlay_toast;
    // A task of its own, behind the start's commands already queued.
    spawn([] {
        invoke("overlay_supported", Json::object(), [](Json answer) {
            // Only a literal true makes the overlay available; false, null or a failed call leave
            // it off, and nothing sets it back to false.
            if (answer.as_bool() == true) feed().available.set(true);
        });
    });
    // Reads every input tracked: availability, settings, voice keybinds, language, the call, the
    // notices and window focus. When the overlay is unsupported or turned off in settings, it
    // yields a default OverlayState, so the shell still receives a state.
    const rx::Memo<OverlayState> state = rx::create_memo<OverlayState>([&f] {
        if (!f.available.get()) return OverlayState{};
        const Settings settings = store().settings.get();
        if (!settings.overlay) return OverlayState{};
        const std::vector<Keybind> binds = store().voice.with([](const VoicePrefs& p) { return p.keybinds; });
        const std::string_view lang = i18n::code_of(i18n::current_lang());
        const std::optional<CallInfo> call = current_call().get();
        const std::vector<MsgToast> toasts = f.toasts.get();
        const bool focused = store().window_focused.get();
        return build_overlay_state(store(), {settings, binds, lang, call, toasts, focused, server_base_url});
    });
    // The memo stops equal states, so this runs once at start and then once per real change.
    rx::create_effect([state] {
        OverlayState next = state.get();
        // Queued untracked so that the effect depends only on the memo.
        rx::untrack([&] { queue_overlay_state(std::move(next)); });
    });
#ifdef BRIVEL_TEST_HOOKS
    install_test_door();
#endif
}

// Only the exact payload "true" holds the notices; any other payload releases them.
void on_unlocked(const std::string& payload) { feed().hold.set(payload == "true"); }

void on_action(const std::string& payload) {
    const std::optional<OverlayAction> action = parse_overlay_action(payload);
    // A payload parse_overlay_action cannot read is dropped.
    if (!action) return;
    if (const auto* key = std::get_if<OverlayKeyAction>(&*action)) {
        run_keybind_action(key->action, true, call_controls());
    } else if (const auto* open = std::get_if<OverlayOpen>(&*action)) {
        store().jump_to_message(open->channel, open->message);
    } else if (const auto* move = std::get_if<OverlayMove>(&*action)) {
        // Read untracked: this handler must not subscribe to settings.
        Settings settings = store().settings.get_untracked();
        (move->call ? settings.overlay_call_at : settings.overlay_msg_at) = Point{move->at[0], move->at[1]};
        save_settings(std::move(settings));
    }
}

// A tracked read: a reactive caller reruns when the shell's answer arrives.
bool overlay_available() { return feed().available.get(); }

}  // namespace app::web::overlay
