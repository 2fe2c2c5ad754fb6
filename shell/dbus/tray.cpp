#include "shell/dbus/tray.hpp"

#include "shell/core/tray_model.hpp"
#include "shell/dbus/signal.hpp"
#include "shell/glib/gobject_ptr.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell::dbus {
namespace {

constexpr char watcher_name[] = "org.kde.StatusNotifierWatcher";
constexpr char item_interface[] = "org.kde.StatusNotifierItem";
constexpr char introspection_xml[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='ProvideXdgActivationToken'><arg name='token' type='s' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

using glib::GObjectPtr;

GDBusInterfaceInfo* item_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);  // kept for the process
    return node->interfaces[0];
}

GVariant* pixmaps(const std::optional<Image>& image) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (image) {
        auto argb = rgba_to_argb32_network(*image);
        if (!argb.empty()) {
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&builder, "(ii@ay)", gint32(image->width), gint32(image->height), bytes);
        }
    }
    return g_variant_builder_end(&builder);
}

class Item final : public TrayPresentation {
public:
    Item(TrayIcon& icon, HostedCallback on_hosted) : icon_(icon), on_hosted_(std::move(on_hosted)) {
        static unsigned next = 0;
        number_ = next++;
        // Each item on our one connection needs a path of its own; the first takes the usual one.
        path_ = number_ == 0 ? "/StatusNotifierItem" : "/StatusNotifierItem" + std::to_string(number_);
        bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(number_ + 1);
        menu_path_ = path_ + "/menu";
        glib::GErrorSlot error;
        bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!bus_) {
            set_hosted(false);  // no bus, so no watcher will ever come
            return;
        }
        build_menu();
        static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
        object_id_ = g_dbus_connection_register_object(bus_.get(), path_.c_str(), item_info(), &vtable, this, nullptr,
                                                       nullptr);
        name_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                on_name_acquired, nullptr, this, nullptr);
        watch_id_ = g_bus_watch_name_on_connection(bus_.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_watcher_appeared, on_watcher_vanished, this, nullptr);
    }

    ~Item() override {
        if (watch_id_) g_bus_unwatch_name(watch_id_);
        if (name_id_) g_bus_unown_name(name_id_);
        if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
        if (pending_) g_cancellable_cancel(pending_.get());
        for (auto& [item, menu_item] : menu_items_)
            g_signal_handlers_disconnect_by_data(menu_item, this);
    }

    void tooltip_changed() override {
        emit("NewToolTip");
        properties_changed("ToolTip");
    }
    void image_changed() override {
        icon_pixmap_.reset();
        emit("NewIcon");
        properties_changed("IconPixmap");
    }
    void menu_item_changed(const MenuItem& item) override {
        for (auto& [model, menu_item] : menu_items_)
            if (model == &item)
                dbusmenu_menuitem_property_set(menu_item, DBUSMENU_MENUITEM_PROP_LABEL, label(item).c_str());
    }

