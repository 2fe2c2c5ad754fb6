// The client's JSON reader and writer, its stored preferences, and the store's lookups and new-
// message path.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/i18n.hpp"
#include "app/core/json.hpp"
#include "app/core/prefs.hpp"
#include "app/core/store.hpp"

namespace {

using app::Json;

TEST(JsonText, RoundTripsWhatTheBridgeAndStorageCarry) {
    const std::string_view texts[] = {
        R"({"a":1,"b":[true,false,null],"c":"x\"y\\z\n","d":{"e":-2.5}})",
        R"([9007199254740993,-9223372036854775808,0.1,1e+300])",
        R"("tab\tand \u0001 control")",
        R"("ünïcödé — ✓")",
        "[]",
        "{}",
    };
    for (const std::string_view text : texts) {
        const std::optional<Json> value = app::parse_json(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(app::to_json_text(*value), text);
    }
}

TEST(JsonText, ReadsEscapesAndWhiteSpaceAsBrowsersWrite) {
    const std::optional<Json> value = app::parse_json(" { \"k\" : \"\\u00e9\\ud83c\\udfa7\\/\" , \"k\": 2 } ");
    ASSERT_TRUE(value);
    // Only one "k" is written, holding the later value.
    EXPECT_EQ(app::to_json_text(*value), R"({"k":2})") << "a repeated key: the last wins";
    EXPECT_EQ(*app::parse_json(R"("\u00e9\ud83c\udfa7\/")")->as_string(), "é🎧/");
    // A high surrogate without its low half decodes to the three UTF-8 bytes of U+FFFD rather than
    // failing the parse.
    EXPECT_EQ(*app::parse_json(R"("\ud83c")")->as_string(), "\xEF\xBF\xBD") << "a lone surrogate";
    EXPECT_EQ(app::parse_json("12.0")->as_int(), 12);
    // as_int accepts a double with a whole value such as 12.0 and gives nullopt for 1.5.
    EXPECT_EQ(app::parse_json("1.5")->as_int(), std::nullopt);
}

TEST(JsonText, RejectsWhatIsNotOneJsonValue) {
    const std::string_view bad[] = {
        "", " ", "{", "[1,]", "{\"a\":}", "{\"a\" 1}", "01", "1.", "-", "+1", ".5", "1e", "tru", "nul",
        "\"open", "\"bad \\x escape\"", "\"raw\ncontrol\"", "[1] [2]", "{'a':1}", "NaN",
    };
    // The grammar is strict: no leading zeros, no bare or trailing dot, no plus sign, no single
    // quotes, no raw control characters in strings, no bad escapes, and exactly one value per
    // text.
    for (const std::string_view text : bad) EXPECT_EQ(app::parse_json(text), std::nullopt) << "'" << text << "'";
    EXPECT_EQ(app::parse_json(std::string(100, '[') + std::string(100, ']')), std::nullopt) << "too deep";
    // Sixty nested arrays parse while a hundred do not, so the depth limit lies between the two.
    EXPECT_TRUE(app::parse_json(std::string(60, '[') + std::string(60, ']')));
}

TEST(JsonText, WritesNumbersShortAndNonFiniteAsNull) {
    const std::pair<double, std::string_view> cases[] = {
        {0.9, "0.9"}, {1.25, "1.25"}, {2.0, "2"}, {-0.001, "-0.001"}, {1e21, "1e+21"}, {1.5e-7, "1.5e-7"},
        {123456.789, "123456.789"}, {1.0 / 0.0, "null"}, {0.0 / 0.0, "null"},
    };
    // Whole doubles are written without ".0", the exponent form appears for 1e21 and 1.5e-7 but
    // not for 123456.789, and infinity and NaN become null because JSON has no way to write them.
    for (const auto& [number, text] : cases) EXPECT_EQ(app::format_number(number), text) << number;
}

TEST(Settings, UnreadableTextsGiveTheDefaults) {
    const app::Settings defaults;
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>(), std::optional<std::string>("not json"), std::optional<std::string>("[1,2]"),
          std::optional<std::string>("\"text\"")}) {
        // A missing text, one that is not JSON, and JSON that is not an object all give the same
        // defaults.
        EXPECT_EQ(app::read_settings(stored), defaults);
    }
    EXPECT_EQ(defaults.app_icon, "classic");
    EXPECT_FALSE(defaults.overlay);
    EXPECT_EQ(defaults.overlay_call, "all");
    EXPECT_TRUE(defaults.overlay_messages);
    EXPECT_EQ(defaults.overlay_call_corner, "tl");
    EXPECT_EQ(defaults.overlay_msg_corner, "br");
    EXPECT_EQ(defaults.overlay_size, "m");
    EXPECT_EQ(defaults.overlay_see_through, 30);
    EXPECT_FALSE(defaults.overlay_call_at);
}

