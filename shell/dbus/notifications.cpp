#include "shell/dbus/notifications.hpp"

#include "shell/dbus/bus_text.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/services.hpp"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace shell::dbus {
namespace {

constexpr char bus_name[] = "org.freedesktop.Notifications";
constexpr char object_path[] = "/org/freedesktop/Notifications";
constexpr char interface_name[] = "org.freedesktop.Notifications";

struct Request {
    std::string app_name, title, body;
};

std::string dbus_text(const std::string& text) { return bus_text(text).get(); }

void on_notified(GObject* source, GAsyncResult* result, gpointer) {
    glib::GErrorSlot error;
    glib::GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
}

bool reads_body_markup(GVariant* capabilities) {
    glib::GVariantPtr list(g_variant_get_child_value(capabilities, 0));
    gsize count = 0;
    std::unique_ptr<const gchar*, glib::GFreeDeleter> names(g_variant_get_strv(list.get(), &count));
    for (gsize i = 0; i < count; ++i)
        if (g_strcmp0(names.get()[i], "body-markup") == 0) return true;
    return false;
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    auto* bus = G_DBUS_CONNECTION(source);
    glib::GErrorSlot error;
    glib::GVariantPtr capabilities(g_dbus_connection_call_finish(bus, result, error.out()));
    if (!capabilities) return;  // no server: nothing can show it
    std::string body = dbus_text(request->body);
    if (reads_body_markup(capabilities.get())) {
        glib::GCharsPtr<> escaped(g_markup_escape_text(body.data(), static_cast<gssize>(body.size())));
        body = escaped.get();
    }
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    std::string app_name = dbus_text(request->app_name), title = dbus_text(request->title);
    g_dbus_connection_call(bus, bus_name, object_path, interface_name, "Notify",
                           g_variant_new("(susssasa{sv}i)", app_name.c_str(), guint32{0}, "", title.c_str(),
                                         body.c_str(), &actions, &hints, gint32{-1}),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    glib::GErrorSlot error;
    glib::GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
    if (!bus) return;
    // Whether the body may hold markup is the server's to say, so ask each time: the server
    // may have been replaced since the last notification.
    g_dbus_connection_call(bus.get(), bus_name, object_path, interface_name, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities,
                           request.release());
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
    // The bus connection is the process's shared one; getting it is asynchronous too, so that no
    // caller waits on the bus.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus,
              new Request{std::move(app_name), std::move(title), std::move(body)});
}

}  // namespace shell::dbus

namespace shell {

std::unique_ptr<Plugin> desktop_notifier() { return std::make_unique<dbus::Notifier>(); }

}  // namespace shell
