/*
 * Holds the call state in one set of signals that lasts as long as the page, and exposes it
 * read-only through current_call and push_to_talk_held. Controls is the one CallControls instance:
 * it writes the push-to-talk, mute and deafen signals and sends notices to the toast list. Nothing
 * here ever sets the call signal, so in_call always answers false.
 */
#include "app/web/voice.hpp"

#include "app/web/toasts.hpp"

namespace app::web {

namespace {

struct VoiceState {
    rx::Signal<std::optional<CallInfo>> call = rx::create_signal(std::optional<CallInfo>{});
    rx::Signal<bool> ptt_held = rx::create_signal(false);
    rx::Signal<bool> muted = rx::create_signal(false);
    rx::Signal<bool> deafened = rx::create_signal(false);
};

// Made under no owner, so the signals outlive every view that reads them.
VoiceState& state() {
    static auto* made = [] {
        VoiceState* s = nullptr;
        rx::Graph::with_owner(nullptr, [&] { s = new VoiceState(); });
        return s;
    }();
    return *made;
}

class Controls final : public CallControls {
public:
    void push_to_talk(bool held) override { state().ptt_held.set(held); }
    // Mute and deafen are the user's own switches and hold between calls.
    void toggle_mute() override { state().muted.set(!state().muted.get_untracked()); }
    void toggle_deafen() override { state().deafened.set(!state().deafened.get_untracked()); }
    bool in_call() const override { return state().call.get_untracked().has_value(); }
    // No saved device presets yet: there is never one to switch to.
    PresetSwitch next_preset() override { return PresetSwitch::only_one_saved; }
    void notice(const std::string& text) override { show_toast(text); }
};

}  // namespace

const rx::Signal<std::optional<CallInfo>>& current_call() { return state().call; }
const rx::Signal<bool>& push_to_talk_held() { return state().ptt_held; }

CallControls& call_controls() {
    // Created on first use and never deleted; every caller gets the same instance.
    static auto* controls = new Controls();
    return *controls;
}

}  // namespace app::web