TEST(Settings, ABadMemberFallsBackAloneAndUnknownMembersSurvive) {
    // Each member is checked on its own: a wrong type, a value outside the allowed choices or
    // outside the range falls back to the default for that member only.
    const app::Settings read = app::read_settings(
        R"({"app_icon":"ocean","badge":"yes","overlay_call":"sometimes","overlay_size":"l",)"
        R"("overlay_see_through":300,"overlay_call_at":[10,20.5],"overlay_msg_at":[1],"theme":"grad"})");
    EXPECT_EQ(read.app_icon, "ocean");
    EXPECT_TRUE(read.badge) << "not a boolean: the default";
    EXPECT_EQ(read.overlay_call, "all") << "not one of the choices";
    EXPECT_EQ(read.overlay_size, "l");
    EXPECT_EQ(read.overlay_see_through, 30) << "out of range";
    // A two-number array becomes a Point, while a one-element array leaves the position unset.
    EXPECT_EQ(read.overlay_call_at, (app::Point{10, 20.5}));
    EXPECT_FALSE(read.overlay_msg_at);

    const std::string written = app::write_settings(read);
    // The unknown member "theme" is written back, and reading the written text gives equal
    // settings.
    EXPECT_NE(written.find(R"("theme":"grad")"), std::string::npos) << written;
    EXPECT_EQ(app::read_settings(written), read);
}

TEST(VoicePrefs, ReadsKeybindsDroppingBrokenEntries) {
    const app::VoicePrefs prefs = app::read_voice_prefs(
        R"({"keybinds":[{"action":"toggle_mute","keys":"Ctrl+KeyM"},{"action":"leave_call"},7,)"
        R"({"action":"ptt","keys":""}],"push_to_talk":true,"ptt_key":"KeyV","zoom":90,)"
        R"("close_to_tray":false,"input_device":"usb"})");
    // Entry 7 is not an object and the entry without keys is dropped, while an empty keys string
    // is kept as it is.
    EXPECT_EQ(prefs.keybinds, (std::vector<app::Keybind>{{"toggle_mute", "Ctrl+KeyM"}, {"ptt", ""}}));
    EXPECT_TRUE(prefs.push_to_talk);
    EXPECT_EQ(prefs.ptt_key, "KeyV");
    EXPECT_EQ(prefs.zoom, 90);
    EXPECT_FALSE(prefs.close_to_tray);
    // A member missing from the text takes its default.
    EXPECT_FALSE(prefs.start_minimized);
    EXPECT_EQ(app::read_voice_prefs(app::write_voice_prefs(prefs)), prefs);
    // The unknown member input_device is carried through into the written text.
    EXPECT_NE(app::write_voice_prefs(prefs).find(R"("input_device":"usb")"), std::string::npos);
}

TEST(VoicePrefs, OutOfRangeZoomAndBrokenTextsGiveDefaults) {
    for (const std::string_view zoom : {"0", "70000", "-5", "1.5", "\"90\""}) {
        // zoom must be a whole number within a range that holds 90 and 100; zero, 70000,
        // negatives, a fraction or a string all give 100.
        EXPECT_EQ(app::read_voice_prefs("{\"zoom\":" + std::string(zoom) + "}").zoom, 100) << zoom;
    }
    const app::VoicePrefs defaults = app::read_voice_prefs(std::string("{broken"));
    EXPECT_TRUE(defaults.close_to_tray);
    EXPECT_TRUE(defaults.keybinds.empty());
    EXPECT_EQ(defaults.zoom, 100);
}

// A store of its own per test, made under an owner that the test disposes.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // English is set so that notification texts such as "Sent 3 files" have known wording.
        app::i18n::init(app::i18n::Lang::en);
        // The store is created inside the scope, so what it creates belongs to scope_, which
        // TearDown disposes.
        scope_ = app::rx::create_scope([&] { store_ = std::make_unique<app::Store>(); });
        store_->on_notify = [this](const app::Notification& n) { notified_.push_back(n); };
        store_->me.set(1);
        // User 1 is the signed-in user, with no display name; user 2 has the display name "Ada L."
        // and, through the member record below, the nickname "Countess" in space 100. Channels 10
        // and 11 are in space 100, and 20 is a direct channel with no space.
        store_->put_user({1, "me", "", ""});
        store_->put_user({2, "ada", "Ada L.", "ada.png"});
        store_->put_channel({10, 100, "general", app::ChannelKind::text});
        store_->put_channel({11, 100, "random", app::ChannelKind::text});
        store_->put_channel({20, std::nullopt, "", app::ChannelKind::direct});
        store_->put_member({100, 2, "Countess", ""});
    }
    void TearDown() override { scope_.dispose(); }

    app::Message message(app::Id channel, std::string content) {
        app::Message m;
        // Ids count up from 1001, so every message a test makes has its own id; the author is user
        // 2 unless the test changes it.
        m.id = ++next_id_;
        m.channel_id = channel;
        m.author_id = 2;
        m.content = std::move(content);
        return m;
    }

    app::rx::Owner scope_;
    std::unique_ptr<app::Store> store_;
    std::vector<app::Notification> notified_;
    app::Id next_id_ = 1000;
};

