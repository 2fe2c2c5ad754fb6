// The floor of the badge benchmark: a bare WebKitGTK page that sends one string argument, as JSON
// text of a given length, to a script message handler with reply that takes the text and answers
// "null". The lengths come from the command line (those of the calls measured in Brivel); the page
// times each in sequential batches and prints one JSON line: {"<length>": {"p50": ms, "p99": ms}}.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* page_template = R"html(<!DOCTYPE html><html><body><script>
const post = (text) => webkit.messageHandlers.echo.postMessage(text);
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
// A message of exactly `length` characters of JSON: the envelope around one string argument.
const message = (length) => {
  const bare = JSON.stringify({ token: "", cmd: "set_badge", args: { payload: "" } }).length;
  return { token: "", cmd: "set_badge", args: { payload: "7".repeat(Math.max(0, length - bare)) } };
};
(async () => {
  const figures = {};
  for (const length of LENGTHS) {
    const m = message(length);
    for (let i = 0; i < 20; i++) JSON.parse(await post(JSON.stringify(m)));
    const means = [];
    for (let b = 0; b < BATCHES; b++) {
      const t = performance.now();
      for (let i = 0; i < BATCH; i++) JSON.parse(await post(JSON.stringify(m)));
      means.push((performance.now() - t) / BATCH);
    }
    means.sort((a, b) => a - b);
    figures[length] = { p50: quantile(means, 0.5), p99: quantile(means, 0.99), sent: JSON.stringify(m).length };
  }
  post("result:" + JSON.stringify(figures));
})();
</script></body></html>)html";

std::string page_text;

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page_text.data(), static_cast<gssize>(page_text.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page_text.size()), "text/html");
    g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    // The text is taken out of the page, as a shell must before it can read it.
    char* text = jsc_value_to_string(message);
    std::string body(text);
    g_free(text);
    if (body.starts_with("result:")) {
        std::printf("%s\n", body.c_str() + 7);
        std::fflush(stdout);
        gtk_main_quit();
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "null");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void replace_all(std::string& text, const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    std::string lengths = "[";
    for (int i = 1; i < argc; ++i) lengths += std::string(i > 1 ? "," : "") + std::to_string(std::stoul(argv[i]));
    lengths += "]";
    page_text = page_template;
    replace_all(page_text, "LENGTHS", lengths);
    replace_all(page_text, "BATCHES", std::to_string(BATCH_COUNT));
    replace_all(page_text, "BATCH", std::to_string(BATCH_SIZE));
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_message), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "floor://localhost/");
    gtk_main();
}
