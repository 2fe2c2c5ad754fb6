// The overlay's state record in both of its forms, and the main view's side that derives it, makes
// message notices and reads the overlay's actions.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <limits>
#include <tuple>
#include <vector>

#include "app/core/i18n.hpp"
#include "app/core/json.hpp"
#include "app/core/overlay_feed.hpp"
#include "app/core/overlay_state.hpp"
#include "app/core/store.hpp"

namespace {

using app::MsgToast;
using app::OverlayState;
using app::Person;

// Every member set to something other than its empty value, so a member that is dropped or swapped
// on the way shows.
OverlayState full_state() {
    OverlayState s;
    s.enabled = true;
    s.visible = true;
    s.key = "Shift+F1";
    s.lang = "tr";
    // The people cover a negative id, the largest 64-bit id, a name with a non-ASCII letter, and
    // both a set and an absent avatar. Their talking and muted flags differ, so swapping these
    // flags, or swapping the two people, would change the record.
    s.call = {Person{-7, "ılgın", "https://x/a.png", true, false}, Person{9223372036854775807, "B", std::nullopt, false, true}};
    s.only_talking = true;
    s.muted = true;
    s.deafened = true;
    // The notice id 4294967295 is the largest 32-bit unsigned value, and the channel is negative.
    // The name holds markup-like text and the avatar is absent, so each survives a write and a
    // read unchanged.
    s.toasts = {MsgToast{4294967295u, -1, 2, 3, "<b>n</b>", std::nullopt, "Direct message", "line"}};
    s.call_corner = "br";
    s.msg_corner = "tr";
    // Both positions are fractions that binary doubles hold exactly, so a round trip through text
    // must return the same numbers.
    s.call_at = app::PanelAt{0.25, 0.5};
    s.msg_at = app::PanelAt{1, 0};
    s.size = "l";
    // 255 is the largest see_through the reader accepts; 256 is rejected in ObjectFormEdgeCases.
    s.see_through = 255;
    return s;
}

// The person carries an explicit null avatar; the notice carries a text avatar. The edge cases
// below cut each of these out to test an absent avatar.
constexpr std::string_view person_obj = R"({"id":5,"name":"A","avatar":null,"talking":false,"muted":false})";
constexpr std::string_view toast_obj =
    R"({"id":1,"channel":2,"message":3,"author":4,"name":"N","avatar":"u","place":"p","line":"l"})";

// The object form: `extra_front` goes first; `call_at` and `see_through` replace those members ("" leaves
// them out).
std::string state_text(std::string_view extra_front = "", std::string_view call_at = R"("call_at":null,)",
                       std::string_view see_through = R"("see_through":30)") {
    std::string text = "{";
    text += extra_front;
    text += R"("enabled":true,"visible":false,"key":"k","lang":"en","call":[)";
    text += person_obj;
    text += R"(],"only_talking":false,"muted":false,"deafened":false,"toasts":[)";
    text += toast_obj;
    text += R"(],"call_corner":"tl","msg_corner":"br",)";
    text += call_at;
    text += R"("msg_at":null,"size":"m",)";
    text += see_through;
    text += "}";
    // An empty `see_through` leaves the text ending in `"size":"m",}`. Erasing the single
    // character before the brace removes only that trailing comma. An empty `call_at` needs no
    // repair, because `msg_at` follows it directly.
    if (text.ends_with(",}")) text.erase(text.size() - 2, 1);
    return text;
}

TEST(OverlayStateRecord, WritesAllMembersInOrderAndReadsThemBack) {
    const OverlayState s = full_state();
    const std::string text = app::overlay_state_text(s);
    // Held here: a range-for over a member of the temporary would read the freed document.
    const auto parsed = app::parse_json(text);
    ASSERT_TRUE(parsed && parsed->as_object());
    std::vector<std::string> names;
    // The parsed object lists its members in document order, which is what lets this test check
    // the order the writer produces.
    for (const app::Json::Member& m : *parsed->as_object()) names.push_back(m.first);
    EXPECT_EQ(names, (std::vector<std::string>{"enabled", "visible", "key", "lang", "call", "only_talking", "muted",
                                               "deafened", "toasts", "call_corner", "msg_corner", "call_at", "msg_at",
                                               "size", "see_through"}));
    // full_state sets every member, so a member the writer drops or the reader misplaces would
    // make this comparison fail.
    EXPECT_EQ(app::read_overlay_state(std::string_view(text)), s);

    // The disabled state still carries every member, with empty texts and lists and null positions.
    EXPECT_EQ(app::overlay_state_text(OverlayState{}),
              R"({"enabled":false,"visible":false,"key":"","lang":"","call":[],"only_talking":false,)"
              R"("muted":false,"deafened":false,"toasts":[],"call_corner":"","msg_corner":"","call_at":null,)"
              R"("msg_at":null,"size":"","see_through":0})");
    // The default state also reads back, so empty texts, empty lists, zero and null positions are
    // all accepted on input.
    EXPECT_EQ(app::read_overlay_state(std::string_view(app::overlay_state_text(OverlayState{}))), OverlayState{});
}

TEST(OverlayStateRecord, ReadsTheArrayFormsInDeclarationOrder) {
    // The array form has 15 elements in declaration order. Each person is a 5-element array, each
    // notice is an 8-element array, and a position is a two-number array such as `[0.5,1]`.
    const std::string text =
        R"([true,false,"k","de",[[5,"A",null,true,false]],false,true,false,)"
        R"([[7,1,2,3,"N","u","p","l"]],"tl","br",[0.5,1],null,"s",80])";
    const std::optional<OverlayState> s = app::read_overlay_state(std::string_view(text));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lang, "de");
    ASSERT_EQ(s->call.size(), 1u);
    EXPECT_EQ(s->call[0], (Person{5, "A", std::nullopt, true, false}));
    ASSERT_EQ(s->toasts.size(), 1u);
    EXPECT_EQ(s->toasts[0], (MsgToast{7, 1, 2, 3, "N", "u", "p", "l"}));
    EXPECT_EQ(s->call_at, (app::PanelAt{0.5, 1}));
    EXPECT_EQ(s->msg_at, std::nullopt);
    EXPECT_EQ(s->see_through, 80);
    // Forms mix: an object state may hold array people and the other way round.
    EXPECT_TRUE(app::read_overlay_state(std::string_view(
        R"([true,false,"k","de",[{"id":5,"name":"A","talking":true,"muted":false}],false,true,false,[],"tl","br",null,null,"s",0])")));
}

