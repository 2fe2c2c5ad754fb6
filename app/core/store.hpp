// The client's state store: what the server told us (users, channels, members, voice states, read
// states), where the user is, and the preferences, all as reactive values so views follow changes.
//
// Nothing here talks to a server; the gateway feeds `apply_event` and the put_* writes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/prefs.hpp"
#include "app/core/reactive.hpp"

namespace app {

using Id = std::int64_t;

struct User {
    Id id = 0;
    std::string username;
    std::string display_name;  // may be empty: the username is shown then
    std::string avatar;        // account picture; empty for none
    friend bool operator==(const User&, const User&) = default;
};

enum class ChannelKind : std::uint8_t { text, voice, direct };

struct Channel {
    Id id = 0;
    std::optional<Id> space_id;  // none for a direct-message channel
    std::string name;
    ChannelKind kind = ChannelKind::text;
    friend bool operator==(const Channel&, const Channel&) = default;
};

struct Member {
    Id space_id = 0;
    Id user_id = 0;
    std::string nickname;  // the name in this space; empty for none
    std::string avatar;    // the picture in this space; empty for none
    friend bool operator==(const Member&, const Member&) = default;
};

struct VoiceState {
    Id user_id = 0;
    Id channel_id = 0;
    bool muted = false;
    bool deafened = false;
    bool server_muted = false;
    friend bool operator==(const VoiceState&, const VoiceState&) = default;
};

struct Message {
    Id id = 0;
    Id channel_id = 0;
    Id author_id = 0;
    std::string content;
    std::size_t attachments = 0;
    std::vector<Id> mentions;
    bool mention_everyone = false;
};

struct ReadState {
    bool unread = false;
    std::uint32_t mentions = 0;  // for a direct-message channel: its unread messages
    friend bool operator==(const ReadState&, const ReadState&) = default;
};

struct MessageCreated {
    Message message;
};
using Event = std::variant<MessageCreated>;

struct UnreadTotals {
    std::uint32_t count = 0;  // unread mentions plus unread direct messages
    bool dot = false;         // something else is unread
    friend bool operator==(const UnreadTotals&, const UnreadTotals&) = default;
};

struct UpdateOffer {
    std::string version;
    std::optional<std::string> url;  // where to download it; none for an update the shell holds
    friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

struct Notification {
    std::string title;
    std::string body;
    std::optional<Id> channel;
};

struct Place {
    std::optional<Id> space;
    Id channel = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

class Store {
public:
    // Makes the signals under the current owner (the client's lives for the page).
    Store();

    // ---- preferences and small cells (written by their owners, read by the views) ----
    rx::Signal<Settings> settings;
    rx::Signal<VoicePrefs> voice;
    rx::Signal<std::optional<UpdateOffer>> update_offer;
    rx::Signal<bool> window_focused;
    rx::Signal<std::optional<Id>> me;  // the signed-in user

    // ---- tracked lookups ----
    std::optional<Channel> channel(Id id) const;
    std::optional<User> user(Id id) const;
    std::optional<Member> member(Id space, Id user) const;
    // In the order the server gave them.
    std::vector<VoiceState> voice_states(Id channel) const;
    // The member's name in the space, else the user's display name, else the username;
    // "users.unknown" when the store lacks the user.
    std::string user_display_name(Id user, std::optional<Id> space = std::nullopt) const;
    ReadState read_state(Id channel) const;
    UnreadTotals unread_totals() const;

    // ---- where the user is ----
    std::optional<Id> current_space() const { return current_space_.get(); }
    std::optional<Id> current_channel() const { return current_channel_.get(); }
    std::optional<Id> last_channel_in(std::optional<Id> space) const;
    std::vector<Place> history() const { return history_.get(); }
    // The message the message list should show in context, once it loads the channel.
    std::optional<std::pair<Id, Id>> jump_target() const { return jump_target_.get(); }

    void select_channel(Id channel);
    void jump_to_message(Id channel, Id message);

    // ---- writes from the server's data ----
    void put_user(User user);
    void put_channel(Channel channel);
    void put_member(Member member);
    void set_voice_states(Id channel, std::vector<VoiceState> states);

    void apply_event(const Event& event);

    // What the store does when a new message calls for attention; set by the view layer.
    std::function<void(const Notification&)> on_notify;
    std::function<void(const Message&, const std::optional<Channel>&, const std::string& author,
                       const std::string& body)>
        on_overlay_toast;

private:
    void message_created(const Message& message);

    rx::Signal<std::map<Id, User>> users_;
    rx::Signal<std::map<Id, Channel>> channels_;
    rx::Signal<std::map<std::pair<Id, Id>, Member>> members_;
    rx::Signal<std::map<Id, std::vector<VoiceState>>> voice_states_;
    rx::Signal<std::map<Id, ReadState>> read_states_;
    rx::Signal<std::optional<Id>> current_space_;
    rx::Signal<std::optional<Id>> current_channel_;
    rx::Signal<std::map<std::optional<Id>, Id>> last_channel_;
    rx::Signal<std::vector<Place>> history_;
    rx::Signal<std::optional<std::pair<Id, Id>>> jump_target_;
};

// The body of a notification for `message`: its text, or for a message of attachments alone the
// "notify.files" plural for their number.
std::string notification_body(const Message& message);

// The client's one store; made on first use, outside every owner.
Store& store();

}  // namespace app
