#include "shell/gtk/xembed_tray.hpp"

#include "shell/core/tray_model.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/gtk/pixbuf.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// GtkStatusIcon is GTK 3's XEmbed tray icon; it is deprecated in favour of the bus protocol, which
// is what the program uses wherever a watcher exists.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell {
namespace {

using glib::GObjectPtr;

class StatusIcon final : public XEmbedTrayIcon {
public:
    explicit StatusIcon(TrayIcon& icon) : icon_(icon), status_(glib::adopt(gtk_status_icon_new())) {
        gtk_status_icon_set_visible(status_.get(), FALSE);
        // The name the bus item shows as its title, so both trays call the icon the same.
        const char* name = g_get_application_name() ? g_get_application_name() : icon.id().c_str();
        gtk_status_icon_set_name(status_.get(), name);
        gtk_status_icon_set_title(status_.get(), name);
        image_changed();
        tooltip_changed();
        build_menu();
        g_signal_connect(status_.get(), "button-press-event", G_CALLBACK(on_press), this);
        g_signal_connect(status_.get(), "button-release-event", G_CALLBACK(on_release), this);
        g_signal_connect(status_.get(), "popup-menu", G_CALLBACK(on_popup), this);
        g_signal_connect(status_.get(), "size-changed", G_CALLBACK(on_size_changed), this);
    }

    ~StatusIcon() override {
        g_signal_handlers_disconnect_by_data(status_.get(), this);
        gtk_status_icon_set_visible(status_.get(), FALSE);
        if (menu_) gtk_widget_destroy(menu_);
    }

    void set_visible(bool visible) override { gtk_status_icon_set_visible(status_.get(), visible); }

    void tooltip_changed() override {
        // Plain text: the toolkit does not read markup into it.
        std::string text = icon_.tooltip() ? tray_display_text(*icon_.tooltip()) : std::string();
        gtk_status_icon_set_tooltip_text(status_.get(), text.empty() ? nullptr : text.c_str());
    }

    void image_changed() override {
        const auto& image = icon_.image();
        auto pixbuf = image ? pixbuf_from_rgba(*image) : nullptr;
        if (!pixbuf) {
            gtk_status_icon_set_from_icon_name(status_.get(), "application-x-executable");
            return;
        }
        // The toolkit draws a picture at its own size and only ever makes it smaller, to whichever
        // edge it takes for the slot's: in a slot 32 wide and 30 high a 32-pixel picture lost its
        // bottom rows. It gets the picture at the edge the tray fixes, aspect kept.
        const int width = gdk_pixbuf_get_width(pixbuf.get()), height = gdk_pixbuf_get_height(pixbuf.get());
        if (slot_ > 0 && (width != slot_ || height != slot_) && width > 0 && height > 0) {
            const double scale = double(slot_) / std::max(width, height);
            const int w = std::max(1, int(width * scale + 0.5)), h = std::max(1, int(height * scale + 0.5));
            pixbuf = glib::adopt(gdk_pixbuf_scale_simple(pixbuf.get(), w, h, GDK_INTERP_HYPER));
        }
        gtk_status_icon_set_from_pixbuf(status_.get(), pixbuf.get());
    }

    void menu_item_changed(const MenuItem& item) override {
        for (auto& [model, widget] : items_)
            if (model == &item) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), tray_display_text(item.text()).c_str());
    }

private:
    void build_menu() {
        if (!icon_.menu()) return;
        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
        for (const auto& item : icon_.menu()->items()) {
            // "with_label", not "with_mnemonic": an underscore in the text stays an underscore.
            GtkWidget* widget = gtk_menu_item_new_with_label(tray_display_text(item->text()).c_str());
            gtk_widget_set_sensitive(widget, item->enabled());
            g_signal_connect(widget, "activate", G_CALLBACK(on_item), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
            gtk_widget_show(widget);
            items_.emplace_back(item.get(), widget);
        }
    }

    static void on_item(GtkMenuItem* widget, gpointer data) {
        auto* self = static_cast<StatusIcon*>(data);
        for (auto& [model, w] : self->items_)
            if (w == GTK_WIDGET(widget)) {
                std::string id = model->id();
                self->icon_.menu_event(id);
                return;
            }
    }

    static TrayIconEvent::Button button_of(guint button) {
        if (button == 2) return TrayIconEvent::Button::middle;
        if (button == 3) return TrayIconEvent::Button::right;
        return TrayIconEvent::Button::left;
    }

    void report(TrayIconEvent::Kind kind, const GdkEventButton* event, TrayIconEvent::ButtonState state) {
        TrayIconEvent out;
        out.kind = kind;
        out.button = button_of(event->button);
        out.state = state;
        out.x = event->x_root;
        out.y = event->y_root;
        icon_.icon_event(std::move(out));
    }

    static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<StatusIcon*>(data);
        if (event->button > 3) return FALSE;
        if (event->type == GDK_2BUTTON_PRESS) {
            self->report(TrayIconEvent::Kind::double_click, event, TrayIconEvent::ButtonState::down);
            self->after_double_ = true;
            return FALSE;
        }
        if (event->type != GDK_BUTTON_PRESS) return FALSE;
        self->report(TrayIconEvent::Kind::click, event, TrayIconEvent::ButtonState::down);
        if (event->button == 1 && self->icon_.menu_on_left_click()) self->popup(event->button, event->time);
        return FALSE;
    }

    static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<StatusIcon*>(data);
        if (event->button > 3) return FALSE;
        // The release that ends a double click belongs to it, not to a single click.
        bool after_double = std::exchange(self->after_double_, false);
        if (!after_double) self->report(TrayIconEvent::Kind::click, event, TrayIconEvent::ButtonState::up);
        return FALSE;
    }

    // The tray gave the icon a slot of a new size.
    static gboolean on_size_changed(GtkStatusIcon* status, gint, gpointer data) {
        auto* self = static_cast<StatusIcon*>(data);
        GdkRectangle area{};
        GtkOrientation orientation = GTK_ORIENTATION_HORIZONTAL;
        if (!gtk_status_icon_get_geometry(status, nullptr, &area, &orientation) || area.width <= 0 || area.height <= 0)
            return FALSE;  // the toolkit's own fitting then
        // The tray fixes the edge across its run of icons (a row's height, a column's width); along
        // the run it gives an icon what the icon asks for, which follows our own picture.
        const int slot = orientation == GTK_ORIENTATION_HORIZONTAL ? area.height : area.width;
        if (slot != self->slot_) {
            self->slot_ = slot;
            self->image_changed();
        }
        return TRUE;
    }

    static void on_popup(GtkStatusIcon*, guint button, guint time, gpointer data) {
        static_cast<StatusIcon*>(data)->popup(button, time);
    }

    void popup(guint button, guint32 time) {
        if (!menu_) return;
        gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, status_.get(), button, time);
    }

    TrayIcon& icon_;
    GObjectPtr<GtkStatusIcon> status_;
    GtkWidget* menu_ = nullptr;  // one reference of ours, dropped by gtk_widget_destroy
    std::vector<std::pair<const MenuItem*, GtkWidget*>> items_;
    bool after_double_ = false;
    int slot_ = 0;  // the edge the tray fixes for its icons (a row's height), once it has given one
};

}  // namespace

std::unique_ptr<XEmbedTrayIcon> XEmbedTrayIcon::create(TrayIcon& icon) { return std::make_unique<StatusIcon>(icon); }

}  // namespace shell
