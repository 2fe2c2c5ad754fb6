#include "shell/gtk/test_probe.hpp"

#include "shell/gtk/app.hpp"
#include "shell/gtk/events.hpp"
#include "shell/gtk/window.hpp"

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

const char* probe_path() {
    const char* path = std::getenv("BRIVEL_TEST_PROBE");
    return path && *path == '/' ? path : nullptr;
}

struct Connection {
    AppHandle app;
    GSocketConnection* socket;
    GDataInputStream* input;
    GOutputStream* output;
};

void read_next(Connection* connection);

void write_line(Connection* connection, const json& answer) {
    std::string line = answer.dump() + "\n";
    g_output_stream_write_all(connection->output, line.data(), line.size(), nullptr, nullptr, nullptr);
}

json window_list(const AppHandle& app) {
    json list = json::array();
    for (const auto& window : app.windows()) {
        GtkWindow* gtk = window->gtk_window();
        if (!gtk) continue;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
        WindowRect rect = window->current_rect();
        list.push_back({{"label", window->label()},
                        {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk)))},
                        {"xid", gdk && GDK_IS_X11_WINDOW(gdk) ? GDK_WINDOW_XID(gdk) : 0},
                        {"x", rect.x},
                        {"y", rect.y},
                        {"width", rect.width},
                        {"height", rect.height},
                        {"maximized", window->maximized()},
                        {"zoom", window->web_view() ? webkit_web_view_get_zoom_level(window->web_view()) : 0.0}});
    }
    return list;
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        write_line(connection, {{"ok", false}, {"error", error ? error->message : "evaluation failed"}});
        g_clear_error(&error);
    } else {
        json answer = nullptr;
        if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_json(value, 0);
            if (text) answer = json::parse(text, nullptr, false);
            g_free(text);
        }
        g_object_unref(value);
        write_line(connection, {{"ok", true}, {"value", answer}});
    }
    read_next(connection);
}

void handle_line(Connection* connection, const std::string& line) {
    json request = json::parse(line, nullptr, false);
    std::string op = request.is_object() ? request.value("op", "") : "";
    if (op == "windows") {
        write_line(connection, {{"ok", true}, {"value", window_list(connection->app)}});
    } else if (op == "open" && request.value("label", json()).is_string()) {
        // A window from its configuration entry, as the program would create it.
        const auto* config = connection->app.context().config.window(request["label"].get<std::string>());
        if (config && !connection->app.get_window(config->label)) connection->app.create_window(*config);
        write_line(connection, {{"ok", config != nullptr}});
    } else if (op == "emit" && request.value("event", json()).is_string()) {
        std::optional<std::string> target;
        if (request.value("target", json()).is_string()) target = request["target"].get<std::string>();
        auto windows = webviews_for_target(connection->app, target);
        for (int i = 0, n = request.value("repeat", 1); i < n; ++i)
            emit_to_webviews(windows, request["event"].get<std::string>(), request.value("payload", json()));
        write_line(connection, {{"ok", true}});
    } else if (op == "eval" && request.value("js", json()).is_string()) {
        auto window = connection->app.get_window(request.value("window", "main"));
        if (!window || !window->web_view()) {
            write_line(connection, {{"ok", false}, {"error", "no such window"}});
        } else {
            std::string body = request["js"].get<std::string>();
            webkit_web_view_call_async_javascript_function(window->web_view(), body.c_str(), -1, nullptr, nullptr,
                                                           nullptr, nullptr, on_evaluated, connection);
            return;  // the answer continues the reading
        }
    } else {
        write_line(connection, {{"ok", false}, {"error", "unknown request"}});
    }
    read_next(connection);
}

void close_connection(Connection* connection) {
    g_io_stream_close(G_IO_STREAM(connection->socket), nullptr, nullptr);
    g_object_unref(connection->input);
    g_object_unref(connection->socket);
    delete connection;
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    gsize length = 0;
    char* text = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    if (!text) {
        close_connection(connection);
        return;
    }
    std::string line(text, length);
    g_free(text);
    handle_line(connection, line);
}

void read_next(Connection* connection) {
    g_data_input_stream_read_line_async(connection->input, G_PRIORITY_DEFAULT, nullptr, on_line, connection);
}

gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
    auto* app = static_cast<AppHandle*>(data);
    auto* connection = new Connection{*app, G_SOCKET_CONNECTION(g_object_ref(socket)), nullptr, nullptr};
    connection->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)));
    connection->output = g_io_stream_get_output_stream(G_IO_STREAM(socket));
    read_next(connection);
    return TRUE;
}

}  // namespace

bool test_probe_enabled() { return probe_path() != nullptr; }

void start_test_probe(const AppHandle& app) {
    const char* path = probe_path();
    if (!path) return;
    unlink(path);
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
        print_error(std::string("test probe: ") + error->message);
        g_clear_error(&error);
    }
    g_object_unref(address);
    chmod(path, 0600);  // the test that asked for it, and nobody else
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), new AppHandle(app));
    g_socket_service_start(service);
}

}  // namespace shell
