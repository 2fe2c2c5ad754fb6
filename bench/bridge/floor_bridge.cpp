// The floor of the bridge benchmark: a bare WebKitGTK page whose calls go to a script message
// handler with reply that echoes, and whose events arrive the way the shell delivers them (a fixed
// function body with the payload as a string argument).
//
// The driver speaks to it the way it speaks to Brivel's test probe: one line on standard input
// holds a function body (Base64), run in the page as an async function; its value comes back as one
// JSON line on standard output. "ready" is printed once the page has loaded.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// `call` has the shape of Brivel's invoke: a JSON request out, a JSON answer back.
constexpr char page[] = R"html(<!DOCTYPE html><html><body><script>
window.call = async (cmd, args) => JSON.parse(await webkit.messageHandlers.echo.postMessage(JSON.stringify({ cmd, args })));
window.__events = { handlers: new Map(), dispatch(name, payloadText) {
  const handler = this.handlers.get(name);
  if (handler) handler(JSON.parse(payloadText));
} };
window.listen = (name, handler) => window.__events.handlers.set(name, handler);
window.emitTicks = () => webkit.messageHandlers.echo.postMessage("events");
</script></body></html>)html";

WebKitWebView* view = nullptr;
std::string input;

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
    g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(message);
    if (g_strcmp0(text, "events") == 0) {
        for (int i = 0; i < EVENT_COUNT; ++i) {
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string("tick"));
            g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string("{\"n\":1}"));
            webkit_web_view_call_async_javascript_function(view, "window.__events.dispatch(name, payload);", -1,
                                                           g_variant_builder_end(&args), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr);
        }
    }
    g_free(text);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "null");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void on_evaluated(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
    if (!value) {
        std::printf("{\"error\": \"%s\"}\n", error->message);
        g_error_free(error);
    } else {
        char* json = jsc_value_to_json(value, 0);
        std::printf("%s\n", json ? json : "null");
        g_free(json);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

gboolean on_input(gint fd, GIOCondition, gpointer) {
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    input.append(buffer, static_cast<std::size_t>(got));
    for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
        std::string line = input.substr(0, end);
        input.erase(0, end + 1);
        gsize size = 0;
        guchar* body = g_base64_decode(line.c_str(), &size);
        std::string script(reinterpret_cast<char*>(body), size);
        g_free(body);
        webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                       nullptr, on_evaluated, nullptr);
    }
    return G_SOURCE_CONTINUE;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("ready\n");
    std::fflush(stdout);
    g_unix_fd_add(0, G_IO_IN, on_input, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_message), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "floor://localhost/");
    gtk_main();
}
