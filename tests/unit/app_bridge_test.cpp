// The client's side of the desktop bridge that needs no page: event payloads, command arguments,
// answers, and what keybind actions do.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/bridge_data.hpp"
#include "app/core/call.hpp"
#include "app/core/i18n.hpp"

namespace {

using app::Json;

TEST(KeybindEvent, NeedsAnActionTextAndADownFlagAsObjectOrPair) {
    using E = app::KeybindEvent;
    const std::pair<std::string_view, std::optional<E>> cases[] = {
        {R"({"action":"toggle_mute","down":true})", E{"toggle_mute", true}},
        {R"({"down":false,"action":"ptt","extra":1})", E{"ptt", false}},
        {R"(["ptt",true])", E{"ptt", true}},
        {R"({"action":"toggle_mute"})", std::nullopt},
        {R"({"down":true})", std::nullopt},
        {R"({"action":"ptt","down":"true"})", std::nullopt},
        {R"({"action":3,"down":true})", std::nullopt},
        {R"(["ptt"])", std::nullopt},
        {R"(["ptt",true,1])", std::nullopt},
        {R"("ptt")", std::nullopt},
        {"null", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& [payload, expected] : cases) EXPECT_EQ(app::read_keybind_event(payload), expected) << payload;
}

TEST(OpenChannel, TakesANumberOrDigitsInQuotes) {
    const std::pair<std::string_view, std::optional<app::Id>> cases[] = {
        {"42", 42},         {"\"42\"", 42},  {"\"-7\"", -7},      {"+5", 5},
        {"\"\"42\"\"", 42}, {"\"abc\"", std::nullopt}, {"4.2", std::nullopt},
        {"null", std::nullopt}, {"", std::nullopt}, {"\"42", 42},
    };
    for (const auto& [payload, expected] : cases) EXPECT_EQ(app::read_open_channel(payload), expected) << payload;
}

TEST(KeybindList, SendsBoundKeysExceptTheOverlayUnlockThenPushToTalk) {
    app::VoicePrefs prefs;
    prefs.keybinds = {{"toggle_mute", "Ctrl+KeyM"}, {"overlay_unlock", "Shift+F1"}, {"leave_call", ""}};
    prefs.push_to_talk = true;
    prefs.ptt_key = "KeyV";
    EXPECT_EQ(app::to_json_text(app::keybind_list(prefs)),
              R"([{"action":"toggle_mute","keys":"Ctrl+KeyM"},{"action":"ptt","keys":"KeyV"}])");

    prefs.ptt_key = "";
    EXPECT_EQ(app::to_json_text(app::keybind_list(prefs)), R"([{"action":"toggle_mute","keys":"Ctrl+KeyM"}])");
    prefs.keybinds.clear();
    EXPECT_EQ(app::to_json_text(app::keybind_list(prefs)), "[]") << "an empty list is sent too";
}

TEST(KeybindConflicts, OneNoticeNamesEveryFailedKeyInDisplayForm) {
    app::i18n::init(app::i18n::Lang::en);
    const std::optional<Json> answer = app::parse_json(R"(["Ctrl+KeyM", 3, null, "Digit1"])");
    ASSERT_TRUE(answer);
    EXPECT_EQ(app::keybind_conflict_notice(app::failed_keys(*answer)),
              "Another app already uses Ctrl + M, 1 — pick a different key.");
    for (const std::string_view none : {"[]", "null", R"("Ctrl+KeyM")", "{}"}) {
        EXPECT_EQ(app::keybind_conflict_notice(app::failed_keys(*app::parse_json(none))), std::nullopt) << none;
    }
}

TEST(CommandArgs, TrayLabelsKeepTheCountPlaceholderForTheShell) {
    EXPECT_EQ(app::to_json_text(app::tray_label_args("en")),
              R"({"open":"Open Brivel","quit":"Quit Brivel","one":"Brivel — 1 unread mention",)"
              R"("other":"Brivel — {{ count }} unread mentions"})");
    EXPECT_EQ(app::to_json_text(app::tray_label_args("de")),
              R"({"open":"Brivel öffnen","quit":"Brivel beenden","one":"Brivel — 1 ungelesene Erwähnung",)"
              R"("other":"Brivel — {{ count }} ungelesene Erwähnungen"})");
    EXPECT_EQ(app::tray_label_args("pt-BR"), app::tray_label_args("en"));
}

TEST(CommandArgs, ZoomIsAFactor) {
    EXPECT_EQ(app::to_json_text(app::zoom_args(90)), R"({"factor":0.9})");
    EXPECT_EQ(app::to_json_text(app::zoom_args(125)), R"({"factor":1.25})");
    EXPECT_EQ(app::to_json_text(app::zoom_args(200)), R"({"factor":2})");
    EXPECT_EQ(app::to_json_text(app::zoom_args(33)), R"({"factor":0.33})");
}

TEST(CommandArgs, LaunchCarriesBothFlags) {
    EXPECT_EQ(app::to_json_text(app::launch_args(true, false)), R"({"autostart":true,"minimized":false})");
    EXPECT_EQ(app::to_json_text(app::launch_args(false, true)), R"({"autostart":false,"minimized":true})");
}

TEST(StartupAnswers, OnlyTheBooleanTrueIsSuccess) {
    const std::pair<std::string_view, bool> cases[] = {
        {"true", true}, {"false", false}, {"null", false}, {"1", false},
        {R"("true")", false}, {"[true]", false}, {R"({"ok":true})", false},
    };
    for (const auto& [answer, expected] : cases) EXPECT_EQ(app::answered_true(*app::parse_json(answer)), expected) << answer;
    EXPECT_FALSE(app::answered_true(Json())) << "no answer at all";
}

TEST(Links, OnlyWebAddressesLeaveThePage) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://chat.example/invite", true},
        {"http://", true},  // the prefix alone
        {"https://", true},
        {"http:/", false},
        {"HTTP://x", false},
        {"Https://x", false},
        {"mailto:ada@example.org", false},
        {"", false},
        {"/relative/path", false},
        {"javascript:alert(1)", false},
        {" https://x", false},
        {"ftp://x", false},
    };
    for (const auto& [url, opens] : cases) EXPECT_EQ(app::is_web_link(url), opens) << '"' << url << '"';
}

