// The road between a page and the shell: the injected page object, command messages from the page
// and their answers.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class NativeApp;
class NativeWindow;

// A web view with the page object and the command channel of `window`. Main thread.
WebKitWebView* create_web_view(NativeApp& app, NativeWindow& window);
// Loads the window's configured page from the asset table.
void load_page(NativeApp& app, NativeWindow& window);

}  // namespace shell