TEST(OverlayStateRecord, ObjectFormEdgeCases) {
    struct Case {
        std::string name;
        std::string text;
        bool reads;
    };
    // Passing "" for call_at drops that member. The replace then cuts the 14 characters of
    // `"msg_at":null,`. Missing positions read as null, whereas a missing see_through fails.
    std::string no_positions = state_text("", "");
    no_positions.replace(no_positions.find(R"("msg_at":null,)"), 14, "");
    std::string person_without_avatar = state_text();
    // Cuts the 14 characters of `"avatar":null,` from the single person.
    person_without_avatar.replace(person_without_avatar.find(R"("avatar":null,)"), 14, "");
    std::string toast_without_avatar = state_text();
    // Cuts the 13 characters of `"avatar":"u",` from the single notice.
    toast_without_avatar.replace(toast_without_avatar.find(R"("avatar":"u",)"), 13, "");
    // Every member appears, in reverse order, with empty lists; the object reader matches members
    // by name, not by position.
    std::string reordered = R"({"see_through":1,"size":"m","msg_at":null,"call_at":null,"msg_corner":"br",)"
                            R"("call_corner":"tl","toasts":[],"deafened":false,"muted":false,"only_talking":false,)"
                            R"("call":[],"lang":"en","key":"k","visible":false,"enabled":true})";
    std::string person_repeat = state_text();
    // The 15 characters of `"talking":false` are replaced by two `talking` members, so the person
    // object holds a duplicate.
    person_repeat.replace(person_repeat.find(R"("talking":false)"), 15, R"("talking":false,"talking":true)");
    // These cases establish the object form's rules. see_through is required and must be a whole
    // number from 0 to 255. A position is null, absent, or exactly two numbers of any size. A
    // repeated member fails at both the state and the person level, while unknown members are
    // skipped. The boolean case replaces the 14 characters `"enabled":true` starting at index 1
    // with `"enabled":1`, keeping the following comma. `{}` fails because the required members are
    // absent.
    const Case cases[] = {
        {"the reference object", state_text(), true},
        {"members in another order", reordered, true},
        {"no positions: both null", no_positions, true},
        {"no see_through", state_text("", R"("call_at":null,)", ""), false},
        {"a position of one number", state_text("", R"("call_at":[0.5],)"), false},
        {"a position of three numbers", state_text("", R"("call_at":[0.5,0.5,0.5],)"), false},
        {"a position of a text", state_text("", R"("call_at":["0.5",0.5],)"), false},
        {"a position of any numbers", state_text("", R"("call_at":[-3,1e300],)"), true},
        {"a member given twice", state_text(R"("key":"other",)"), false},
        {"a person's member given twice", person_repeat, false},
        {"unknown members", state_text(R"("future":{"deep":[1,2]},"enabled2":3,)"), true},
        {"a person without avatar", person_without_avatar, true},
        {"a notice without avatar", toast_without_avatar, true},
        {"see_through 255", state_text("", R"("call_at":null,)", R"("see_through":255)"), true},
        {"see_through 256", state_text("", R"("call_at":null,)", R"("see_through":256)"), false},
        {"see_through -1", state_text("", R"("call_at":null,)", R"("see_through":-1)"), false},
        {"see_through with a fraction", state_text("", R"("call_at":null,)", R"("see_through":3.5)"), false},
        {"a boolean as a number", state_text().replace(1, 14, R"("enabled":1)"), false},
        {"not an object", "\"state\"", false},
        {"not JSON", "{\"enabled\":", false},
        {"an empty object", "{}", false},
    };
    // The name and the full text go into the failure message, so a failing case can be found
    // without rerunning.
    for (const Case& c : cases) {
        EXPECT_EQ(app::read_overlay_state(std::string_view(c.text)).has_value(), c.reads) << c.name << ": " << c.text;
    }
    // An absent position or avatar reads as nullopt rather than failing, and the reader never
    // substitutes a default value.
    EXPECT_EQ(app::read_overlay_state(std::string_view(no_positions))->call_at, std::nullopt);
    EXPECT_EQ(app::read_overlay_state(std::string_view(person_without_avatar))->call[0].avatar, std::nullopt);
    EXPECT_EQ(app::read_overlay_state(std::string_view(toast_without_avatar))->toasts[0].avatar, std::nullopt);
}

