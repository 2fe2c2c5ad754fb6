// Shortcut texts as the keybind editor writes them, and as people write them by hand.
#include "shell/core/shortcut.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using shell::parse_shortcut;

// Modifier bits combine by OR, for example Ctrl+Shift+Alt+Super gives 1|2|4|8 = 15.
constexpr std::uint8_t ctrl = 1, shift = 2, alt = 4, super = 8;

TEST(ParseShortcut, ValidTextsNameAModifierSetAndAKeyPlace) {
    // Key places as the kernel numbers them (linux/input-event-codes.h), written out here so that a
    // slip in the parser's table shows.
    struct Case {
        const char* text;
        std::uint8_t modifiers;
        std::uint16_t evdev;
        // The canonical text always orders modifiers as Ctrl, Shift, Alt, Super and uses those
        // names, whatever aliases or order the input used.
        const char* canonical;
    } cases[] = {
        {"KeyM", 0, 50, "KeyM"},
        {"Ctrl+KeyM", ctrl, 50, "Ctrl+KeyM"},
        {"KeyQ", 0, 16, "KeyQ"},
        {"KeyY", 0, 21, "KeyY"},
        {"KeyZ", 0, 44, "KeyZ"},
        {"Shift+Digit1", shift, 2, "Shift+Digit1"},
        {"Digit0", 0, 11, "Digit0"},
        {"Alt+Backquote", alt, 41, "Alt+Backquote"},
        {"Super+F1", super, 59, "Super+F1"},
        {"F11", 0, 87, "F11"},
        {"F12", 0, 88, "F12"},
        {"F13", 0, 183, "F13"},
        {"F24", 0, 194, "F24"},
        {"Control+Shift+Alt+Meta+Space", ctrl | shift | alt | super, 57, "Ctrl+Shift+Alt+Super+Space"},
        {"Minus", 0, 12, "Minus"},
        {"Equal", 0, 13, "Equal"},
        {"BracketLeft", 0, 26, "BracketLeft"},
        {"BracketRight", 0, 27, "BracketRight"},
        {"Backslash", 0, 43, "Backslash"},
        {"Semicolon", 0, 39, "Semicolon"},
        {"Quote", 0, 40, "Quote"},
        {"Comma", 0, 51, "Comma"},
        {"Period", 0, 52, "Period"},
        {"Slash", 0, 53, "Slash"},
        {"Enter", 0, 28, "Enter"},
        {"Tab", 0, 15, "Tab"},
        {"Escape", 0, 1, "Escape"},
        {"Backspace", 0, 14, "Backspace"},
        {"Delete", 0, 111, "Delete"},
        {"Insert", 0, 110, "Insert"},
        {"Home", 0, 102, "Home"},
        {"End", 0, 107, "End"},
        {"PageUp", 0, 104, "PageUp"},
        {"PageDown", 0, 109, "PageDown"},
        {"ArrowUp", 0, 103, "ArrowUp"},
        {"ArrowDown", 0, 108, "ArrowDown"},
        {"ArrowLeft", 0, 105, "ArrowLeft"},
        {"ArrowRight", 0, 106, "ArrowRight"},
        {"Numpad0", 0, 82, "Numpad0"},
        {"Numpad1", 0, 79, "Numpad1"},
        {"Numpad5", 0, 76, "Numpad5"},
        {"Numpad9", 0, 73, "Numpad9"},
        {"NumpadAdd", 0, 78, "NumpadAdd"},
        {"NumpadSubtract", 0, 74, "NumpadSubtract"},
        {"NumpadMultiply", 0, 55, "NumpadMultiply"},
        {"NumpadDivide", 0, 98, "NumpadDivide"},
        {"NumpadDecimal", 0, 83, "NumpadDecimal"},
        {"NumpadEnter", 0, 96, "NumpadEnter"},
        {"MediaPlayPause", 0, 164, "MediaPlayPause"},
        {"MediaTrackNext", 0, 163, "MediaTrackNext"},
        {"MediaTrackPrevious", 0, 165, "MediaTrackPrevious"},
        {"MediaStop", 0, 166, "MediaStop"},
        {"AudioVolumeMute", 0, 113, "AudioVolumeMute"},
        {"AudioVolumeDown", 0, 114, "AudioVolumeDown"},
        {"AudioVolumeUp", 0, 115, "AudioVolumeUp"},
        {"PrintScreen", 0, 99, "PrintScreen"},
        {"ScrollLock", 0, 70, "ScrollLock"},
        {"Pause", 0, 119, "Pause"},
        {"ControlRight", 0, 97, "ControlRight"},
        {"Shift+MetaLeft", shift, 125, "Shift+MetaLeft"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_shortcut(c.text);
        // The streamed message is only evaluated when the assertion fails, so error() is read only
        // on a failed parse.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed.value().modifiers, c.modifiers) << c.text;
        EXPECT_EQ(parsed.value().key, c.evdev) << c.text;
        // Control and Meta are read as aliases, so "Control+Shift+Alt+Meta+Space" writes back as
        // "Ctrl+Shift+Alt+Super+Space".
        EXPECT_EQ(shell::shortcut_text(parsed.value()), c.canonical) << c.text;
        // The canonical spelling reads back as the same shortcut.
        auto again = parse_shortcut(shell::shortcut_text(parsed.value()));
        ASSERT_TRUE(again) << c.text;
        // The second parse must give a Shortcut equal in all fields, id included, to the first.
        EXPECT_EQ(again.value(), parsed.value()) << c.text;
    }
}

TEST(ParseShortcut, EquivalentSpellingsShareOneId) {
    // Each group mixes case, spaces around '+', bare letters and digits ("M", "1"), the CmdOrCtrl
    // alias, the short name VolumeUp, modifier order and a repeated modifier, all of which must
    // give the first spelling's id.
    const std::vector<std::vector<std::string>> groups = {
        {"Ctrl+Shift+KeyM", "Shift+Ctrl+KeyM", "control+shift+KeyM", "CONTROL+SHIFT+keym", " Ctrl + Shift + KeyM ",
         "Ctrl+Shift+M", "shift+CmdOrCtrl+m", "Ctrl+Ctrl+Shift+KeyM"},
        {"Super+F1", "Meta+F1", "meta+f1", "SUPER+F1"},
        {"Alt+Digit1", "alt+1", "Alt+digit1"},
        {"AudioVolumeUp", "VolumeUp", "audiovolumeup"},
    };
    std::set<std::uint32_t> group_ids;
    for (const auto& group : groups) {
        auto first = parse_shortcut(group.front());
        ASSERT_TRUE(first) << group.front();
        for (const auto& text : group) {
            auto parsed = parse_shortcut(text);
            ASSERT_TRUE(parsed) << text << ": " << parsed.error();
            EXPECT_EQ(parsed.value().id, first.value().id) << text << " vs " << group.front();
        }
        group_ids.insert(first.value().id);
    }
    // One id per group and no two groups alike: four groups, four distinct ids.
    EXPECT_EQ(group_ids.size(), groups.size());
}

// Sixteen modifier sets times fifteen keys gives 240 texts, and the set must end with 240 distinct
// ids.
TEST(ParseShortcut, DifferentCombinationsNeverShareAnId) {
    // Every modifier set with keys whose names or places are close to one another.
    const char* keys[] = {"KeyM", "KeyN", "Enter", "NumpadEnter", "Digit1", "Numpad1", "F1", "F11", "F13",
                          "ControlLeft", "ControlRight", "Slash", "NumpadDivide", "IntlBackslash", "Backslash"};
    // All sixteen subsets of the four modifiers, from none to all, each in canonical order.
    const char* modifiers[] = {"", "Ctrl+", "Shift+", "Alt+", "Super+", "Ctrl+Shift+", "Ctrl+Alt+", "Ctrl+Super+",
                               "Shift+Alt+", "Shift+Super+", "Alt+Super+", "Ctrl+Shift+Alt+", "Ctrl+Shift+Super+",
                               "Ctrl+Alt+Super+", "Shift+Alt+Super+", "Ctrl+Shift+Alt+Super+"};
    std::set<std::uint32_t> ids;
    std::size_t count = 0;
    for (const char* m : modifiers)
        for (const char* k : keys) {
            auto parsed = parse_shortcut(std::string(m) + k);
            ASSERT_TRUE(parsed) << m << k;
            ids.insert(parsed.value().id);
            ++count;
        }
    // Equal sizes mean no two combinations collided on an id.
    EXPECT_EQ(ids.size(), count);
}

// Whitespace is accepted only around '+', never inside a name or as a tab or newline. Embedded
// NULs, non-ASCII letters, unknown modifiers, two keys, a lone modifier and out-of-range F and
// Numpad numbers must all be rejected.
TEST(ParseShortcut, InvalidTextsFail) {
    const std::vector<std::string> cases = {
        "",
        " ",
        "Ctrl+",
        "+KeyM",
        "Ctrl++KeyM",
        "+",
        "Ctrl+Foo",
        "Foo",
        "KeyA+KeyB",
        "Ctrl+KeyM+KeyN",
        "Digit1+1",  // one key twice is still two keys
        "Ctrl",
        "Ctrl+Shift",
        "Hyper+KeyA",
        "AltGr+KeyQ",
        "CapsLock",
        "NumLock",
        "Key M",
        "Ctrl-KeyM",
        "Ctrl,KeyM",
        "KeyM\n",
        "\tKeyM",
        std::string("Ctrl+KeyM\0", 10),
        std::string("Ctrl\0+KeyM", 10),
        "Ctrl+Ä",
        "Strg+KeyM",
        "Ctrl+KeyMM",
        "F0",
        "F25",
        "Numpad10",
        "Key",
        "Digit",
        std::string(100000, 'x'),
        std::string(50000, '+'),
    };
    for (const auto& text : cases) {
        auto parsed = parse_shortcut(text);
        // The message and its parsed.value() are only evaluated when parsing unexpectedly
        // succeeded, so value() is read only on success.
        EXPECT_FALSE(parsed) << '"' << text.substr(0, 40) << "\" parsed as " << shell::shortcut_text(parsed.value());
        if (!parsed) {
            // Errors must stay under 200 characters even for the 100000-character input, so they
            // cannot quote the whole text.
            EXPECT_LT(parsed.error().size(), 200u) << "an error text that grows with the input";
        }
    }
}

// The trigger the desktop portal is offered: its modifier names and a keysym, for every kind of
// key name; every key a page may name has one.
TEST(ShortcutTrigger, WritesTheDesktopsModifiersAndKeysym) {
    // Trigger modifiers come out upper-case with Super as LOGO and ALT ahead of LOGO. Keys come
    // out as keysym names, for example PageDown as Next and Enter as Return.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ctrl+Shift+KeyM", "CTRL+SHIFT+m"},
        {"Super+Alt+Digit1", "ALT+LOGO+1"},
        {"F12", "F12"},
        {"Alt+F1", "ALT+F1"},
        {"Numpad5", "KP_5"},
        {"NumpadEnter", "KP_Enter"},
        {"Ctrl+Backquote", "CTRL+grave"},
        {"PageDown", "Next"},
        {"ArrowUp", "Up"},
        {"Enter", "Return"},
        {"ControlRight", "Control_R"},
        {"VolumeUp", "XF86AudioRaiseVolume"},
        {"MediaPlayPause", "XF86AudioPlay"},
    };
    for (const auto& [text, trigger] : cases) {
        auto parsed = parse_shortcut(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(shell::shortcut_trigger(parsed.value()), trigger) << text;
    }
    // Scans key places 0 to 0x2FF without modifiers, building each Shortcut as the parser would
    // through shortcut_id.
    for (std::uint16_t key = 0; key < 0x300; ++key) {
        const shell::Shortcut shortcut{0, key, shell::shortcut_id(0, key)};
        const std::string text = shell::shortcut_text(shortcut);
        // A canonical text beginning with '#' marks a key place with no name, and only named
        // places must have a trigger.
        if (text.starts_with("#")) continue;  // no key a page may name
        EXPECT_FALSE(shell::shortcut_trigger(shortcut).empty()) << text;
    }
}

}  // namespace
