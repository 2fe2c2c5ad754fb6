// The client's calls into the page's hand-written glue (glue.js), which alone touches the shell's
// page object and the mobile host's object.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/core/callback_table.hpp"
#include "app/web/js.hpp"

namespace app::web::glue {

// Inside a shell: the desktop shell, or the mobile host, which injects the same page object.
bool is_desktop();
// The user agent names Android: the mobile host (or a browser on Android).
bool is_android();
// The label of this page's window; "" outside the shell.
std::string window_label();

// A promise that never rejects: the command's answer, or null outside the shell and on failure (the
// glue logs the failure).
JsRef desktop_invoke(std::string_view command, std::string_view args_json);
// Subscribes to a shell event; the callback gets the payload's JSON text as a page string. Answers
// the promise of the unlisten function (resolved with nothing outside the shell).
JsRef desktop_listen(std::string_view event, CallbackId callback);
// "min", "max" or anything else for close.
void window_action(std::string_view action);

std::string android_installer();
void android_set_watching(bool watching);
// The promise of the body of a plain GET of `url` as text, or null when the request fails or its
// status is not a success (never rejects).
JsRef fetch_text(std::string_view url);

// The browser's notification permission ("granted", "denied", "default"), and the promise of the
// outcome of asking for it (never rejects).
std::string notification_permission();
JsRef request_notification_permission();
// A web notification (only with the permission granted); a click focuses the window and then calls
// `on_click` (0 for nothing more).
void web_notify(std::string_view title, std::string_view body, CallbackId on_click);
// Opens `url` in a new browsing context without an opener or referrer.
void open_in_browser(std::string_view url);

// The call code's push-to-talk mode.
void voice_set_ptt(bool on);
bool native_sound_supported();

// Dragging: whether a pointer event began inside a button; capture of the event's pointer on
// `element`; the element's box in window coordinates (left, top, right, bottom).
bool in_button(const JsRef& event);
void capture_pointer(const JsRef& element, const JsRef& event);
std::array<double, 4> element_rect(const JsRef& element);
// The page's random number for a notice's identity, in decimal, below 1,000,000,000.
std::string random_notice_id();

}  // namespace app::web::glue
