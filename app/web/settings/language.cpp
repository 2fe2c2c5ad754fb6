// The interface language, chosen among the three the client speaks.
#include "app/core/i18n.hpp"
#include "app/core/reactive.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/settings/sections.hpp"
#include "app/web/view.hpp"

namespace app::web::settings {

// Each option's value is the language code, and its text is the language's own name, so it reads
// the same whatever language is current.
void language_section(const El& body) {
    El select = dom::element("select", "setting-select");
    for (const i18n::Language& language : i18n::languages()) {
        El option = dom::element("option");
        dom::set_attribute(option, "value", i18n::code_of(language.lang));
        dom::set_text(option, language.native_name);
        dom::append_child(select, option);
    }
    // Follows the current language, so a change made elsewhere also moves this select.
    rx::create_effect([select] { dom::set_string_property(select, "value", i18n::code_of(i18n::current_lang())); });
    // The option's code is passed as it stands; what an unknown code does is left to
    // choose_language.
    on(select, "change", [select](JsRef) { choose_language(dom::string_property(select, "value")); });
    // The section's heading names it already.
    dom::set_attribute(select, "data-setting", "settings.language");
    // No label row wraps this select, so the aria-label is its only name, and it is translated
    // again on a language change.
    view::bind_attr(select, "aria-label", [] { return std::optional<std::string>(i18n::t("settings.language.title")); });
    dom::append_child(body, select);
}

}  // namespace app::web::settings
