// The road between a page and the shell: the injected page object, command messages from the page
// and their answers.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class App;
class Window;

// A web view with the page object and the command channel of `window`. Main thread.
WebKitWebView* create_web_view(App& app, Window& window);
// Loads the window's configured page from the asset table.
void load_page(App& app, Window& window);

}  // namespace shell