TEST(OverlayStateRecord, ArrayLengthsAndIdRanges) {
    // Builds an array-form state with a valid 15-element frame. Only the inner text of the call
    // list and the notice list vary, so each case tests exactly one person or one notice.
    const auto with_call = [](std::string_view call, std::string_view toasts = "") {
        std::string text = R"([true,false,"k","en",[)";
        text += call;
        text += R"(],false,false,false,[)";
        text += toasts;
        text += R"(],"tl","br",null,null,"m",0])";
        return text;
    };
    struct Case {
        std::string name;
        std::string text;
        bool reads;
    };
    // Lengths are exact: 15 elements for a state, 5 for a person, 8 for a notice. A person id
    // takes the signed 64-bit range, so -2^63 reads but 2^63 does not. A notice id takes 0 to
    // 2^32-1, so 4294967296 and -1 fail. A channel of 1e19 exceeds 9223372036854775807 and fails.
    // Fractional ids fail, an avatar must be text or null, and a person must be an array or an
    // object.
    const Case cases[] = {
        {"a state of 14", R"([true,false,"k","en",[],false,false,false,[],"tl","br",null,null,"m"])", false},
        {"a state of 16", R"([true,false,"k","en",[],false,false,false,[],"tl","br",null,null,"m",0,0])", false},
        {"a person of 4", with_call(R"([1,"A",null,true])"), false},
        {"a person of 6", with_call(R"([1,"A",null,true,false,false])"), false},
        {"a notice of 7", with_call("", R"([1,2,3,4,"N",null,"p"])"), false},
        {"a notice of 9", with_call("", R"([1,2,3,4,"N",null,"p","l","x"])"), false},
        {"the smallest person id", with_call(R"([-9223372036854775808,"A",null,true,false])"), true},
        {"a person id past 64 bits", with_call(R"([9223372036854775808,"A",null,true,false])"), false},
        {"a person id with a fraction", with_call(R"([1.5,"A",null,true,false])"), false},
        {"a notice id of 2^32-1", with_call("", R"([4294967295,2,3,4,"N",null,"p","l"])"), true},
        {"a notice id of 2^32", with_call("", R"([4294967296,2,3,4,"N",null,"p","l"])"), false},
        {"a negative notice id", with_call("", R"([-1,2,3,4,"N",null,"p","l"])"), false},
        {"a channel past 64 bits", with_call("", R"([1,1e19,3,4,"N",null,"p","l"])"), false},
        {"an avatar of a number", with_call(R"([1,"A",5,true,false])"), false},
        {"a person of a text", with_call(R"("A")"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::read_overlay_state(std::string_view(c.text)).has_value(), c.reads) << c.name << ": " << c.text;
    }
}

TEST(OverlayStateRecord, EqualityLooksAtEveryMember) {
    const OverlayState base = full_state();
    EXPECT_EQ(base, full_state());
    using Change = void (*)(OverlayState&);
    // Each entry changes one member. Some entries change only the order of the people, or only the
    // count of notices. One moves a position by 1e-7, which must still count as a difference.
    const Change changes[] = {
        [](OverlayState& s) { s.enabled = false; },
        [](OverlayState& s) { s.visible = false; },
        [](OverlayState& s) { s.key = "F2"; },
        [](OverlayState& s) { s.lang = "de"; },
        [](OverlayState& s) { s.call[1].talking = true; },
        [](OverlayState& s) { s.call[0].avatar.reset(); },
        [](OverlayState& s) { std::swap(s.call[0], s.call[1]); },
        [](OverlayState& s) { s.only_talking = false; },
        [](OverlayState& s) { s.muted = false; },
        [](OverlayState& s) { s.deafened = false; },
        [](OverlayState& s) { s.toasts[0].line = "other"; },
        [](OverlayState& s) { s.toasts.push_back(s.toasts[0]); },
        [](OverlayState& s) { s.call_corner = "tl"; },
        [](OverlayState& s) { s.msg_corner = "tl"; },
        [](OverlayState& s) { s.call_at = app::PanelAt{0.25, 0.5000001}; },
        [](OverlayState& s) { s.msg_at.reset(); },
        [](OverlayState& s) { s.size = "m"; },
        [](OverlayState& s) { s.see_through = 254; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Each change starts from a fresh copy of base, so exactly one member differs in each
        // comparison.
        OverlayState changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
    }
}

// ---- the main view's side ----------------------------------------------------------------------

class OverlayFeed : public ::testing::Test {
protected:
    void SetUp() override {
        // English is chosen so the fallback name for an unknown user reads "Unknown user".
        app::i18n::init(app::i18n::Lang::en);
        // The store is created inside the rx scope, and TearDown disposes that scope after each
        // test.
        scope_ = app::rx::create_scope([&] { store_ = std::make_unique<app::Store>(); });
        app::Store& s = *store_;
        s.put_user({1, "ada", "Ada", "/avatars/ada.png"});
        s.put_user({2, "ilgin", "ilgın", ""});
        s.put_user({3, "cem", "", "https://cdn/cem.png"});
        // Channel 10 is a voice channel in space 100; channel 20 belongs to no space and is a
        // direct channel.
        s.put_channel({10, 100, "voice", app::ChannelKind::voice});
        s.put_channel({20, std::nullopt, "", app::ChannelKind::direct});
        // User 2's nickname and picture in space 100 replace the account name and picture when the
        // call is in channel 10.
        s.put_member({100, 2, "Ilgın Nick", "blob:space-pic"});
        // Per the expected people below, the three flags are muted, deafened and server-muted, and
        // any one of them marks the person muted. User 4 is not in the store. People keep this
        // list's order (2, 1, 3, 4) rather than id order.
        s.set_voice_states(10, {{2, 10, false, false, false}, {1, 10, false, true, false}, {3, 10, false, false, true},
                                {4, 10, true, false, false}});
        // Voice states that give only the user and the channel leave all three flags at their
        // defaults, so both people show unmuted.
        s.set_voice_states(20, {{1, 20}, {3, 20}});
    }
    void TearDown() override { scope_.dispose(); }

    OverlayState build(const app::Settings& settings, const std::optional<app::CallInfo>& call,
                       const std::vector<MsgToast>& toasts = {}, bool focused = false,
                       const std::vector<app::Keybind>& binds = {}) {
        return app::build_overlay_state(*store_, {settings, binds, "tr", call, toasts, focused, "https://srv"});
    }

    app::rx::Owner scope_;
    std::unique_ptr<app::Store> store_;
};

TEST_F(OverlayFeed, BuildsTheCallFromTheChannelsVoiceMembers) {
    app::Settings settings;
    settings.overlay = true;
    // The second member lists the talking users, here 1 and 3; the last two are the user's own
    // muted and deafened flags.
    const app::CallInfo call{10, {1, 3}, true, false};
    const OverlayState s = build(settings, call);
    // Names and pictures come from the space membership when there is one, else from the account.
    // Relative pictures are made absolute against the base address.
    const std::vector<Person> expected = {
        {2, "Ilgın Nick", "blob:space-pic", false, false},       // the space's name and picture
        {1, "Ada", "https://srv/avatars/ada.png", true, true},   // deafened counts as muted
        {3, "cem", "https://cdn/cem.png", true, true},           // server-muted
        {4, "Unknown user", std::nullopt, false, true},          // not in the store
    };
    EXPECT_EQ(s.call, expected);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(s.muted);
    EXPECT_FALSE(s.deafened);
    // With default settings, the key, corners, size and see_through take the values checked here.
    EXPECT_EQ(s.key, "Shift+F1");
    EXPECT_EQ(s.lang, "tr");
    EXPECT_EQ(s.call_corner, "tl");
    EXPECT_EQ(s.msg_corner, "br");
    EXPECT_EQ(s.size, "m");
    EXPECT_EQ(s.see_through, 30);
    // A direct-message call has no space: account pictures and names.
    const OverlayState dm = build(settings, app::CallInfo{20, {}, false, true});
    EXPECT_EQ(dm.call, (std::vector<Person>{{1, "Ada", "https://srv/avatars/ada.png", false, false},
                                            {3, "cem", "https://cdn/cem.png", false, false}}));
    EXPECT_TRUE(dm.deafened);
}

TEST_F(OverlayFeed, SettingsCallFocusAndNoticesCombine) {
    const MsgToast toast{1, 20, 2, 3, "cem", std::nullopt, "Direct message", "hi"};
    struct Case {
        std::string name;
        std::string overlay_call;
        bool messages;
        bool in_call;
        bool with_toast;
        bool focused;
        // expected
        std::size_t people;
        bool only_talking;
        std::size_t toasts;
        bool visible;
    };
    // "off" drops the people and "talking" still sends everyone, only setting only_talking.
    // Turning messages off drops the notices. The overlay is visible only when there is something
    // to show and the main window is not focused. A focused window still receives the people and
    // the notices.
    const Case cases[] = {
        {"call, all", "all", true, true, false, false, 4, false, 0, true},
        {"call, talking: still everyone", "talking", true, true, false, false, 4, true, 0, true},
        {"call, off, no notices", "off", true, true, false, false, 0, false, 0, false},
        {"call, off, a notice", "off", true, true, true, false, 0, false, 1, true},
        {"focused main window", "all", true, true, true, true, 4, false, 1, false},
        {"no call, a notice", "all", true, false, true, false, 0, false, 1, true},
        {"no call, notices off", "all", false, false, true, false, 0, false, 0, false},
        {"no call, nothing", "all", true, false, false, false, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        app::Settings settings;
        settings.overlay = true;
        settings.overlay_call = c.overlay_call;
        settings.overlay_messages = c.messages;
        const std::optional<app::CallInfo> call =
            c.in_call ? std::optional<app::CallInfo>(app::CallInfo{10, {}, true, true}) : std::nullopt;
        const OverlayState s = build(settings, call, c.with_toast ? std::vector<MsgToast>{toast} : std::vector<MsgToast>{},
                                     c.focused);
        EXPECT_EQ(s.call.size(), c.people) << c.name;
        EXPECT_EQ(s.only_talking, c.only_talking) << c.name;
        EXPECT_EQ(s.toasts.size(), c.toasts) << c.name;
        EXPECT_EQ(s.visible, c.visible) << c.name;
        // The call's own flags follow the call even when its panel is off.
        EXPECT_EQ(s.muted, c.in_call) << c.name;
        EXPECT_EQ(s.deafened, c.in_call) << c.name;
    }
}

TEST_F(OverlayFeed, PositionsSizeSeeThroughAndTheUnlockKey) {
    app::Settings settings;
    settings.overlay = true;
    settings.overlay_call_corner = "br";
    settings.overlay_msg_corner = "tr";
    settings.overlay_call_at = app::Point{0.25, 0.5};
    settings.overlay_size = "l";
    settings.overlay_see_through = 255;
    const std::vector<app::Keybind> binds = {
        {"overlay_unlock", "F2"}, {"toggle_mute", "F3"}, {"overlay_unlock", "Ctrl+KeyO"}, {"overlay_unlock", ""}};
    const OverlayState s = build(settings, std::nullopt, {}, false, binds);
    EXPECT_EQ(s.key, "Ctrl+KeyO") << "the last unlock bind with keys";
    EXPECT_EQ(s.call_corner, "br");
    EXPECT_EQ(s.msg_corner, "tr");
    EXPECT_EQ(s.call_at, (app::PanelAt{0.25, 0.5}));
    // Only the call position is set, so the message position stays unset.
    EXPECT_EQ(s.msg_at, std::nullopt);
    EXPECT_EQ(s.size, "l");
    EXPECT_EQ(s.see_through, 255);
    // When no unlock bind has keys, the key falls back to "Shift+F1".
    EXPECT_EQ(app::overlay_unlock_key({{"overlay_unlock", ""}}), "Shift+F1");
    // Equal inputs build equal states: the feed compares them to send nothing for no change.
    EXPECT_EQ(build(settings, std::nullopt, {}, false, binds), s);
}

TEST(OverlayFeedParts, NoticeLinesUrlsAndWhoGetsANotice) {
    // first_line skips lines that hold only whitespace and trims spaces, tabs and carriage returns
    // from both ends. Only "\n" ends a line, so "a\rb\nc" gives "a\rb", while a trailing "\r" is
    // trimmed from "one\r".
    const std::pair<std::string_view, std::string_view> lines[] = {
        {"hello", "hello"},      {"\n\r\n  \t\r\n  second  \r\nthird", "second"}, {"", ""},
        {" \n \r\n", ""},        {"one\r", "one"},                                 {"a\rb\nc", "a\rb"},
    };
    for (const auto& [body, line] : lines) EXPECT_EQ(app::first_line(body), line) << body;

    // Only a path starting with "/" is joined to the base address. Full http addresses and blob
    // addresses pass through as they are.
    EXPECT_EQ(app::resolve_url("/a.png", "https://srv"), "https://srv/a.png");
    EXPECT_EQ(app::resolve_url("http://x/a", "https://srv"), "http://x/a");
    EXPECT_EQ(app::resolve_url("blob:abc", "https://srv"), "blob:abc");

    app::Settings on;
    on.overlay = true;
    const app::Channel space_channel{10, 100, "general", app::ChannelKind::text};
    const app::Channel dm{20, std::nullopt, "", app::ChannelKind::direct};
    // In a space channel, only a mention of the user's own id (the third argument) or a mention of
    // everyone earns a notice. A direct channel, or a channel not yet in the store, always earns
    // one while messages are on.
    app::Message plain{1, 10, 2, "hi", 0, {}, false};
    app::Message mention = plain;
    mention.mentions = {7};
    app::Message everyone = plain;
    everyone.mention_everyone = true;
    EXPECT_FALSE(app::wants_overlay_toast(plain, space_channel, 7, on));
    EXPECT_TRUE(app::wants_overlay_toast(mention, space_channel, 7, on));
    EXPECT_FALSE(app::wants_overlay_toast(mention, space_channel, 8, on));
    EXPECT_TRUE(app::wants_overlay_toast(everyone, space_channel, 8, on));
    EXPECT_TRUE(app::wants_overlay_toast(plain, dm, 7, on));
    EXPECT_TRUE(app::wants_overlay_toast(plain, std::nullopt, 7, on)) << "a channel not held yet";
    app::Settings no_messages = on;
    no_messages.overlay_messages = false;
    EXPECT_FALSE(app::wants_overlay_toast(plain, dm, 7, no_messages));
    // A default Settings value, whose overlay flag is not set, gives no notice even for a direct
    // message.
    EXPECT_FALSE(app::wants_overlay_toast(plain, dm, 7, app::Settings{}));
}

TEST(OverlayFeedParts, NoticesKeepTheNewestThree) {
    std::vector<MsgToast> toasts;
    // Adding a fourth notice drops the oldest, so ids 2, 3 and 4 remain, in the order they
    // arrived.
    for (std::uint32_t id = 1; id <= 4; ++id) app::add_overlay_toast(toasts, MsgToast{.id = id});
    std::vector<std::uint32_t> ids;
    for (const MsgToast& t : toasts) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 3, 4}));
    // remove_overlay_toast reports whether it found the id. A notice that was already dropped
    // returns false, without error.
    EXPECT_FALSE(app::remove_overlay_toast(toasts, 1)) << "the dropped notice's timer finds nothing";
    EXPECT_TRUE(app::remove_overlay_toast(toasts, 3));
    EXPECT_EQ(toasts.size(), 2u);
}