TEST(ZoomControl, OffersTheUsualStepsAndTheStoredZoom) {
    const std::vector<std::uint16_t> usual = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200};
    EXPECT_EQ(app::zoom_options(100), usual);
    EXPECT_EQ(app::zoom_options(90), usual);
    std::vector<std::uint16_t> with_120 = usual;
    with_120.insert(with_120.begin() + 7, 120);
    EXPECT_EQ(app::zoom_options(120), with_120);
    EXPECT_EQ(app::zoom_options(1).front(), 1);
    EXPECT_EQ(app::zoom_options(65535).back(), 65535);
    EXPECT_EQ(app::zoom_options(65535).size(), usual.size() + 1);
}

TEST(ZoomControl, ReadsAPercentageFromItsValue) {
    const std::pair<std::string_view, std::optional<std::uint16_t>> cases[] = {
        {"90", 90}, {"200", 200}, {"1", 1}, {"65535", 65535}, {"0", std::nullopt}, {"65536", std::nullopt},
        {"-90", std::nullopt}, {"", std::nullopt}, {"90%", std::nullopt}, {"0.9", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(app::read_zoom_choice(text), expected) << '"' << text << '"';
}

TEST(UpdateCheck, OnlyAVersionTextIsAnOffer) {
    EXPECT_EQ(app::offer_from_check(Json("0.17.0")), (app::UpdateOffer{"0.17.0", std::nullopt}));
    EXPECT_EQ(app::offer_from_check(Json()), std::nullopt);
    EXPECT_EQ(app::offer_from_check(Json(true)), std::nullopt);
}

// Records what the keybind actions reach.
class Recorder : public app::CallControls {
public:
    bool call = false;
    app::PresetSwitch preset_outcome = app::PresetSwitch::switched;
    std::vector<std::string> log;

    void push_to_talk(bool held) override { log.push_back(held ? "ptt down" : "ptt up"); }
    void toggle_mute() override { log.push_back("mute"); }
    void toggle_deafen() override { log.push_back("deafen"); }
    bool in_call() const override { return call; }
    void toggle_camera() override { log.push_back("camera"); }
    void toggle_screen() override { log.push_back("screen"); }
    void leave_call() override { log.push_back("leave"); }
    app::PresetSwitch next_preset() override {
        log.push_back("next preset");
        return preset_outcome;
    }
    void select_preset(std::string_view id) override { log.push_back("preset " + std::string(id)); }
    void notice(const std::string& text) override { log.push_back("notice: " + text); }
};

struct ActionCase {
    std::string_view action;
    bool down;
    bool in_call;
    std::vector<std::string> expected;
};

TEST(KeybindActions, FollowTheTable) {
    app::i18n::init(app::i18n::Lang::en);
    const ActionCase cases[] = {
        {"ptt", true, false, {"ptt down"}},
        {"ptt", false, false, {"ptt up"}},
        {"toggle_mute", true, false, {"mute"}},
        {"toggle_mute", false, false, {}},
        {"toggle_deafen", true, false, {"deafen"}},
        {"toggle_camera", true, false, {}},
        {"toggle_camera", true, true, {"camera"}},
        {"toggle_screen", true, false, {}},
        {"toggle_screen", true, true, {"screen"}},
        {"toggle_screen", false, true, {}},
        {"leave_call", true, true, {"leave"}},
        {"leave_call", false, true, {}},
        {"next_preset", true, false, {"next preset"}},
        {"preset:studio", true, false, {"preset studio"}},
        {"preset:studio", false, false, {}},
        {"toggle_window", true, false, {}},
        {"overlay_unlock", true, false, {}},
        {"", true, false, {}},
    };
    for (const ActionCase& c : cases) {
        Recorder controls;
        controls.call = c.in_call;
        app::run_keybind_action(c.action, c.down, controls);
        EXPECT_EQ(controls.log, c.expected) << c.action << " down=" << c.down << " call=" << c.in_call;
    }
}

TEST(KeybindActions, NextPresetExplainsWhyItCannotSwitch) {
    app::i18n::init(app::i18n::Lang::en);
    const std::pair<app::PresetSwitch, std::vector<std::string>> cases[] = {
        {app::PresetSwitch::switched, {"next preset"}},
        {app::PresetSwitch::only_one_saved, {"next preset", "notice: Save another preset to switch between them."}},
        {app::PresetSwitch::none_connected, {"next preset", "notice: No other preset has all its devices connected."}},
    };
    for (const auto& [outcome, expected] : cases) {
        Recorder controls;
        controls.preset_outcome = outcome;
        app::run_keybind_action("next_preset", true, controls);
        EXPECT_EQ(controls.log, expected);
    }
}

}  // namespace
