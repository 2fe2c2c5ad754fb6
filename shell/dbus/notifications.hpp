// Desktop notifications through the session's notification server (org.freedesktop.Notifications).
#pragma once

#include <string>

namespace shell::dbus {

// Asks the notification server to show `title` and `body` on behalf of `app_name`, everything else
// at its defaults, and returns at once; the server is asked for no answer, and none is reported.
// Texts that D-Bus cannot carry (invalid UTF-8, NUL) have those bytes replaced. The body is always
// shown as the text it is: a server that reads markup in bodies gets it escaped (what the server
// reads is asked once per server). Any thread: the work is the main thread's, where notifications
// go out in the order asked.
void send_notification(std::string app_name, std::string title, std::string body);

}  // namespace shell::dbus
