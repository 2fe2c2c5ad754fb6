// The desktop's own tray host: a StatusNotifierItem wherever a watcher takes it, an XEmbed tray
// icon wherever none does, switching as watchers come and go.
#include "shell/dbus/tray.hpp"
#include "shell/gtk/native_app.hpp"
#include "shell/gtk/xembed_tray.hpp"
#include "shell/tray.hpp"

#include <memory>

namespace shell {
namespace {

class SwitchingPresentation final : public TrayPresentation {
public:
    explicit SwitchingPresentation(TrayIcon& icon) : icon_(icon) {
        sni_ = dbus::status_notifier_item(icon, [this](bool hosted) { on_hosted(hosted); });
    }
    void tooltip_changed() override {
        sni_->tooltip_changed();
        if (xembed_) xembed_->tooltip_changed();
    }
    void image_changed() override {
        sni_->image_changed();
        if (xembed_) xembed_->image_changed();
    }
    void menu_item_changed(const MenuItem& item) override {
        sni_->menu_item_changed(item);
        if (xembed_) xembed_->menu_item_changed(item);
    }

private:
    // The XEmbed icon is made only once a desktop turns out to need it, and not before the page's
    // first view: a GTK status icon loads fonts and theme parts that nothing else needs that early.
    void on_hosted(bool hosted) {
        hosted_ = hosted;
        if (hosted) {
            if (xembed_) xembed_->set_visible(false);
            return;
        }
        if (xembed_) {
            xembed_->set_visible(true);
            return;
        }
        if (xembed_waits_) return;
        xembed_waits_ = true;
        after_first_view([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            xembed_waits_ = false;
            // A watcher may have taken the icon meanwhile.
            if (hosted_) return;
            xembed_ = XEmbedTrayIcon::create(icon_);
            xembed_->set_visible(true);
        });
    }

    TrayIcon& icon_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the put-off work
    bool hosted_ = false;
    bool xembed_waits_ = false;
    std::unique_ptr<XEmbedTrayIcon> xembed_;
    std::unique_ptr<TrayPresentation> sni_;
};

class NativeTrayHost final : public TrayHost {
public:
    Result<std::unique_ptr<TrayPresentation>> present(const std::shared_ptr<TrayIcon>& icon) override {
        return std::unique_ptr<TrayPresentation>(std::make_unique<SwitchingPresentation>(*icon));
    }
};

}  // namespace

Result<TrayHandle> build_tray(TrayDescription description, const AppHandle& app) {
    if (auto* slot = app.try_managed_state<TrayHostSlot>(); slot && slot->host)
        return build_tray(std::move(description), app, *slot->host);
    static NativeTrayHost host;
    return build_tray(std::move(description), app, host);
}

}  // namespace shell
