/*
 * When the environment variable names an absolute path, listens on a Unix stream socket at that
 * path and answers JSON requests on each connection, one request per line and one answer line per
 * request. Per connection, control loops read_next → on_line → handle_line → write_line →
 * read_next. For "eval" the loop instead resumes in on_evaluated once the page answers, so
 * requests on one connection are answered strictly in the order they were sent. A connection's
 * Connection record is freed only when a read finds the end of the stream or fails.
 */
#include "shell/gtk/test_probe.hpp"

#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/gtk/native_window.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

using nlohmann::json;

// Only an absolute path counts: unset, empty or relative values give nullptr, which leaves the
// probe disabled.
const char* probe_path() {
    const char* path = std::getenv("BRIVEL_TEST_PROBE");
    return path && *path == '/' ? path : nullptr;
}

// Allocated in on_incoming and deleted in close_connection; its pointer is the data of every
// asynchronous step on the connection. The output stream is borrowed from the socket, not owned.
struct Connection {
    AppHandle app;
    glib::GObjectPtr<GSocketConnection> socket;
    glib::GObjectPtr<GDataInputStream> input;
    GOutputStream* output;  // the socket's own
};

void read_next(Connection* connection);

// dump() without indentation emits no newline, so each answer stays one line. The write blocks on
// the main thread, and its errors are ignored.
void write_line(Connection* connection, const json& answer) {
    std::string line = answer.dump() + "\n";
    g_output_stream_write_all(connection->output, line.data(), line.size(), nullptr, nullptr, nullptr);
}

json window_list(const AppHandle& app) {
    json list = json::array();
    for (const auto& shown : app.windows()) {
        NativeWindow* window = &native(*shown);
        GtkWindow* gtk = window->gtk_window();
        if (!gtk) continue;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
        WindowRect rect = window->current_rect();
        list.push_back({{"label", window->label()},
                        {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk)))},
                        {"xid", gdk && GDK_IS_X11_WINDOW(gdk) ? GDK_WINDOW_XID(gdk) : 0},
                        {"wayland", gdk && GDK_IS_WAYLAND_WINDOW(gdk)},
                        {"mapped", static_cast<bool>(gtk_widget_get_mapped(GTK_WIDGET(gtk)))},
                        {"x", rect.x},
                        {"y", rect.y},
                        {"width", rect.width},
                        {"height", rect.height},
                        {"maximized", window->maximized()},
                        {"placements", window->placement_requests()},
                        {"zoom", window->web_view() ? webkit_web_view_get_zoom_level(window->web_view()) : 0.0}});
    }
    return list;
}

// An undefined result is answered as null. Text that does not parse becomes a discarded value
// rather than throwing. Either way, reading resumes afterwards.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    glib::GErrorSlot error;
    auto value =
        glib::adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!value) {
        write_line(connection, {{"ok", false}, {"error", error ? error.message() : "evaluation failed"}});
    } else {
        json answer = nullptr;
        if (!jsc_value_is_undefined(value.get())) {
            glib::GCharsPtr<> text(jsc_value_to_json(value.get(), 0));
            if (text) answer = json::parse(text.get(), nullptr, false);
        }
        write_line(connection, {{"ok", true}, {"value", answer}});
    }
    read_next(connection);
}

// Gives an error object, null when there is no monitor, or [x, y, width, height]: a monitor at
// 1920,0 sized 2560x1440 becomes [1920, 0, 2560, 1440].
json monitor_json(const Result<std::optional<MonitorArea>>& answer) {
    if (!answer) return {{"error", answer.error()}};
    if (!answer.value()) return nullptr;
    const MonitorArea& area = *answer.value();
    return {area.position.x, area.position.y, area.size.width, area.size.height};
}

// The window questions of the shell's API, asked as a command would ask them.
json window_query(Window& window, const std::string& what) {
    if (what == "current_monitor") return monitor_json(window.current_monitor());
    if (what == "primary_monitor") return monitor_json(window.primary_monitor());
    if (what == "outer") {
        auto position = window.outer_position();
        auto size = window.outer_size();
        if (!position) return {{"error", position.error()}};
        if (!size) return {{"error", size.error()}};
        return {position.value().x, position.value().y, size.value().width, size.value().height};
    }
    return {{"error", "unknown window question"}};
}

