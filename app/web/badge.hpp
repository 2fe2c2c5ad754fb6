// The unread badge and the application icon: the client decides what to show and when; the glue
// (glue.js) draws the pictures and hands them to the shell, or to the tab in a browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app::web {

// The icon variants' names, in the order the picker shows them.
std::vector<std::string> app_icon_names();
// The variant's picture as a data address (an unknown name gives the classic picture).
std::string app_icon_url(std::string_view name);

// Keeps the document title, and outside the mobile host the tray or tab picture, on the unread
// totals: the title reads "(count) Brivel", the picture carries the count or the dot on the chosen
// icon. With the "badge" setting off there is neither count nor dot. Every change of the totals or
// the settings draws again.
void title_badge_effect();
// Desktop shell only: the main window's icon follows the "app_icon" setting. The shell starts with
// the classic icon, so a classic choice at start sends nothing; every later change is sent.
void app_icon_effect();

}  // namespace app::web
