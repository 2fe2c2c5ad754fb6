#include "shell/dbus/notifications.hpp"

#include "shell/dbus/bus_text.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/main_thread.hpp"
#include "shell/services.hpp"

#include <dbus/dbus.h>
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace shell::dbus {
namespace {

constexpr char bus_name[] = "org.freedesktop.Notifications";
constexpr char object_path[] = "/org/freedesktop/Notifications";
constexpr char interface_name[] = "org.freedesktop.Notifications";

struct Request {
    NotificationSender from;
    std::string title, body;
    std::size_t size() const {
        return from.app_name.size() + from.app_icon.size() + from.desktop_entry.size() + title.size() + body.size();
    }
};

// What may wait for the bus, the server's capabilities or the writer: a server that takes its time
// to answer must not grow the program. Past either bound a notification is dropped, and the first
// one dropped while the others wait says so once.
constexpr std::size_t max_waiting = 32;
constexpr std::size_t max_waiting_bytes = 1024 * 1024;

// The Notify calls' own connection to the session bus, libdbus's: it writes a call from the thread
// that sends it. GDBus hands every message to its own thread, and where waking a thread is dear
// (a virtual machine) that hand-over cost more than the rest of a notification: a burst of them
// took twice as long from the page. libdbus opens and authenticates a connection with blocking
// calls, so that is done on a worker thread. GDBus keeps the rest: the capabilities question and
// the name's owner changes.
struct DBusConnectionClose {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Writer = std::unique_ptr<DBusConnection, DBusConnectionClose>;

// What the program knows of the notification server, main thread only. Whether bodies are read
// as markup is asked once per server: the name's owner changing (a server restarting or another
// one taking over) drops the answer, since the next server may read bodies differently.
struct Server {
    glib::GObjectPtr<GDBusConnection> bus;
    bool connecting = false;
    std::optional<bool> reads_markup;
    unsigned owner_generation = 0;  // counts owner changes, to tell an answer that came too late
    bool asking = false;
    std::optional<bool> answer;  // the last answer, for the notifications that waited on it
    Writer writer;
    bool opening_writer = false;
    guint writing_watch = 0;  // while the writer has bytes the bus could not take at once
    guint reading_watch = 0;  // for what the bus sends the writer's connection
    std::vector<Request> waiting;  // for the bus, the server's capabilities or the writer, in order
    std::size_t waiting_bytes = 0;
    bool dropping = false;  // told once for each time notifications wait

    std::vector<Request> take_waiting() {
        waiting_bytes = 0;
        dropping = false;
        return std::exchange(waiting, {});
    }
};

Server& server() {
    static Server* state = new Server;  // lives as long as the process: replies may come at its end
    return *state;
}

void append_text(DBusMessageIter* args, const std::string& text, bool escape_markup) {
    glib::GCharsPtr<> valid = bus_text(text);
    if (escape_markup) valid.reset(g_markup_escape_text(valid.get(), -1));
    const char* value = valid.get();
    dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &value);
}

// The hints: the desktop entry alone.
void append_hints(DBusMessageIter* args, const std::string& desktop_entry) {
    DBusMessageIter hints, entry, variant;
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    if (!desktop_entry.empty()) {
        const char* key = "desktop-entry";
        dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant);
        append_text(&variant, desktop_entry, false);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&hints, &entry);
    }
    dbus_message_iter_close_container(args, &hints);
}

void append_empty_array(DBusMessageIter* args, const char* element_type) {
    DBusMessageIter array;
    dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, element_type, &array);
    dbus_message_iter_close_container(args, &array);
}

gboolean write_rest(gint, GIOCondition, gpointer) {
    auto& s = server();
    // Writes what the socket takes now.
    if (s.writer && dbus_connection_read_write(s.writer.get(), 0) && dbus_connection_has_messages_to_send(s.writer.get()))
        return G_SOURCE_CONTINUE;
    s.writing_watch = 0;
    return G_SOURCE_REMOVE;
}

void keep_writing();

