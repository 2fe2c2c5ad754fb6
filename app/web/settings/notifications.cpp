// Notifications: a test of how they look where the page runs.
#include "app/core/i18n.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/glue.hpp"
#include "app/web/platform.hpp"
#include "app/web/settings/sections.hpp"

namespace app::web::settings {

void notification_test() {
    Notification test{"Brivel", i18n::t("settings.notif.test_body"), std::nullopt};
    if (environment().desktop) {
        desktop_notify(test);
        return;
    }
    // A browser shows nothing without the permission: asking is this button's business.
    when_settled(glue::request_notification_permission(), [test = std::move(test)](std::string) { desktop_notify(test); });
}

void notification_section(const El& body) {
    El button = text_of("button", "btn", "settings.notif.test");
    dom::set_attribute(button, "type", "button");
    dom::set_attribute(button, "data-setting", "settings.notif.test");
    on(button, "click", [](JsRef) { notification_test(); });
    dom::append_child(body, button);
}

}  // namespace app::web::settings
