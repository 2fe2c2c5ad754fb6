/*
 * Lookups read the maps through `with` and copy out only the entry asked for. Writes change a map
 * in place with `update`, which notifies even when nothing changed. select_channel and
 * jump_to_message batch their writes. message_created reads the store untracked to decide whether
 * a new message was already seen, marks its channel unread and passes a title and body to the view
 * layer's callbacks. store() builds the one instance under no owner.
 */
#include "app/core/store.hpp"

#include <algorithm>

#include "app/core/i18n.hpp"
#include "app/core/text.hpp"

namespace app {

Store::Store()
    : settings(rx::create_signal(Settings{})),
      voice(rx::create_signal(VoicePrefs{})),
      update_offer(rx::create_signal(std::optional<UpdateOffer>{})),
      window_focused(rx::create_signal(false)),
      me(rx::create_signal(std::optional<Id>{})),
      users_(rx::create_signal(std::map<Id, User>{})),
      channels_(rx::create_signal(std::map<Id, Channel>{})),
      members_(rx::create_signal(std::map<std::pair<Id, Id>, Member>{})),
      voice_states_(rx::create_signal(std::map<Id, std::vector<VoiceState>>{})),
      read_states_(rx::create_signal(std::map<Id, ReadState>{})),
      current_space_(rx::create_signal(std::optional<Id>{})),
      current_channel_(rx::create_signal(std::optional<Id>{})),
      last_channel_(rx::create_signal(std::map<std::optional<Id>, Id>{})),
      history_(rx::create_signal(std::vector<Place>{})),
      jump_target_(rx::create_signal(std::optional<std::pair<Id, Id>>{})) {}

namespace {

template <class Map, class Key>
auto find_in(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<Channel> Store::channel(Id id) const {
    // with reads the map without copying it, but it subscribes the caller to the whole map: any
    // put_channel re-runs readers of any channel.
    return channels_.with([&](const auto& map) { return find_in(map, id); });
}

std::optional<User> Store::user(Id id) const {
    return users_.with([&](const auto& map) { return find_in(map, id); });
}

std::optional<Member> Store::member(Id space, Id user) const {
    return members_.with([&](const auto& map) { return find_in(map, std::pair{space, user}); });
}

std::vector<VoiceState> Store::voice_states(Id channel) const {
    // A channel with no entry and one set to an empty list both give an empty vector.
    return voice_states_.with([&](const auto& map) { return find_in(map, channel).value_or(std::vector<VoiceState>{}); });
}

std::string Store::user_display_name(Id user_id, std::optional<Id> space) const {
    const std::optional<User> found = user(user_id);
    if (!found) return i18n::t("users.unknown");
    if (space) {
        if (const std::optional<Member> m = member(*space, user_id); m && !m->nickname.empty()) return m->nickname;
    }
    return found->display_name.empty() ? found->username : found->display_name;
}

ReadState Store::read_state(Id channel) const {
    return read_states_.with([&](const auto& map) { return find_in(map, channel).value_or(ReadState{}); });
}

UnreadTotals Store::unread_totals() const {
    // Example: channel A unread with 2 mentions and B unread with 0 give count 2 and dot true; A
    // alone gives no dot.
    return read_states_.with([](const auto& map) {
        UnreadTotals totals;
        for (const auto& [id, state] : map) {
            totals.count += state.mentions;
            if (state.unread && state.mentions == 0) totals.dot = true;
        }
        return totals;
    });
}

std::optional<Id> Store::last_channel_in(std::optional<Id> space) const {
    return last_channel_.with([&](const auto& map) { return find_in(map, space); });
}

void Store::select_channel(Id channel_id) {
    // One batch, so effects see the space, channel, remembered channel and history change together
    // and run once.
    rx::batch([&] {
        std::optional<Id> space;
        // Untracked so a computation that selects a channel does not subscribe to every channel
        // edit; an unknown or spaceless channel leaves space empty.
        rx::untrack([&] {
            if (const std::optional<Channel> c = channel(channel_id)) space = c->space_id;
        });
        current_space_.set(space);
        current_channel_.set(channel_id);
        last_channel_.update([&](auto& map) { map[space] = channel_id; });
        // Every call appends, even a repeat of the current place.
        history_.update([&](auto& places) { places.push_back({space, channel_id}); });
    });
}

void Store::jump_to_message(Id channel_id, Id message_id) {
    // Inside this batch the two writes reach effects together; setting the same target twice
    // notifies no one, since set drops equal values.
    rx::batch([&] {
        select_channel(channel_id);
        jump_target_.set(std::pair{channel_id, message_id});
    });
}

void Store::put_user(User user) {
    users_.update([&](auto& map) { map[user.id] = std::move(user); });
}

void Store::put_channel(Channel channel) {
    channels_.update([&](auto& map) { map[channel.id] = std::move(channel); });
}

void Store::put_member(Member member) {
    members_.update([&](auto& map) { map[std::pair{member.space_id, member.user_id}] = std::move(member); });
}

void Store::set_voice_states(Id channel, std::vector<VoiceState> states) {
    voice_states_.update([&](auto& map) { map[channel] = std::move(states); });
}

void Store::apply_event(const Event& event) {
    if (const MessageCreated* created = std::get_if<MessageCreated>(&event)) message_created(created->message);
}

std::string notification_body(const Message& message) {
    const std::string_view text = trim_spaces(message.content);
    if (text.empty() && message.attachments > 0) {
        return i18n::t_plural("notify.files", static_cast<std::int64_t>(message.attachments));
    }
    return std::string(text);
}

void Store::message_created(const Message& message) {
    // Decided on what the store holds now; nothing of this subscribes a caller.
    std::optional<Channel> where;
    bool own = false;
    bool viewing = false;
    bool mentions_me = message.mention_everyone;
    rx::untrack([&] {
        where = channel(message.channel_id);
        const std::optional<Id> self = me.get();
        own = self && *self == message.author_id;
        if (self && std::find(message.mentions.begin(), message.mentions.end(), *self) != message.mentions.end()) {
            mentions_me = true;
        }
        // The message counts as seen only when the window has focus and this channel is open.
        viewing = window_focused.get() && current_channel_.get() == message.channel_id;
    });
    // Own or already seen messages leave the read state alone and notify nothing.
    if (own || viewing) return;

    // A channel the store does not hold yet is taken for a direct message: the server sends a new
    // conversation's first message before the channel.
    const bool direct = !where || where->kind == ChannelKind::direct || !where->space_id;
    // Example: a message in a space's text channel without a mention marks that channel unread
    // with no count and no notification.
    const bool notify = direct || mentions_me;
    read_states_.update([&](auto& map) {
        ReadState& state = map[message.channel_id];
        state.unread = true;
        if (notify) ++state.mentions;
    });
    if (!notify) return;

    std::string author;
    rx::untrack([&] { author = user_display_name(message.author_id, where ? where->space_id : std::nullopt); });
    const std::string body = notification_body(message);
    std::string title = author;
    // Space channels get "author · #name" as the title; direct and unknown channels get the author
    // alone.
    if (!direct && where) {
        title += " · #";
        title += where->name;
    }
    // Either callback may be unset; both get the same author and body.
    if (on_notify) on_notify({title, body, message.channel_id});
    if (on_overlay_toast) on_overlay_toast(message, where, author, body);
}

Store& store() {
    static Store* instance = [] {
        Store* made = nullptr;
        // Made with no owner and never deleted, so disposing any view never takes the store's
        // signals with it.
        rx::Graph::with_owner(nullptr, [&] { made = new Store(); });
        return made;
    }();
    return *instance;
}

}  // namespace app
