#include "shell/dbus/notifications.hpp"

#include "shell/dbus/bus_text.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/main_thread.hpp"
#include "shell/services.hpp"

#include <gio/gio.h>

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
    std::string app_name, title, body;
};

// What the program knows of the notification server, main thread only. Whether bodies are read
// as markup is asked once per server: the name's owner changing (a server restarting or another
// one taking over) drops the answer, since the next server may read bodies differently.
struct Server {
    glib::GObjectPtr<GDBusConnection> bus;
    bool connecting = false;
    std::optional<bool> reads_markup;
    unsigned owner_generation = 0;  // counts owner changes, to tell an answer that came too late
    bool asking = false;
    std::vector<Request> waiting;  // for the bus or for the server's capabilities, in order
};

Server& server() {
    static Server* state = new Server;  // lives as long as the process: replies may come at its end
    return *state;
}

// The parts of a Notify call that never change, made once: no actions, no hints.
GVariant* no_actions() {
    static GVariant* value = g_variant_ref_sink(g_variant_new_strv(nullptr, 0));
    return value;
}

GVariant* no_hints() {
    static GVariant* value = g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    return value;
}

// A text as D-Bus can carry it, handed to the message without another copy (bodies may be long).
GVariant* text_value(const std::string& text, bool escape_markup) {
    glib::GCharsPtr<> valid = bus_text(text);
    if (escape_markup) valid.reset(g_markup_escape_text(valid.get(), -1));
    return g_variant_new_take_string(valid.release());
}

void notify(GDBusConnection* bus, const Request& request, bool reads_markup) {
    // The server's answer (the notification's id) is of no use to us, so the call asks for none:
    // the server does not write one, the bus does not route it, and our bus thread has none to
    // read and throw away.
    std::shared_ptr<GDBusMessage> call =
        glib::adopt(g_dbus_message_new_method_call(bus_name, object_path, interface_name, "Notify"));
    g_dbus_message_set_flags(call.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    GVariant* fields[] = {text_value(request.app_name, false), g_variant_new_uint32(0), g_variant_new_string(""),
                          text_value(request.title, false),    text_value(request.body, reads_markup),
                          no_actions(),                        no_hints(),
                          g_variant_new_int32(-1)};
    g_dbus_message_set_body(call.get(), g_variant_new_tuple(fields, G_N_ELEMENTS(fields)));
    after_answer([bus = std::shared_ptr<GDBusConnection>(glib::retain(bus)), call] {
        g_dbus_connection_send_message(bus.get(), call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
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
    auto waiting = std::exchange(s.waiting, {});
    if (!capabilities) return;  // no server: nothing can show them
    bool markup = reads_body_markup(capabilities.get());
    // An answer from a server that has since been replaced still serves the notifications that
    // waited for it, but the next ones ask the new server.
    if (GPOINTER_TO_UINT(asked_generation) == s.owner_generation) s.reads_markup = markup;
    for (const auto& request : waiting) notify(s.bus.get(), request, markup);
}

void ask_capabilities() {
    auto& s = server();
    if (s.asking || s.waiting.empty()) return;
    s.asking = true;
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
        s.waiting.clear();  // no bus, no server; the next notification tries again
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
    if (s.bus && s.reads_markup) {
        notify(s.bus.get(), request, *s.reads_markup);
        return;
    }
    s.waiting.push_back(std::move(request));
    if (s.bus) {
        ask_capabilities();
    } else if (!s.connecting) {
        // The bus connection is the process's shared one; getting it is asynchronous too, so that
        // no caller waits on the bus.
        s.connecting = true;
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
    }
}

class Notifier final : public Plugin {
public:
    std::string_view name() const override { return "notification"; }
    std::optional<std::string> initialize(AppHandle& app) override {
        app.manage(NotificationService{[app_name = app.context().config.product_name](const std::string& title,
                                                                                       const std::string& body) {
            send_notification(app_name, title, body);
        }});
        return std::nullopt;
    }
};

}  // namespace

void send_notification(std::string app_name, std::string title, std::string body) {
    post_to_main_thread([request = Request{std::move(app_name), std::move(title), std::move(body)}]() mutable {
        send(std::move(request));
    });
}

}  // namespace shell::dbus

namespace shell {

std::unique_ptr<Plugin> desktop_notifier() { return std::make_unique<dbus::Notifier>(); }

}  // namespace shell