// Whatever the bus sends the writer's connection is read as it comes and answered as libdbus does
// for a connection that serves nothing: a method call gets its error, a ping its answer, a signal
// is dropped. Left unread, messages addressed to the connection piled up in the bus daemon (half a
// gigabyte for a flood of them).
gboolean read_incoming(gint, GIOCondition, gpointer) {
    auto& s = server();
    if (!s.writer || !dbus_connection_read_write(s.writer.get(), 0)) {
        s.reading_watch = 0;
        return G_SOURCE_REMOVE;
    }
    while (dbus_connection_dispatch(s.writer.get()) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    keep_writing();  // the answers
    return G_SOURCE_CONTINUE;
}

void drop_writer() {
    auto& s = server();
    if (s.writing_watch) g_source_remove(std::exchange(s.writing_watch, 0));
    if (s.reading_watch) g_source_remove(std::exchange(s.reading_watch, 0));
    s.writer.reset();
}

// What a full socket left unwritten is written as the bus takes it, without waiting for the next
// notification to push it out.
void keep_writing() {
    auto& s = server();
    if (s.writing_watch || !dbus_connection_has_messages_to_send(s.writer.get())) return;
    int fd = -1;
    if (!dbus_connection_get_socket(s.writer.get(), &fd)) return;
    s.writing_watch = g_unix_fd_add(fd, G_IO_OUT, write_rest, nullptr);
}

void notify(const Request& request, bool reads_markup) {
    std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)> call(
        dbus_message_new_method_call(bus_name, object_path, interface_name, "Notify"), &dbus_message_unref);
    if (!call) return;
    // The server's answer (the notification's id) is of no use to us, so the call asks for none:
    // the server does not write one and the bus does not route it.
    dbus_message_set_no_reply(call.get(), TRUE);
    DBusMessageIter args;
    dbus_message_iter_init_append(call.get(), &args);
    const dbus_uint32_t replaces_id = 0;
    const dbus_int32_t expire_timeout = -1;
    append_text(&args, request.from.app_name, false);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces_id);
    append_text(&args, request.from.app_icon, false);
    append_text(&args, request.title, false);
    append_text(&args, request.body, reads_markup);
    append_empty_array(&args, DBUS_TYPE_STRING_AS_STRING);  // actions
    append_hints(&args, request.from.desktop_entry);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire_timeout);
    // Written once the page has its answer: the page's call does not wait for the socket.
    after_answer([call = std::shared_ptr<DBusMessage>(call.release(), &dbus_message_unref)] {
        auto& s = server();
        if (!s.writer) return;
        dbus_connection_send(s.writer.get(), call.get(), nullptr);
        keep_writing();
    });
}

void open_writer();

// Sends what waited once the server's answer and the writer are both there; opens the writer
// meanwhile, while the answer may still be on its way.
void send_waiting() {
    auto& s = server();
    if (s.waiting.empty()) return;
    if (!s.writer) {
        open_writer();
        return;
    }
    if (!s.answer) return;
    bool markup = *s.answer;
    for (const auto& request : s.take_waiting()) notify(request, markup);
}

