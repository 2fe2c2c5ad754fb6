// Global shortcuts as the pages write them: modifier names and one key joined with "+", the key
// named by its KeyboardEvent.code ("Ctrl+Shift+KeyM", "Alt+F4", "Numpad5"). A code names a place on
// the keyboard, not a character, so a shortcut resolves to the Linux input (evdev) code of that
// place and keeps working whatever layout the user types with.
#pragma once

#include "shell/core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

enum class ShortcutModifier : std::uint8_t { ctrl = 1, shift = 2, alt = 4, super = 8 };

struct Shortcut {
    std::uint8_t modifiers = 0;  // ShortcutModifier bits
    std::uint16_t key = 0;       // evdev key code of the key's place on the keyboard
    // One number per combination: every spelling of the same modifiers and key gets the same id,
    // and different combinations never share one.
    std::uint32_t id = 0;

    bool has(ShortcutModifier m) const { return (modifiers & static_cast<std::uint8_t>(m)) != 0; }
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// What a shortcut's handler is told: the combination went down, or came up again.
enum class ShortcutState : bool { released, pressed };

std::uint32_t shortcut_id(std::uint8_t modifiers, std::uint16_t key);

// Modifiers in any letter case: Ctrl or Control, Shift, Alt, Super or Meta (CmdOrCtrl and
// CommandOrControl mean Ctrl here). Exactly one key, a KeyboardEvent.code name, last or among the
// modifiers; spaces around the parts are ignored. An error naming what is wrong otherwise.
Result<Shortcut> parse_shortcut(std::string_view text);

// The canonical spelling: modifiers in the order Ctrl, Shift, Alt, Super, then the key's code name.
std::string shortcut_text(const Shortcut& shortcut);

// The shortcut as the desktop's shortcut texts write a trigger: the modifiers CTRL, SHIFT, ALT and
// LOGO, then the key's keysym name as a US layout types it ("CTRL+SHIFT+m", "KP_5"), joined with
// "+". Empty for a key with no such name.
std::string shortcut_trigger(const Shortcut& shortcut);

}  // namespace shell
