// Key names in the client: how an accelerator reads on screen, and what the keybind editor makes of
// one key press while it records.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "app/core/text.hpp"

namespace {

TEST(KeyLabel, ChangesOnlyWholePiecesAndOnePrefixEach) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Ctrl+KeyM", "Ctrl + M"},
        {"Shift+Digit1", "Shift + 1"},
        {"Alt+Backquote", "Alt + `"},
        {"Ctrl+Shift+Alt+Super+KeyQ", "Ctrl + Shift + Alt + Super + Q"},
        // One prefix per piece: what follows it stays as written.
        {"KeyDigit1", "Digit1"},
        {"DigitKeyM", "KeyM"},
        {"Key", ""},
        {"Digit", ""},
        // Case-sensitive, and "Backquote" only as a whole piece.
        {"keyM+digit1+backquote", "keyM + digit1 + backquote"},
        {"BackquoteX", "BackquoteX"},
        {"Numpad1+F12+Space", "Numpad1 + F12 + Space"},
        // Every "+" splits, empty pieces included.
        {"", ""},
        {"Ctrl+", "Ctrl + "},
        {"+KeyA", " + A"},
        {"Ctrl++KeyA", "Ctrl +  + A"},
    };
    for (const auto& [keys, label] : cases) EXPECT_EQ(app::key_label(keys), label) << "'" << keys << "'";
}

TEST(CaptureKey, RecordsModifiersInOrderThenTheKeyPositionAndWaitsForModifiersAlone) {
    using Kind = app::KeyCapture::Kind;
    struct Case {
        app::KeyPress press;
        app::KeyCapture expected;
    };
    const app::KeyCapture waiting{};
    const Case cases[] = {
        {{"KeyM", true}, {Kind::recorded, "Ctrl+KeyM"}},
        {{"KeyV"}, {Kind::recorded, "KeyV"}},
        {{"KeyL", true, true, true}, {Kind::recorded, "Ctrl+Shift+Alt+KeyL"}},
        {{"Digit1", false, false, true}, {Kind::recorded, "Shift+Digit1"}},
        {{"Backquote", false, true}, {Kind::recorded, "Alt+Backquote"}},
        {{"F9", true, true, true, true}, {Kind::recorded, "Ctrl+Shift+Alt+Super+F9"}},
        {{"Space", false, false, false, true}, {Kind::recorded, "Super+Space"}},
        {{"Enter"}, {Kind::recorded, "Enter"}},
        // Escape alone gives up; with a modifier it is a key like any other.
        {{"Escape"}, {Kind::cancelled, ""}},
        {{"Escape", false, false, true}, {Kind::recorded, "Shift+Escape"}},
        // A modifier on its own waits for the key, whichever side and whatever else is held.
        {{"ControlLeft", true}, waiting},
        {{"ControlRight", true}, waiting},
        {{"ShiftLeft", true, false, true}, waiting},
        {{"AltRight", false, true}, waiting},
        {{"MetaLeft", false, false, false, true}, waiting},
        {{"OSRight"}, waiting},
        // Keys the browser cannot place are not recorded.
        {{""}, waiting},
        {{"Unidentified", true}, waiting},
    };
    for (const Case& c : cases) EXPECT_EQ(app::capture_key(c.press), c.expected) << "'" << c.press.code << "'";
}

}  // namespace
