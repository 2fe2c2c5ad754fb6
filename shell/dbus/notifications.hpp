// Desktop notifications through the session's notification server (org.freedesktop.Notifications).
#pragma once

#include <string>

namespace shell::dbus {

// Who a notification comes from, as a server shows it: the program's name, its icon's name in the
// icon theme, and its desktop entry's name without ".desktop" (the "desktop-entry" hint, by which
// servers find the program's icon and settings).
struct NotificationSender {
    std::string app_name, app_icon, desktop_entry;
};

// Asks the notification server to show `title` and `body` on behalf of `from`, everything else
// at its defaults, and returns at once; the server is asked for no answer, and none is reported.
// Texts that D-Bus cannot carry (invalid UTF-8, NUL) have those bytes replaced. The body is always
// shown as the text it is: a server that reads markup in bodies gets it escaped (what the server
// reads is asked once per server). Any thread: the work is the main thread's, where notifications
// go out in the order asked.
void send_notification(NotificationSender from, std::string title, std::string body);

}  // namespace shell::dbus