void on_writer(GObject*, GAsyncResult* result, gpointer) {
    auto& s = server();
    s.opening_writer = false;
    Writer writer(static_cast<DBusConnection*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
    if (!writer) {
        s.take_waiting();  // no bus: nothing can show them; the next notification tries again
        return;
    }
    s.writer = std::move(writer);
    int fd = -1;
    if (dbus_connection_get_socket(s.writer.get(), &fd)) s.reading_watch = g_unix_fd_add(fd, G_IO_IN, read_incoming, nullptr);
    send_waiting();
}

void open_writer() {
    auto& s = server();
    if (s.opening_writer) return;
    s.opening_writer = true;
    glib::GObjectPtr<GTask> task = glib::adopt(g_task_new(nullptr, nullptr, on_writer, nullptr));
    g_task_run_in_thread(task.get(), [](GTask* task, gpointer, gpointer, GCancellable*) {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        dbus_error_free(&error);
        // A bus that goes away must not end the program, as libdbus would by default.
        if (connection) dbus_connection_set_exit_on_disconnect(connection, FALSE);
        g_task_return_pointer(task, connection, [](gpointer connection) {
            DBusConnectionClose{}(static_cast<DBusConnection*>(connection));
        });
    });
}

bool reads_body_markup(GVariant* capabilities) {
    glib::GVariantPtr list(g_variant_get_child_value(capabilities, 0));
    gsize count = 0;
    std::unique_ptr<const gchar*, glib::GFreeDeleter> names(g_variant_get_strv(list.get(), &count));
    for (gsize i = 0; i < count; ++i)
        if (g_strcmp0(names.get()[i], "body-markup") == 0) return true;
    return false;
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer asked_generation) {
    auto& s = server();
    s.asking = false;
    glib::GErrorSlot error;
    glib::GVariantPtr capabilities(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (!capabilities) {
        s.take_waiting();  // no server: nothing can show them
        return;
    }
    bool markup = reads_body_markup(capabilities.get());
    // An answer from a server that has since been replaced still serves the notifications that
    // waited for it, but the next ones ask the new server.
    if (GPOINTER_TO_UINT(asked_generation) == s.owner_generation) s.reads_markup = markup;
    s.answer = markup;
    send_waiting();
}

void ask_capabilities() {
    auto& s = server();
    if (s.asking || s.waiting.empty()) return;
    s.asking = true;
    s.answer.reset();
    g_dbus_connection_call(s.bus.get(), bus_name, object_path, interface_name, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities,
                           GUINT_TO_POINTER(s.owner_generation));
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      gpointer) {
    auto& s = server();
    ++s.owner_generation;
    s.reads_markup.reset();
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
    auto& s = server();
    s.connecting = false;
    glib::GErrorSlot error;
    glib::GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
    if (!bus) {
        s.take_waiting();  // no bus, no server; the next notification tries again
        return;
    }
    s.bus = std::move(bus);
    // Subscribed before the first question, so that no change of owner after it goes unseen.
    g_dbus_connection_signal_subscribe(
        s.bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        bus_name, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, nullptr, nullptr);
    ask_capabilities();
}

void send(Request request) {
    auto& s = server();
    // A writer whose bus went away is dropped; the notification waits for a new one.
    if (s.writer && !dbus_connection_get_is_connected(s.writer.get())) drop_writer();
    if (s.bus && s.reads_markup && s.writer && s.waiting.empty()) {
        notify(request, *s.reads_markup);
        return;
    }
    if (s.waiting.size() >= max_waiting || s.waiting_bytes + request.size() > max_waiting_bytes) {
        if (!std::exchange(s.dropping, true))
            std::fprintf(stderr, "brivel: notifications dropped while the notification server is not ready (more than "
                                 "%zu, or %zu bytes, waiting)\n",
                         max_waiting, max_waiting_bytes);
        return;
    }
    s.waiting_bytes += request.size();
    s.waiting.push_back(std::move(request));
    if (!s.bus) {
        if (!s.connecting) {
            // The bus connection is the process's shared one; getting it is asynchronous too, so
            // that no caller waits on the bus.
            s.connecting = true;
            g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
        }
    } else if (!s.reads_markup) {
        ask_capabilities();
    } else {
        s.answer = s.reads_markup;
    }
    send_waiting();
}

class Notifier final : public Plugin {
public:
    std::string_view name() const override { return "notification"; }
    std::optional<std::string> initialize(AppHandle& app) override {
        // The packaged icons and the desktop entry are named as the packaging names them: the icons
        // by the program's identifier, the entry by its product name.
        const auto& config = app.context().config;
        app.manage(NotificationService{[from = NotificationSender{config.product_name, config.identifier,
                                                                  config.product_name}](const std::string& title,
                                                                                        const std::string& body) {
            send_notification(from, title, body);
        }});
        return std::nullopt;
    }
};

}  // namespace

void send_notification(NotificationSender from, std::string title, std::string body) {
    post_to_main_thread([request = Request{std::move(from), std::move(title), std::move(body)}]() mutable {
        send(std::move(request));
    });
}

}  // namespace shell::dbus

namespace shell {

std::unique_ptr<Plugin> desktop_notifier() { return std::make_unique<dbus::Notifier>(); }

}  // namespace shell
