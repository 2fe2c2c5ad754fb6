/*
 * Reads shortcut texts such as "Ctrl+Shift+KeyA" into modifier bits and a Linux input key code,
 * and writes them back out two ways. parse_shortcut splits on "+", matching each part
 * case-insensitively against the modifier words, then the key table; shortcut_id packs modifiers
 * and key into one number. shortcut_trigger spells the shortcut with uppercase modifiers and
 * xkbcommon keysym names, shortcut_text with code names; both look keys up by code in the same
 * table, so where two names share a code the earlier is written.
 */
#include "shell/core/shortcut.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <optional>

namespace shell {
namespace {

struct KeyName {
    std::string_view code;  // the KeyboardEvent.code name; the first entry of a key is its canonical one
    std::uint16_t evdev;
};

// The places a shortcut may use. Lock keys (CapsLock, NumLock) are absent on purpose: their state
// is ignored when a shortcut is matched, so they cannot be one.
constexpr std::array key_names{
    KeyName{"KeyA", KEY_A}, KeyName{"KeyB", KEY_B}, KeyName{"KeyC", KEY_C}, KeyName{"KeyD", KEY_D},
    KeyName{"KeyE", KEY_E}, KeyName{"KeyF", KEY_F}, KeyName{"KeyG", KEY_G}, KeyName{"KeyH", KEY_H},
    KeyName{"KeyI", KEY_I}, KeyName{"KeyJ", KEY_J}, KeyName{"KeyK", KEY_K}, KeyName{"KeyL", KEY_L},
    KeyName{"KeyM", KEY_M}, KeyName{"KeyN", KEY_N}, KeyName{"KeyO", KEY_O}, KeyName{"KeyP", KEY_P},
    KeyName{"KeyQ", KEY_Q}, KeyName{"KeyR", KEY_R}, KeyName{"KeyS", KEY_S}, KeyName{"KeyT", KEY_T},
    KeyName{"KeyU", KEY_U}, KeyName{"KeyV", KEY_V}, KeyName{"KeyW", KEY_W}, KeyName{"KeyX", KEY_X},
    KeyName{"KeyY", KEY_Y}, KeyName{"KeyZ", KEY_Z},
    KeyName{"Digit0", KEY_0}, KeyName{"Digit1", KEY_1}, KeyName{"Digit2", KEY_2}, KeyName{"Digit3", KEY_3},
    KeyName{"Digit4", KEY_4}, KeyName{"Digit5", KEY_5}, KeyName{"Digit6", KEY_6}, KeyName{"Digit7", KEY_7},
    KeyName{"Digit8", KEY_8}, KeyName{"Digit9", KEY_9},
    KeyName{"F1", KEY_F1}, KeyName{"F2", KEY_F2}, KeyName{"F3", KEY_F3}, KeyName{"F4", KEY_F4},
    KeyName{"F5", KEY_F5}, KeyName{"F6", KEY_F6}, KeyName{"F7", KEY_F7}, KeyName{"F8", KEY_F8},
    KeyName{"F9", KEY_F9}, KeyName{"F10", KEY_F10}, KeyName{"F11", KEY_F11}, KeyName{"F12", KEY_F12},
    KeyName{"F13", KEY_F13}, KeyName{"F14", KEY_F14}, KeyName{"F15", KEY_F15}, KeyName{"F16", KEY_F16},
    KeyName{"F17", KEY_F17}, KeyName{"F18", KEY_F18}, KeyName{"F19", KEY_F19}, KeyName{"F20", KEY_F20},
    KeyName{"F21", KEY_F21}, KeyName{"F22", KEY_F22}, KeyName{"F23", KEY_F23}, KeyName{"F24", KEY_F24},
    KeyName{"Backquote", KEY_GRAVE}, KeyName{"Minus", KEY_MINUS}, KeyName{"Equal", KEY_EQUAL},
    KeyName{"BracketLeft", KEY_LEFTBRACE}, KeyName{"BracketRight", KEY_RIGHTBRACE},
    KeyName{"Backslash", KEY_BACKSLASH}, KeyName{"IntlBackslash", KEY_102ND}, KeyName{"Semicolon", KEY_SEMICOLON},
    KeyName{"Quote", KEY_APOSTROPHE}, KeyName{"Comma", KEY_COMMA}, KeyName{"Period", KEY_DOT},
    KeyName{"Slash", KEY_SLASH}, KeyName{"IntlRo", KEY_RO}, KeyName{"IntlYen", KEY_YEN},
    KeyName{"Space", KEY_SPACE}, KeyName{"Enter", KEY_ENTER}, KeyName{"Tab", KEY_TAB},
    KeyName{"Escape", KEY_ESC}, KeyName{"Backspace", KEY_BACKSPACE}, KeyName{"Delete", KEY_DELETE},
    KeyName{"Insert", KEY_INSERT}, KeyName{"Home", KEY_HOME}, KeyName{"End", KEY_END},
    KeyName{"PageUp", KEY_PAGEUP}, KeyName{"PageDown", KEY_PAGEDOWN},
    KeyName{"ArrowUp", KEY_UP}, KeyName{"ArrowDown", KEY_DOWN}, KeyName{"ArrowLeft", KEY_LEFT},
    KeyName{"ArrowRight", KEY_RIGHT},
    KeyName{"Numpad0", KEY_KP0}, KeyName{"Numpad1", KEY_KP1}, KeyName{"Numpad2", KEY_KP2},
    KeyName{"Numpad3", KEY_KP3}, KeyName{"Numpad4", KEY_KP4}, KeyName{"Numpad5", KEY_KP5},
    KeyName{"Numpad6", KEY_KP6}, KeyName{"Numpad7", KEY_KP7}, KeyName{"Numpad8", KEY_KP8},
    KeyName{"Numpad9", KEY_KP9}, KeyName{"NumpadAdd", KEY_KPPLUS}, KeyName{"NumpadSubtract", KEY_KPMINUS},
    KeyName{"NumpadMultiply", KEY_KPASTERISK}, KeyName{"NumpadDivide", KEY_KPSLASH},
    KeyName{"NumpadDecimal", KEY_KPDOT}, KeyName{"NumpadEnter", KEY_KPENTER}, KeyName{"NumpadEqual", KEY_KPEQUAL},
    KeyName{"NumpadComma", KEY_KPCOMMA},
    KeyName{"PrintScreen", KEY_SYSRQ}, KeyName{"ScrollLock", KEY_SCROLLLOCK}, KeyName{"Pause", KEY_PAUSE},
    KeyName{"ContextMenu", KEY_COMPOSE},
    KeyName{"MediaPlayPause", KEY_PLAYPAUSE}, KeyName{"MediaStop", KEY_STOPCD},
    KeyName{"MediaTrackNext", KEY_NEXTSONG}, KeyName{"MediaTrackPrevious", KEY_PREVIOUSSONG},
    KeyName{"AudioVolumeMute", KEY_MUTE}, KeyName{"AudioVolumeDown", KEY_VOLUMEDOWN},
    KeyName{"AudioVolumeUp", KEY_VOLUMEUP},
    // Older browsers' names of the volume keys.
    KeyName{"VolumeMute", KEY_MUTE}, KeyName{"VolumeDown", KEY_VOLUMEDOWN}, KeyName{"VolumeUp", KEY_VOLUMEUP},
    // The modifier keys themselves, for a shortcut that is one of them alone (push to talk on the
    // right Ctrl, say).
    KeyName{"ControlLeft", KEY_LEFTCTRL}, KeyName{"ControlRight", KEY_RIGHTCTRL},
    KeyName{"ShiftLeft", KEY_LEFTSHIFT}, KeyName{"ShiftRight", KEY_RIGHTSHIFT},
    KeyName{"AltLeft", KEY_LEFTALT}, KeyName{"AltRight", KEY_RIGHTALT},
    KeyName{"MetaLeft", KEY_LEFTMETA}, KeyName{"MetaRight", KEY_RIGHTMETA},
};

// ASCII-only case folding; bytes outside A-Z compare as they are.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::optional<ShortcutModifier> modifier_named(std::string_view name) {
    using M = ShortcutModifier;
    // Several words per modifier: "CmdOrCtrl" and "CommandOrControl" are both Ctrl, "Meta" is
    // Super.
    for (auto [text, modifier] : {std::pair{"ctrl", M::ctrl}, {"control", M::ctrl}, {"cmdorctrl", M::ctrl},
                                  {"commandorcontrol", M::ctrl}, {"shift", M::shift}, {"alt", M::alt},
                                  {"super", M::super}, {"meta", M::super}})
        if (same_letters(name, text)) return modifier;
    return std::nullopt;
}

// Code names as the page records them; a bare letter or digit is taken for its key as a
// convenience for hand-written shortcuts.
std::optional<std::uint16_t> key_named(std::string_view name) {
    // A one-character name is only a letter or digit: "a" becomes "KeyA", "7" becomes "Digit7",
    // and "." is unknown.
    if (name.size() == 1) {
        char c = name[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return key_named(std::string(c <= '9' ? "Digit" : "Key") + c);
        return std::nullopt;
    }
    // Case-insensitive, so "keya" and "KEYA" name KeyA too.
    for (const auto& key : key_names)
        if (same_letters(name, key.code)) return key.evdev;
    return std::nullopt;
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Quoted for an error text, cut short so that a huge input does not make a huge message.
std::string quoted(std::string_view text) {
    constexpr std::size_t limit = 40;
    std::string out = "\"";
    // Control bytes and DEL become "?", keeping the message one printable line; other bytes pass
    // as they are.
    for (char c : text.substr(0, limit)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (text.size() > limit) out += "...";
    return out + "\"";
}

}  // namespace

std::uint32_t shortcut_id(std::uint8_t modifiers, std::uint16_t key) {
    // Modifiers sit from bit 16 up and the key in the low 16 bits, so each pair gets its own id:
    // modifiers 3 with key 30 give (3 << 16) | 30 = 196,638.
    return (std::uint32_t(modifiers) << 16) | key;
}

Result<Shortcut> parse_shortcut(std::string_view text) {
    using R = Result<Shortcut>;
    // Tested before splitting, so "   " gets its own message rather than an empty-part one.
    if (trim_spaces(text).empty()) return R::failure("an empty shortcut");
    std::uint8_t modifiers = 0;
    std::optional<std::uint16_t> key;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        // For the last part, substr with npos takes the rest of the text.
        std::string_view part = trim_spaces(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        // "Ctrl++A" and a leading or trailing "+" all give an empty part, so "+" itself cannot be
        // a key here.
        if (part.empty()) return R::failure("a shortcut with an empty part: " + quoted(text));
        // Modifier words are tried before key names, so "Meta" is the Super modifier while
        // "MetaLeft" is a key; a repeated modifier just sets its bit again.
        if (auto modifier = modifier_named(part)) {
            modifiers |= static_cast<std::uint8_t>(*modifier);
        } else if (auto code = key_named(part)) {
            if (key) return R::failure("a shortcut with more than one key: " + quoted(text));
            key = code;
        } else {
            return R::failure("an unknown key " + quoted(part));
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Modifiers alone ("Ctrl+Shift") fail; a lone modifier key goes by its key name
    // ("ControlRight").
    if (!key) return R::failure("a shortcut without a key: " + quoted(text));
    return Shortcut{modifiers, *key, shortcut_id(modifiers, *key)};
}

namespace {

// Keysym names (as xkbcommon spells them) of the keys whose name does not follow from their code
// name by the rules in shortcut_trigger: what a US layout types there without a modifier.
constexpr std::pair<std::string_view, std::string_view> keysym_names[] = {
    {"Backquote", "grave"}, {"Minus", "minus"}, {"Equal", "equal"}, {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"}, {"Backslash", "backslash"}, {"IntlBackslash", "less"},
    {"Semicolon", "semicolon"}, {"Quote", "apostrophe"}, {"Comma", "comma"}, {"Period", "period"},
    {"Slash", "slash"}, {"IntlRo", "backslash"}, {"IntlYen", "yen"}, {"Space", "space"}, {"Enter", "Return"},
    {"Tab", "Tab"}, {"Escape", "Escape"}, {"Backspace", "BackSpace"}, {"Delete", "Delete"}, {"Insert", "Insert"},
    {"Home", "Home"}, {"End", "End"}, {"PageUp", "Prior"}, {"PageDown", "Next"}, {"ArrowUp", "Up"},
    {"ArrowDown", "Down"}, {"ArrowLeft", "Left"}, {"ArrowRight", "Right"}, {"NumpadAdd", "KP_Add"},
    {"NumpadSubtract", "KP_Subtract"}, {"NumpadMultiply", "KP_Multiply"}, {"NumpadDivide", "KP_Divide"},
    {"NumpadDecimal", "KP_Decimal"}, {"NumpadEnter", "KP_Enter"}, {"NumpadEqual", "KP_Equal"},
    {"NumpadComma", "KP_Separator"}, {"PrintScreen", "Print"}, {"ScrollLock", "Scroll_Lock"}, {"Pause", "Pause"},
    {"ContextMenu", "Menu"}, {"MediaPlayPause", "XF86AudioPlay"}, {"MediaStop", "XF86AudioStop"},
    {"MediaTrackNext", "XF86AudioNext"}, {"MediaTrackPrevious", "XF86AudioPrev"},
    {"AudioVolumeMute", "XF86AudioMute"}, {"AudioVolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"}, {"ControlLeft", "Control_L"}, {"ControlRight", "Control_R"},
    {"ShiftLeft", "Shift_L"}, {"ShiftRight", "Shift_R"}, {"AltLeft", "Alt_L"}, {"AltRight", "Alt_R"},
    {"MetaLeft", "Super_L"}, {"MetaRight", "Super_R"},
};

}  // namespace

std::string shortcut_trigger(const Shortcut& shortcut) {
    std::string out;
    using M = ShortcutModifier;
    // A fixed order whatever the text gave, so "Shift+Ctrl+KeyA" and "Ctrl+Shift+KeyA" give the
    // same trigger.
    for (auto [modifier, name] : {std::pair{M::ctrl, "CTRL"}, {M::shift, "SHIFT"}, {M::alt, "ALT"}, {M::super, "LOGO"}})
        if (shortcut.has(modifier)) out += std::string(name) + "+";
    auto it = std::ranges::find(key_names, shortcut.key, &KeyName::evdev);
    // A code outside the table gives an empty string, the modifiers dropped too.
    if (it == key_names.end()) return {};
    std::string_view code = it->code;
    auto starts = [&](std::string_view prefix) { return code.substr(0, prefix.size()) == prefix; };
    // "KeyA" gives "a", "Digit5" gives "5", "F12" stays "F12", "Numpad4" gives "KP_4"; other keys
    // come from keysym_names, "PageUp" giving "Prior".
    if (starts("Key") && code.size() == 4) return out + char(code[3] - 'A' + 'a');
    if (starts("Digit")) return out + std::string(code.substr(5));
    // The size and digit tests keep this to F1 through F24.
    if (starts("F") && code.size() <= 3 && code[1] >= '1' && code[1] <= '9') return out + std::string(code);
    // Size 7 picks out Numpad0 to Numpad9; longer names such as "NumpadAdd" fall through to the
    // table.
    if (starts("Numpad") && code.size() == 7) return out + "KP_" + std::string(code.substr(6));
    for (auto [name, keysym] : keysym_names)
        if (name == code) return out + std::string(keysym);
    // Empty when neither a rule nor the table fits.
    return {};
}

std::string shortcut_text(const Shortcut& shortcut) {
    std::string out;
    using M = ShortcutModifier;
    for (auto [modifier, name] : {std::pair{M::ctrl, "Ctrl"}, {M::shift, "Shift"}, {M::alt, "Alt"}, {M::super, "Super"}})
        if (shortcut.has(modifier)) out += std::string(name) + "+";
    auto it = std::ranges::find(key_names, shortcut.key, &KeyName::evdev);
    // An unknown code is written "#" with its number, "#240" say, so the text is never empty.
    return out + (it == key_names.end() ? "#" + std::to_string(shortcut.key) : std::string(it->code));
}

}  // namespace shell
