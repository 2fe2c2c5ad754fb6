/*
 * Reads the icon variants from the glue and keeps the title, badge and window icon in step with
 * the store through reactive effects. Each effect works out what to show when it runs, sets the
 * title at once, and queues any glue drawing with spawn, so the drawing runs later on the task
 * queue in posting order.
 */
#include "app/web/badge.hpp"

#include <cstdint>
#include <memory>
#include <optional>

#include "app/core/reactive.hpp"
#include "app/core/store.hpp"
#include "app/core/tasks.hpp"
#include "app/core/text.hpp"
#include "app/web/desktop.hpp"
#include "app/web/dom.hpp"
#include "app/web/js.hpp"

namespace app::web {

namespace {
extern "C" {
BRIVEL_IMPORT("glue", "appIconNames") std::uint32_t js_app_icon_names();
BRIVEL_IMPORT("glue", "appIconUrl") std::uint32_t js_app_icon_url(std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("glue", "showBadge") Handle js_show_badge(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("glue", "showAppIcon") Handle js_show_app_icon(std::uint32_t, std::uint32_t);
}

// The glue's drawings never reject and nobody waits for them: their promises are let go at once,
// and they run to the end all the same.
void show_badge(std::string_view name, std::uint32_t count, bool dot) {
    const Utf8 n = utf8(name);
    // The returned handle is adopted into a temporary and dropped at once; the drawing is not
    // awaited.
    JsRef::adopt(js_show_badge(n.ptr, n.len, count, dot ? 1 : 0));
}

void show_app_icon(std::string_view name) {
    const Utf8 n = utf8(name);
    JsRef::adopt(js_show_app_icon(n.ptr, n.len));
}

}  // namespace

std::vector<std::string> app_icon_names() {
    std::vector<std::string> names;
    const std::string joined = take_string(js_app_icon_names());
    std::size_t start = 0;
    while (start < joined.size()) {
        std::size_t end = joined.find(' ', start);
        if (end == std::string::npos) end = joined.size();
        // Names come space-separated, and doubled, leading or trailing spaces give no empty names:
        // "a  b " yields "a" and "b".
        if (end > start) names.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string app_icon_url(std::string_view name) {
    const Utf8 n = utf8(name);
    return take_string(js_app_icon_url(n.ptr, n.len));
}

void title_badge_effect() {
    rx::create_effect([] {
        const UnreadTotals totals = store().unread_totals();
        const Settings settings = store().settings.get();
        // With the badge setting off, count is 0 and there is no dot, so the title falls back to
        // plain "Brivel".
        const std::uint32_t count = settings.badge ? totals.count : 0;
        const bool dot = settings.badge && totals.dot;
        dom::set_document_title(count > 0 ? "(" + decimal(count) + ") Brivel" : std::string("Brivel"));
        // The mobile host shows its own badge; there the page draws nothing.
        if (environment().android) return;
        // Values are captured by copy, so the queued drawing uses this run's values even if the
        // settings change before it runs.
        spawn([name = settings.app_icon, count, dot] { show_badge(name, count, dot); });
    });
}

void app_icon_effect() {
    auto last = std::make_shared<std::optional<std::string>>();
    rx::create_effect([last] {
        std::string name = store().settings.with([](const Settings& s) { return s.app_icon; });
        // `last` outlives each run: the first run applies only a non-classic choice, later runs
        // only a changed name. It is updated outside the desktop shell too, where nothing is sent.
        const bool apply = *last ? **last != name : name != "classic";
        *last = name;
        if (apply && environment().desktop_only()) spawn([name = std::move(name)] { show_app_icon(name); });
    });
}

}  // namespace app::web
