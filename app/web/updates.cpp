// The page's update flow: periodic checks, the offer in the title bar, and the installation.
#include <optional>

#include "app/core/bridge_data.hpp"
#include "app/core/i18n.hpp"
#include "app/core/tasks.hpp"
#include "app/web/bridge.hpp"
#include "app/web/confirm.hpp"
#include "app/web/desktop.hpp"
#include "app/web/glue.hpp"
#include "app/web/platform.hpp"
#include "app/web/toasts.hpp"
#include "app/web/voice.hpp"

namespace app::web {

namespace {

constexpr std::uint32_t first_check_ms = 60'000;
constexpr std::uint32_t check_interval_ms = 21'600'000;  // six hours

// Installed from the store, the mobile host updates through the store.
constexpr std::string_view play_store = "com.android.vending";

}  // namespace

void schedule_update_checks() {
    const Environment& env = environment();
    if (!env.desktop) return;
    if (env.android && glue::android_installer() == play_store) return;
    set_timeout(first_check_ms, [] { spawn(page_update_check); });
    set_interval(check_interval_ms, [] { spawn(page_update_check); });
}

void page_update_check() {
    // The mobile host reads the project's release listing instead, which comes with its download
    // banner; until then it finds nothing.
    if (environment().android) return;
    invoke("check_update", Json::object(), [](Json answer) {
        // No version (null included) leaves an earlier offer standing.
        if (std::optional<UpdateOffer> offer = offer_from_check(answer)) store().update_offer.set(std::move(offer));
    });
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
