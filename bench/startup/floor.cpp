// The start-up floor: the least a GTK + WebKitGTK program can do to show a page
// of its own. Brivel's start-up and memory are measured against this program in
// the same run, so it must stay bare: one window, one web view, one page served
// from memory through a custom scheme, and one script message that says the
// page's script ran.
#include <cstdio>
#include <csignal>

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

namespace {

// One word of text on the dark ground: painting anything beyond a plain colour starts WebKit's
// painting machinery (on a machine without a GPU, ~25 MiB of software GL), which every real page
// pays, so a floor that painted nothing would charge that engine cost to the program.
constexpr char page_html[] =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body style=\"margin:0;background:#0c0c22;color:#fff;font:600 14px sans-serif\"><div id=\"root\">Brivel</div>"
    "<script>document.getElementById('root').dataset.view='main';"
    "window.webkit.messageHandlers.floor.postMessage('mounted');</script>"
    "</body></html>";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    // Static data: the stream must not free it.
    GInputStream* stream = g_memory_input_stream_new_from_data(page_html, sizeof page_html - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof page_html - 1, "text/html");
    g_object_unref(stream);
}

void on_mounted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    // The driver stops its clock on this line; flush so it is not held in a buffer.
    std::fputs("mounted\n", stdout);
    std::fflush(stdout);
}

gboolean quit_loop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    g_unix_signal_add(SIGTERM, quit_loop, nullptr);
    g_unix_signal_add(SIGINT, quit_loop, nullptr);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "floor", serve_page, nullptr, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_mounted), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "floor");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The window takes the view's floating reference; the view keeps its own on the manager.
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
