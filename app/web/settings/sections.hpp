// The settings screen's sections and the controls they share. Each section is one view that fills
// its body; the screen (settings_view.cpp) lists them, gives each its frame and title, and leaves
// out those that do not apply where the page runs. A new section is a file here and a line in
// that list.
#pragma once

#include <functional>
#include <string_view>

#include "app/web/desktop.hpp"
#include "app/web/dom.hpp"

namespace app::web::settings {

struct Section {
    std::string_view name;       // its data-section marker
    std::string_view title_key;  // its heading
    bool (*applies)(const Environment& env);
    void (*build)(const El& body);
};

// Desktop only: login autostart, start minimized, minimize to tray.
void system_section(const El& body);
// Desktop only for now: the zoom of the main window.
void appearance_section(const El& body);
// The application icon picker and the unread badge switch (not in the mobile host).
void app_icon_section(const El& body);
// Desktop only: push to talk and the global keybinds.
void keybinds_section(const El& body);
// Desktop only: the overlay over games, its panels and their corners.
void overlay_section(const El& body);
// The test notification.
void notification_section(const El& body);
// The interface language.
void language_section(const El& body);

// The test button's action: the shell's notification, or in a browser the web one once the
// permission has been asked for.
void notification_test();

// ---- shared controls ----------------------------------------------------------------------------

// An element whose text is the key's, in the interface language as it changes.
El text_of(std::string_view tag, std::string_view classes, std::string_view key);

// A labelled on/off switch marked with data-setting = `label_key`; `hint_key` may be empty. The
// switch shows what `checked` answers (tracked) and nothing else: a flip asks `flipped` with the
// wanted state and springs back until `checked` follows.
El switch_row(std::string_view label_key, std::string_view hint_key, std::function<bool()> checked,
              std::function<void(bool)> flipped);

// A labelled control (a <select>, a button) marked with data-setting = `label_key`.
El control_row(std::string_view label_key, const El& control);

// A row of several controls under one heading, marked with data-setting = `label_key`: a group named
// by its heading (`heading_id`), not a <label>, which would hand a click on its words to the first.
// The controls are appended by the caller.
El group_row(std::string_view classes, std::string_view label_key, std::string_view heading_id);

}  // namespace app::web::settings
