/*
 * Wraps the page's glue imports in C++ calls, turning strings into Utf8 pairs on the way out and
 * taking page-allocated buffers back with take_string. Calls whose answer arrives later return the
 * adopted JsRef of a promise, and callbacks cross only as CallbackId numbers the page calls back
 * through. element_rect is the one wrapper that parses an answer, turning the glue's text into
 * four doubles.
 */
#include "app/web/glue.hpp"

#include <cstdlib>

namespace app::web::glue {

namespace {
extern "C" {
// Flags cross as 0 or 1; the wrappers below treat any nonzero answer as true.
BRIVEL_IMPORT("glue", "isDesktop") std::uint32_t js_is_desktop();
BRIVEL_IMPORT("glue", "isAndroid") std::uint32_t js_is_android();
BRIVEL_IMPORT("glue", "windowLabel") std::uint32_t js_window_label();
BRIVEL_IMPORT("glue", "desktopInvoke") Handle js_desktop_invoke(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("glue", "desktopListen") Handle js_desktop_listen(std::uint32_t, std::uint32_t, CallbackId);
BRIVEL_IMPORT("glue", "windowAction") void js_window_action(std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("glue", "androidInstaller") std::uint32_t js_android_installer();
BRIVEL_IMPORT("glue", "androidSetWatching") void js_android_set_watching(std::uint32_t);
BRIVEL_IMPORT("glue", "fetchText") Handle js_fetch_text(std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("glue", "voiceSetPtt") void js_voice_set_ptt(std::uint32_t);
BRIVEL_IMPORT("glue", "nativeSoundSupported") std::uint32_t js_native_sound_supported();
BRIVEL_IMPORT("glue", "notificationPermission") std::uint32_t js_notification_permission();
BRIVEL_IMPORT("glue", "requestNotificationPermission") Handle js_request_notification_permission();
BRIVEL_IMPORT("glue", "webNotify") void js_web_notify(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, CallbackId);
BRIVEL_IMPORT("glue", "openInBrowser") void js_open_in_browser(std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("glue", "inButton") std::uint32_t js_in_button(Handle);
BRIVEL_IMPORT("glue", "capturePointer") void js_capture_pointer(Handle, Handle);
BRIVEL_IMPORT("glue", "elementRect") std::uint32_t js_element_rect(Handle);
BRIVEL_IMPORT("glue", "randomNoticeId") std::uint32_t js_random_notice_id();
}
}  // namespace

bool is_desktop() { return js_is_desktop() != 0; }
bool is_android() { return js_is_android() != 0; }
std::string window_label() { return take_string(js_window_label()); }

// Both strings are read during the call; the returned promise handle belongs to the caller and is
// dropped when that JsRef goes away.
JsRef desktop_invoke(std::string_view command, std::string_view args_json) {
    const Utf8 c = utf8(command);
    const Utf8 a = utf8(args_json);
    return JsRef::adopt(js_desktop_invoke(c.ptr, c.len, a.ptr, a.len));
}

JsRef desktop_listen(std::string_view event, CallbackId callback) {
    const Utf8 e = utf8(event);
    return JsRef::adopt(js_desktop_listen(e.ptr, e.len, callback));
}

void window_action(std::string_view action) {
    const Utf8 a = utf8(action);
    js_window_action(a.ptr, a.len);
}

std::string android_installer() { return take_string(js_android_installer()); }
void android_set_watching(bool watching) { js_android_set_watching(watching ? 1 : 0); }

JsRef fetch_text(std::string_view url) {
    const Utf8 u = utf8(url);
    return JsRef::adopt(js_fetch_text(u.ptr, u.len));
}

std::string notification_permission() { return take_string(js_notification_permission()); }
JsRef request_notification_permission() { return JsRef::adopt(js_request_notification_permission()); }

void web_notify(std::string_view title, std::string_view body, CallbackId on_click) {
    const Utf8 t = utf8(title);
    const Utf8 b = utf8(body);
    js_web_notify(t.ptr, t.len, b.ptr, b.len, on_click);
}

void open_in_browser(std::string_view url) {
    const Utf8 u = utf8(url);
    js_open_in_browser(u.ptr, u.len);
}

void voice_set_ptt(bool on) { js_voice_set_ptt(on ? 1 : 0); }
bool native_sound_supported() { return js_native_sound_supported() != 0; }

std::string random_notice_id() { return take_string(js_random_notice_id()); }

// The event and element stay owned by the caller; only their handles cross.
bool in_button(const JsRef& event) { return js_in_button(event.get()) != 0; }
void capture_pointer(const JsRef& element, const JsRef& event) { js_capture_pointer(element.get(), event.get()); }

std::array<double, 4> element_rect(const JsRef& element) {
    // The glue answers the box as text; strtod skips leading whitespace, so space-separated
    // numbers are read in turn, e.g. "10 20 110 70" gives {10, 20, 110, 70}.
    const std::string text = take_string(js_element_rect(element.get()));
    std::array<double, 4> rect{};
    const char* at = text.c_str();
    // Each side starts where the previous number ended; where no number follows, strtod leaves
    // `end` at `at` and returns 0, so that side and every later one stay 0, and an empty answer
    // gives all zeros.
    for (double& side : rect) {
        char* end = nullptr;
        side = std::strtod(at, &end);
        at = end;
    }
    return rect;
}

}  // namespace app::web::glue
