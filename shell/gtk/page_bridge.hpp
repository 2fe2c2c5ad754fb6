// The road between a page and the shell: the injected page object, command messages from the page
// and their answers.
#pragma once

#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class NativeApp;
class NativeWindow;

// Chooses how the web views draw, from the graphics devices and the engine's variables; sets the
// web processes' variables it decides on, so it runs before any thread that reads the environment
// and before the first web view.
void choose_paint_path();
// A web view with the page object and the command channel of `window`. Main thread.
WebKitWebView* create_web_view(NativeApp& app, NativeWindow& window);
// Loads the window's configured page from the asset table.
void load_page(NativeApp& app, NativeWindow& window);
// Hands one event to the page in `window`'s web view: it leaves at once when the page waits for
// events, else it queues (bounded) for the page's next wait. Main thread; the caller has checked
// that the page listens to `event`.
void send_page_event(NativeWindow& window, std::string_view event, std::string_view payload);

}  // namespace shell
