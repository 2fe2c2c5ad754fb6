// The floor of the bridge benchmark: a bare WebKitGTK page that calls a script message handler with
// reply that echoes, and receives events the same way the shell delivers them (a fixed function body
// with the payload as a string argument). The page measures both and prints its figures as one JSON
// line on standard output.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* page = R"html(<!DOCTYPE html><html><body><script>
const post = (text) => webkit.messageHandlers.echo.postMessage(text);
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
window.__events = { count: 0, resolve: null, dispatch(name, payloadText) {
  JSON.parse(payloadText);
  if (++this.count === this.wanted) this.resolve();
} };
(async () => {
  const means = [];
  for (let i = 0; i < 200; i++) await post(JSON.stringify({ cmd: "warm", args: { on: true } }));
  for (let b = 0; b < BATCHES; b++) {
    const t = performance.now();
    for (let i = 0; i < BATCH; i++)
      JSON.parse(await post(JSON.stringify({ cmd: "set_close_to_tray", args: { on: true } })));
    means.push((performance.now() - t) / BATCH);
  }
  means.sort((a, b) => a - b);
  const events = window.__events;
  events.wanted = EVENTS;
  const done = new Promise((resolve) => (events.resolve = resolve));
  const t = performance.now();
  post("events");
  await done;
  const eventsMs = performance.now() - t;
  post("result:" + JSON.stringify({ p50: quantile(means, 0.5), p99: quantile(means, 0.99), events_ms: eventsMs }));
})();
</script></body></html>)html";

std::string page_text;

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page_text.data(), static_cast<gssize>(page_text.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page_text.size()), "text/html");
    g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    char* text = jsc_value_to_string(message);
    std::string body(text);
    g_free(text);
    if (body == "events") {
        for (int i = 0; i < EVENT_COUNT; ++i) {
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string("tick"));
            g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string("{\"n\":1}"));
            webkit_web_view_call_async_javascript_function(view, "window.__events.dispatch(name, payload);", -1,
                                                           g_variant_builder_end(&args), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr);
        }
    } else if (body.starts_with("result:")) {
        std::printf("%s\n", body.c_str() + 7);
        std::fflush(stdout);
        gtk_main_quit();
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "null");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    page_text = page;
    for (auto [key, value] : {std::pair{std::string("BATCHES"), std::to_string(BATCH_COUNT)},
                              std::pair{std::string("BATCH"), std::to_string(BATCH_SIZE)},
                              std::pair{std::string("EVENTS"), std::to_string(EVENT_COUNT)}})
        for (auto at = page_text.find(key); at != std::string::npos; at = page_text.find(key, at + value.size()))
            page_text.replace(at, key.size(), value);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_message), view);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "floor://localhost/");
    gtk_main();
}