// Malformed JSON parses to a discarded value that is not an object, so op is "" and the answer is
// "unknown request". Each branch writes exactly one line.
void handle_line(Connection* connection, const std::string& line) {
    json request = json::parse(line, nullptr, false);
    std::string op = request.is_object() ? request.value("op", "") : "";
    if (op == "windows") {
        write_line(connection, {{"ok", true}, {"value", window_list(connection->app)}});
    } else if (op == "open" && request.value("label", json()).is_string()) {
        // A window from its configuration entry, as the program would create it.
        const auto* config = connection->app.context().config.window(request["label"].get<std::string>());
        // A window is created only if none with that label exists yet. "ok" reports only whether
        // the configuration entry was found, so it is also true when the window already existed.
        if (config && !connection->app.get_window(config->label)) connection->app.create_window(*config);
        write_line(connection, {{"ok", config != nullptr}});
    } else if (op == "emit" && request.value("event", json()).is_string()) {
        std::optional<std::string> target;
        if (request.value("target", json()).is_string()) target = request["target"].get<std::string>();
        auto windows = webviews_for_target(connection->app, target);
        // A repeated event carries its own number instead of the payload when "numbered" is set.
        const bool numbered = request.value("numbered", false);
        // With repeat 3 and numbered set, the payloads are 0, 1 and 2. A repeat of 0 or less emits
        // nothing but still answers ok.
        for (int i = 0, n = request.value("repeat", 1); i < n; ++i)
            emit_to_webviews(windows, request["event"].get<std::string>(),
                             numbered ? json(i) : request.value("payload", json()));
        write_line(connection, {{"ok", true}});
    } else if (op == "window" && request.value("label", json()).is_string()) {
        auto window = connection->app.get_window(request["label"].get<std::string>());
        if (!window)
            write_line(connection, {{"ok", false}, {"error", "no such window"}});
        else
            write_line(connection, {{"ok", true}, {"value", window_query(*window, request.value("ask", ""))}});
    } else if (op == "eval" && request.value("js", json()).is_string()) {
        // Without a "window" field the script runs in the window labelled "main".
        auto found = connection->app.get_window(request.value("window", "main"));
        NativeWindow* window = found ? &native(*found) : nullptr;
        if (!window || !window->web_view()) {
            write_line(connection, {{"ok", false}, {"error", "no such window"}});
        } else {
            std::string body = request["js"].get<std::string>();
            // No read is pending while the script runs, so nothing frees the connection before
            // on_evaluated receives it.
            webkit_web_view_call_async_javascript_function(window->web_view(), body.c_str(), -1, nullptr, nullptr,
                                                           nullptr, nullptr, on_evaluated, connection);
            return;  // the answer continues the reading
        }
    } else {
        write_line(connection, {{"ok", false}, {"error", "unknown request"}});
    }
    read_next(connection);
}

// Closing the stream before delete; the GObjectPtr members then drop their references.
void close_connection(Connection* connection) {
    g_io_stream_close(G_IO_STREAM(connection->socket.get()), nullptr, nullptr);
    delete connection;
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    gsize length = 0;
    glib::GCharsPtr<> text(
        g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr));
    // Null means end of stream or a read error. An empty line is not null: it arrives with length
    // 0 and is answered as an unknown request.
    if (!text) {
        close_connection(connection);
        return;
    }
    handle_line(connection, std::string(text.get(), length));
}

void read_next(Connection* connection) {
    g_data_input_stream_read_line_async(connection->input.get(), G_PRIORITY_DEFAULT, nullptr, on_line, connection);
}

// The socket is retained so the connection outlives this signal emission. Returning TRUE marks the
// connection as handled.
gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
    auto* app = static_cast<AppHandle*>(data);
    auto* connection = new Connection{*app, glib::retain(socket),
                                      glib::adopt(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)))),
                                      g_io_stream_get_output_stream(G_IO_STREAM(socket))};
    read_next(connection);
    return TRUE;
}

}  // namespace

bool test_probe_enabled() { return probe_path() != nullptr; }

// A leftover file at the path is unlinked first so the bind can create the socket anew. A failed
// bind is only reported, and the service is started regardless.
void start_test_probe(const AppHandle& app) {
    const char* path = probe_path();
    if (!path) return;
    unlink(path);
    // Lives as long as the process: the tests talk to it until the end.
    GSocketService* service = g_socket_service_new();
    auto address = glib::adopt(g_unix_socket_address_new(path));
    glib::GErrorSlot error;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, error.out()))
        print_error(std::string("test probe: ") + error.message());
    // The chmod runs after the bind, because the socket file exists only once the listener has
    // created it.
    chmod(path, 0600);  // the test that asked for it, and nobody else
    // The heap copy of the handle is shared by every incoming connection and is never freed.
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), new AppHandle(app));
    g_socket_service_start(service);
}

}  // namespace shell