TEST(OverlayFeedParts, ReadsTheOverlaysActions) {
    using app::OverlayAction;
    // Only the three call keys are accepted, bare or wrapped in JSON quotes. "open" needs exactly
    // two integers that fit, and accepts a sign. "move" needs "call" or "msg" and two finite
    // numbers with no spaces, with "call" giving true. Empty text, bare or quoted, gives nothing.
    const std::pair<std::string_view, std::optional<OverlayAction>> cases[] = {
        {"toggle_mute", app::OverlayKeyAction{"toggle_mute"}},
        {"\"toggle_deafen\"", app::OverlayKeyAction{"toggle_deafen"}},
        {"leave_call", app::OverlayKeyAction{"leave_call"}},
        {"toggle_camera", std::nullopt},
        {"open:12:-34", app::OverlayOpen{12, -34}},
        {"open:+12:34", app::OverlayOpen{12, 34}},
        {"open:12", std::nullopt},
        {"open:12:x", std::nullopt},
        {"open:12:34:56", std::nullopt},
        {"open:99999999999999999999:1", std::nullopt},
        {"move:call:0.25:0.5", app::OverlayMove{true, {0.25, 0.5}}},
        {"move:msg:1:0", app::OverlayMove{false, {1, 0}}},
        {"move:msg:0.19999999999999996:1e-7", app::OverlayMove{false, {0.19999999999999996, 1e-7}}},
        {"move:box:0.25:0.5", std::nullopt},
        {"move:call:x:0.5", std::nullopt},
        {"move:call:inf:0.5", std::nullopt},
        {"move:call: 0.5:0.5", std::nullopt},
        {"move:call:0.5", std::nullopt},
        {"", std::nullopt},
        {"\"\"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(app::parse_overlay_action(text), expected) << text;
}

TEST(OverlayFeedParts, ShortestDecimalsReadBack) {
    // The result is fixed notation with no exponent, so 1e-7 becomes "0.0000001". 1 - 0.8 is not
    // rounded to 0.2, because the result is the shortest text that reads back as the same double.
    const std::pair<double, std::string_view> cases[] = {
        {1.0, "1"}, {0.7, "0.7"}, {0.85, "0.85"}, {1 + 80 / -100.0, "0.19999999999999996"}, {0.125, "0.125"},
        {1e-7, "0.0000001"}, {0, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(app::shortest_decimal(value), text);
}

// The client writes these decimals without std::to_chars; they must be what std::to_chars writes in
// fixed notation (shortest that reads back; with precision 2: from the exact binary value, ties to
// even), checked here against the host's own std::to_chars for values of every size and sign, the
// places a drag makes, and the ties between hundredths.
std::vector<double> decimal_cases() {
    // The fixed values cover both zeros, halves at several scales, 2^53, 2^52 - 0.5, the smallest
    // subnormal and smallest normal doubles, the largest double, both infinities and NaN.
    std::vector<double> values = {0, -0.0, 1, 0.5, 0.7, 0.85, 1.25, 0.00125, 0.00375, 0.01005, 0.1015, 1e-7, 1e-300,
                                  5e-324, 2.2250738585072014e-308, -0.5, 2, 1e15, 1e15 + 0.5, 9007199254740993.0 / 100,
                                  4503599627370495.5, 9007199254740992.0, 1e20, 1e23, 1e300, -1e300, 0.1 + 0.2,
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    // A fixed seed makes every run check the same values.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 3000; ++i) values.push_back(unit(random));
    for (int i = 0; i < 3000; ++i) {  // any bit pattern: every exponent, subnormals, NaNs
        const std::uint64_t bits = random();
        double value;
        // memcpy turns the random bits into a double without breaking aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    // After the ×100 in panel_position_style, these values fall near the midpoint between
    // hundredths. For example, cents = 1 gives 0.00015, which becomes 0.015.
    for (int cents = 0; cents <= 10000; ++cents) values.push_back(cents / 10000.0 + 0.00005);  // near every tie
    return values;
}

std::string host_to_chars(double value, std::optional<int> precision) {
    // The largest double in fixed notation has 309 digits, and precision 2 adds three more
    // characters, so 400 characters is enough.
    char buffer[400];
    const auto result = precision ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, *precision)
                                  : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

TEST(OverlayLook, DecimalsAreWhatToCharsWrites) {
    for (double value : decimal_cases()) {
        // ASSERT stops at the first wrong value, instead of reporting thousands of failures for
        // one error.
        ASSERT_EQ(app::shortest_decimal(value), host_to_chars(value, std::nullopt)) << value;
        // With corner "tl" and equal coordinates, both the left and top offsets must be 100 ×
        // value written with two decimals.
        const std::string expected = "left:" + host_to_chars(100 * value, 2) + "%;top:" + host_to_chars(100 * value, 2) + "%";
        ASSERT_EQ(app::panel_position_style("tl", app::PanelAt{value, value}), expected) << value;
    }
}

TEST(OverlayLook, PanelPositionAndLookStyles) {
    // At a position, left and top use 100 × the fraction, while right and bottom use 100 × (1 −
    // fraction). For example, br at {0.9, 0.8} gives 10.00% and 20.00%. Without a position, the
    // panel sits 16px from its corner. An empty or unknown corner acts as "tl".
    const std::tuple<std::string_view, std::optional<app::PanelAt>, std::string_view> positions[] = {
        {"br", app::PanelAt{0.9, 0.8}, "right:10.00%;bottom:20.00%"},
        {"br", std::nullopt, "right:16px;bottom:16px"},
        {"tl", app::PanelAt{0.125, 0.4}, "left:12.50%;top:40.00%"},
        {"tr", app::PanelAt{0, 1}, "right:100.00%;top:100.00%"},
        {"bl", app::PanelAt{1, 0}, "left:100.00%;bottom:100.00%"},
        {"tr", std::nullopt, "right:16px;top:16px"},
        {"bl", std::nullopt, "left:16px;bottom:16px"},
        {"", std::nullopt, "left:16px;top:16px"},
        {"middle", app::PanelAt{0.5, 0.5}, "left:50.00%;top:50.00%"},
    };
    for (const auto& [corner, at, style] : positions) EXPECT_EQ(app::panel_position_style(corner, at), style) << corner;

    // Opacity is 1 − see_through / 100, with see_through capped at 80: 30 gives 0.7 and 255 gives
    // the same as 80. Zoom is 1.25 for "l", 0.85 for "s" and 1 for any other size.
    const std::tuple<std::string_view, int, std::string_view> looks[] = {
        {"l", 30, "background-color:rgba(12,12,34,0.7);zoom:1.25"},
        {"m", 0, "background-color:rgba(12,12,34,1);zoom:1"},
        {"s", 80, "background-color:rgba(12,12,34,0.19999999999999996);zoom:0.85"},
        {"", 255, "background-color:rgba(12,12,34,0.19999999999999996);zoom:1"},
        {"xl", 15, "background-color:rgba(12,12,34,0.85);zoom:1"},
    };
    for (const auto& [size, see_through, style] : looks) {
        EXPECT_EQ(app::panel_look_style(size, static_cast<std::uint8_t>(see_through)), style) << size << see_through;
    }
}

TEST(OverlayLook, VisiblePeopleAvatarColoursAndDragging) {
    OverlayState s;
    s.call = {Person{1, "a", std::nullopt, false, false}, Person{2, "b", std::nullopt, true, false},
              Person{3, "c", std::nullopt, false, false}};
    // The ids come back in call order. A true second argument ignores only_talking and returns
    // everyone.
    EXPECT_EQ(app::visible_people(s, false), (std::vector<std::int64_t>{1, 2, 3}));
    s.only_talking = true;
    EXPECT_EQ(app::visible_people(s, false), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(app::visible_people(s, true), (std::vector<std::int64_t>{1, 2, 3}));
    s.call[1].talking = false;
    EXPECT_TRUE(app::visible_people(s, false).empty());

    // Colours go from 0 to 7 and step once per seven ids: 0 to 6 give 0, 7 gives 1, 55 gives 7, 56
    // wraps to 0. -7 gives 1, like 7, and 2^32 and 2^32 + 14 give the same as 0 and 14.
    const std::pair<std::int64_t, int> colours[] = {
        {0, 0}, {6, 0}, {7, 1}, {55, 7}, {56, 0}, {-7, 1}, {4294967296, 0}, {4294967296 + 14, 2},
        {std::numeric_limits<std::int64_t>::min(), 0}, {4294967295, (4294967295 / 7) % 8},
    };
    for (const auto& [id, colour] : colours) EXPECT_EQ(app::avatar_colour(id), colour) << id;

    // The expected values treat the rect as its left, top, right and bottom edges. For tl, (100 +
    // 100) / 1000 = 0.2 and (50 + 50) / 500 = 0.2. For br, (300 + 100) / 1000 = 0.4 and (150 + 50)
    // / 500 = 0.4.
    const app::PanelRect rect{100, 50, 300, 150};
    EXPECT_EQ(app::dragged_position("tl", rect, 100, 50, 1000, 500), (app::PanelAt{0.2, 0.2}));
    EXPECT_EQ(app::dragged_position("br", rect, 100, 50, 1000, 500), (app::PanelAt{0.4, 0.4}));
    // The right edge at 300 − 1000 clamps to 0, and the top at 1050 / 500 clamps to 1.
    EXPECT_EQ(app::dragged_position("tr", rect, -1000, 1000, 1000, 500), (app::PanelAt{0, 1})) << "clamped";
    // A zero width or height becomes one pixel, so 100 / 1 and 150 / 1 both clamp to 1.
    EXPECT_EQ(app::dragged_position("bl", rect, 0, 0, 0, 0), (app::PanelAt{1, 1})) << "unreadable size: 1 pixel";
}

}  // namespace