TEST_F(StoreTest, DisplayNamesPreferTheSpaceNicknameThenTheAccount) {
    EXPECT_EQ(store_->user_display_name(2, 100), "Countess");
    EXPECT_EQ(store_->user_display_name(2, 999), "Ada L.");
    EXPECT_EQ(store_->user_display_name(2), "Ada L.");
    EXPECT_EQ(store_->user_display_name(1), "me") << "no display name: the username";
    // The order is the nickname in the given space, then the account's display name, then the
    // username; an unknown id gives the English placeholder name.
    EXPECT_EQ(store_->user_display_name(77), "Unknown user");
}

TEST_F(StoreTest, SelectingAChannelSetsItsSpaceRemembersItAndRecordsHistory) {
    store_->select_channel(11);
    store_->select_channel(20);
    store_->select_channel(42);  // not in the store (yet)
    EXPECT_EQ(store_->current_channel(), 42);
    EXPECT_EQ(store_->current_space(), std::nullopt);
    EXPECT_EQ(store_->last_channel_in(100), 11);
    EXPECT_EQ(store_->last_channel_in(std::nullopt), 42);
    // Channel 42 is not in the store, yet it becomes the current channel with no space, is
    // remembered as the last channel of the no-space group and is added to the history; every
    // selection is recorded in order.
    EXPECT_EQ(store_->history(), (std::vector<app::Place>{{100, 11}, {std::nullopt, 20}, {std::nullopt, 42}}));
    store_->jump_to_message(10, 5555);
    EXPECT_EQ(store_->current_channel(), 10);
    // jump_to_message selects the channel and also records the message to jump to.
    EXPECT_EQ(store_->jump_target(), (std::pair<app::Id, app::Id>{10, 5555}));
}

TEST_F(StoreTest, NewMessagesNotifyForMentionsAndDirectMessagesOnly) {
    store_->apply_event(app::MessageCreated{message(10, "plain chatter")});
    EXPECT_TRUE(notified_.empty());
    EXPECT_EQ(store_->unread_totals(), (app::UnreadTotals{0, true}));

    app::Message mention = message(10, "  hey @me  ");
    mention.mentions = {1};
    store_->apply_event(app::MessageCreated{mention});
    app::Message files = message(20, "");
    files.attachments = 3;
    store_->apply_event(app::MessageCreated{files});

    ASSERT_EQ(notified_.size(), 2u);
    EXPECT_EQ(notified_[0].title, "Countess · #general");
    // A mention's title joins the author's nickname in that space with "#" and the channel name,
    // and its body is the content with surrounding spaces trimmed.
    EXPECT_EQ(notified_[0].body, "hey @me");
    EXPECT_EQ(notified_[0].channel, 10);
    EXPECT_EQ(notified_[1].title, "Ada L.");
    // A direct message with no text but with attachments uses the display name as its title and
    // the plural text for the file count as its body.
    EXPECT_EQ(notified_[1].body, "Sent 3 files");
    // The first total counts the two messages that notified; the plain message in channel 10 is
    // not counted.
    EXPECT_EQ(store_->unread_totals(), (app::UnreadTotals{2, false}));
}

TEST_F(StoreTest, OwnMessagesAndTheChannelInViewDoNotNotify) {
    app::Message own = message(20, "note to self");
    own.author_id = 1;
    store_->apply_event(app::MessageCreated{own});
    store_->select_channel(20);
    store_->window_focused.set(true);
    store_->apply_event(app::MessageCreated{message(20, "seen as it arrives")});
    // The author's own messages never notify, and neither does a message in the selected channel
    // while the window has focus.
    EXPECT_TRUE(notified_.empty());
    store_->window_focused.set(false);
    store_->apply_event(app::MessageCreated{message(20, "while away")});
    // The same channel notifies once the window loses focus.
    EXPECT_EQ(notified_.size(), 1u);
}

TEST_F(StoreTest, LookupsAreTrackedReads) {
    std::vector<std::string> names;
    app::rx::Owner watcher = app::rx::create_scope([&] {
        app::rx::create_effect([&] { names.push_back(store_->user_display_name(2, 100)); });
    });
    // user_display_name read inside the effect subscribes it to the member data, so replacing the
    // nickname reruns it.
    store_->put_member({100, 2, "Lady Ada", ""});
    // The watcher is disposed here so its effect does not run after this point in the test.
    watcher.dispose();
    EXPECT_EQ(names, (std::vector<std::string>{"Countess", "Lady Ada"}));
}

}  // namespace
