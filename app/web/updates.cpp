// The page's update flow: periodic checks, the offer in the title bar or the mobile banner, and the
// installation.
#include "app/web/updates.hpp"

#include <optional>
#include <string>

#include "app/core/bridge_data.hpp"
#include "app/core/i18n.hpp"
#include "app/core/reactive.hpp"
#include "app/core/release.hpp"
#include "app/core/tasks.hpp"
#include "app/web/bridge.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/confirm.hpp"
#include "app/web/desktop.hpp"
#include "app/web/glue.hpp"
#include "app/web/platform.hpp"
#include "app/web/toasts.hpp"
#include "app/web/view.hpp"
#include "app/web/voice.hpp"

namespace app::web {

namespace {

constexpr std::uint32_t first_check_ms = 60'000;
constexpr std::uint32_t check_interval_ms = 21'600'000;  // six hours

// Installed from the store, the mobile host updates through the store.
constexpr std::string_view play_store = "com.android.vending";

// The mobile host cannot install through the shell: it reads the project's latest release and offers
// its application package for download. A failed request or a document that does not read offers
// nothing and says nothing.
void release_listing_check() {
    when_settled(glue::fetch_text(release_listing_url), [](std::string answer) {
        const std::optional<Json> body = parse_json(answer);
        const std::string* text = body ? body->as_string() : nullptr;
        if (text == nullptr) return;
        if (std::optional<UpdateOffer> offer = offer_from_release(*text, page_version)) {
            store().update_offer.set(std::move(offer));
        }
    });
}

// The version whose banner the user put off; a later offer of another version shows again.
rx::Signal<std::optional<std::string>>& banner_put_off() {
    static rx::Signal<std::optional<std::string>>* put_off = nullptr;
    if (put_off == nullptr) {
        // Lives as long as the page: owned by no view.
        rx::Graph::with_owner(nullptr, [&] {
            put_off = new rx::Signal<std::optional<std::string>>(rx::create_signal(std::optional<std::string>{}));
        });
    }
    return *put_off;
}

El banner_for_offer() {
    El banner = dom::element("div", "update-banner");
    dom::set_attribute(banner, "role", "status");
    El text = dom::element("span", "update-banner-text");
    view::bind_text(text, [] {
        const std::optional<UpdateOffer> offer = store().update_offer.get();
        return i18n::t("shell.update_out", {{"version", offer ? offer->version : ""}});
    });
    dom::append_child(banner, text);

    El download = dom::element("button", "update-banner-download");
    dom::set_attribute(download, "type", "button");
    view::bind_text(download, [] { return i18n::t("shell.download"); });
    on(download, "click", [](JsRef) {
        const std::optional<UpdateOffer> offer = store().update_offer.get_untracked();
        if (!offer) return;
        if (offer->url) open_link(*offer->url);
        banner_put_off().set(offer->version);
    });
    dom::append_child(banner, download);

    El later = dom::element("button", "update-banner-later");
    dom::set_attribute(later, "type", "button");
    view::bind_text(later, [] { return i18n::t("shell.later"); });
    on(later, "click", [](JsRef) {
        if (const std::optional<UpdateOffer> offer = store().update_offer.get_untracked()) {
            banner_put_off().set(offer->version);
        }
    });
    dom::append_child(banner, later);
    return banner;
}

}  // namespace

void schedule_update_checks() {
    const Environment& env = environment();
    if (!env.desktop) return;
    if (env.android && glue::android_installer() == play_store) return;
    set_timeout(first_check_ms, [] { spawn(page_update_check); });
    set_interval(check_interval_ms, [] { spawn(page_update_check); });
}

void page_update_check() {
    if (environment().android) {
        release_listing_check();
        return;
    }
    invoke("check_update", Json::object(), [](Json answer) {
        // No version (null included) leaves an earlier offer standing.
        if (std::optional<UpdateOffer> offer = offer_from_check(answer)) store().update_offer.set(std::move(offer));
    });
}

El update_banner() {
    El slot = dom::element("div", "update-banner-slot");
    view::show_when(slot, El(), [] {
        const std::optional<UpdateOffer> offer = store().update_offer.get();
        return offer.has_value() && banner_put_off().get() != offer->version;
    }, banner_for_offer);
    return slot;
}

void offer_update_install() {
    if (!current_call().get_untracked()) {
        spawn(install_pending_update);
        return;
    }
    ask_confirm({i18n::t("desktop.update_confirm.title"), i18n::t("desktop.update_confirm.text"),
                 i18n::t("desktop.update_confirm.ok"), [] { spawn(install_pending_update); }});
}

void install_pending_update() {
    // A working installation restarts the program before any answer arrives: every answer is a failure.
    invoke("install_update", Json::object(), [](Json) {
        store().update_offer.set(std::nullopt);
        show_toast(i18n::t("desktop.update_failed"));
    });
}

}  // namespace app::web