private:
    static std::string label(const MenuItem& item) { return escape_mnemonics(tray_display_text(item.text())); }

    void build_menu() {
        server_.reset(dbusmenu_server_new(menu_path_.c_str()));
        auto root = glib::adopt(dbusmenu_menuitem_new());
        if (icon_.menu()) {
            for (const auto& item : icon_.menu()->items()) {
                auto entry = glib::adopt(dbusmenu_menuitem_new());
                dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL, label(*item).c_str());
                dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item->enabled());
                g_signal_connect(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_activated), this);
                dbusmenu_menuitem_child_append(root.get(), entry.get());
                menu_items_.emplace_back(item.get(), entry.get());  // the root keeps it
            }
        }
        dbusmenu_server_set_root(server_.get(), root.get());
        root_ = std::move(root);
    }

    static void on_menu_activated(DbusmenuMenuitem* entry, guint, gpointer data) {
        auto* self = static_cast<Item*>(data);
        for (auto& [item, menu_item] : self->menu_items_)
            if (menu_item == entry) {
                // The handler may end the program or drop this item; nothing of ours is used after it.
                std::string id = item->id();
                self->icon_.menu_event(id);
                return;
            }
    }

    GVariant* property(const gchar* name) {
        std::string_view n = name;
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(icon_.id().c_str());
        if (n == "Title") return g_variant_new_string(tray_display_text(g_get_application_name() ? g_get_application_name() : icon_.id()).c_str());
        if (n == "Status") return g_variant_new_string("Active");
        if (n == "WindowId") return g_variant_new_int32(0);
        if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
            return g_variant_new_string("");
        if (n == "IconPixmap") {
            // Converted once per picture: the change signal carries it, and hosts then read it again.
            if (!icon_pixmap_) icon_pixmap_ = glib::sink(pixmaps(icon_.image()));
            return g_variant_ref(icon_pixmap_.get());
        }
        if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmaps(std::nullopt);
        if (n == "ToolTip") {
            // The title is plain text to every host; only the description (left empty) reads markup.
            std::string text = icon_.tooltip() ? tray_display_text(*icon_.tooltip()) : std::string();
            return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), text.c_str(), "");
        }
        if (n == "ItemIsMenu") return g_variant_new_boolean(icon_.menu_on_left_click());
        if (n == "Menu") return g_variant_new_object_path(server_ ? menu_path_.c_str() : "/");
        return nullptr;
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                     GError** error, gpointer data) {
        GVariant* value = static_cast<Item*>(data)->property(name);
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property '%s'", name);
        return value;
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Item*>(data);
        std::string_view m = method;
        // Answered first: a handler may end the program, and the host should not wait for a reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // A host on Wayland hands the token for the activation that follows.
        if (m == "ProvideXdgActivationToken") {
            const char* token = nullptr;
            g_variant_get(parameters, "(&s)", &token);
            hand_activation_token(token);
            return;
        }
        if (m != "Activate" && m != "SecondaryActivate") return;  // the host shows the menu itself
        gint32 x = 0, y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        TrayIconEvent event;
        event.kind = TrayIconEvent::Kind::click;
        event.button = m == "Activate" ? TrayIconEvent::Button::left : TrayIconEvent::Button::middle;
        event.state = TrayIconEvent::ButtonState::up;
        event.x = x;
        event.y = y;
        self->icon_.icon_event(std::move(event));
    }

    void emit(const char* signal) {
        if (!bus_) return;
        emit_after_answer(bus_.get(), path_, item_interface, signal, nullptr);
    }

    void properties_changed(const char* name) {
        if (!bus_) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        // A property comes floating or, when cached, as a reference of its own: either way one
        // reference is ours here, and the builder takes its own.
        glib::GVariantPtr value(g_variant_take_ref(property(name)));
        g_variant_builder_add(&changed, "{sv}", name, value.get());
        emit_after_answer(bus_.get(), path_, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                          g_variant_new("(sa{sv}as)", item_interface, &changed, nullptr));
    }

    void set_hosted(bool hosted) {
        if (hosted_ == hosted) return;
        hosted_ = hosted;
        if (on_hosted_) on_hosted_(hosted);
    }

    void register_with_watcher() {
        if (!have_name_ || !watcher_present_) return;
        if (pending_) g_cancellable_cancel(pending_.get());
        pending_ = glib::adopt(g_cancellable_new());
        // The watcher finds the item by our bus name at the usual path; other items by their path.
        std::string service = number_ == 0 ? bus_name_ : path_;
        g_dbus_connection_call(bus_.get(), watcher_name, "/StatusNotifierWatcher", watcher_name,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, pending_.get(), on_registered, this);
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
        glib::GErrorSlot error;
        auto reply = glib::GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // `data` may be gone
        auto* self = static_cast<Item*>(data);
        self->pending_.reset();
        self->set_hosted(!error);
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Item*>(data);
        self->have_name_ = true;
        self->register_with_watcher();
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<Item*>(data);
        self->watcher_present_ = true;
        self->register_with_watcher();
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Item*>(data);
        self->watcher_present_ = false;
        if (self->pending_) {
            g_cancellable_cancel(self->pending_.get());
            self->pending_.reset();
        }
        self->set_hosted(false);
    }

    TrayIcon& icon_;
    HostedCallback on_hosted_;
    unsigned number_ = 0;
    std::string path_, bus_name_, menu_path_;
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<DbusmenuServer> server_;
    GObjectPtr<DbusmenuMenuitem> root_;
    std::vector<std::pair<const MenuItem*, DbusmenuMenuitem*>> menu_items_;
    GObjectPtr<GCancellable> pending_;
    glib::GVariantPtr icon_pixmap_;  // the image as IconPixmap, made when first asked for
    guint object_id_ = 0, name_id_ = 0, watch_id_ = 0;
    bool have_name_ = false, watcher_present_ = false;
    std::optional<bool> hosted_;  // none until the first answer, which is always told
};

}  // namespace

std::unique_ptr<TrayPresentation> status_notifier_item(TrayIcon& icon, HostedCallback on_hosted) {
    return std::make_unique<Item>(icon, std::move(on_hosted));
}

}  // namespace shell::dbus
