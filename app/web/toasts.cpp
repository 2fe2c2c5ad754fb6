/*
 * Keeps all toasts in one signal that lasts as long as the page. show_toast appends a toast with a
 * fresh id and sets a six-second timer that removes that id. toast_list renders the signal as a
 * keyed list, so each toast keeps its row until its own timer takes it out.
 */
#include "app/web/toasts.hpp"

#include <cstdint>
#include <vector>

#include "app/core/reactive.hpp"
#include "app/web/platform.hpp"
#include "app/web/view.hpp"

namespace app::web {

namespace {

struct Toast {
    std::int64_t id = 0;
    std::string text;
    friend bool operator==(const Toast&, const Toast&) = default;
};

// Long enough to read a two-line notice.
constexpr std::uint32_t toast_milliseconds = 6000;

// The signal is made under no owner and never deleted, so disposing a view cannot drop it.
rx::Signal<std::vector<Toast>>& toasts() {
    static auto* list = [] {
        rx::Signal<std::vector<Toast>>* made = nullptr;
        rx::Graph::with_owner(nullptr, [&] { made = new rx::Signal<std::vector<Toast>>(rx::create_signal(std::vector<Toast>{})); });
        return made;
    }();
    return *list;
}

}  // namespace

void show_toast(std::string text) {
    static std::int64_t next_id = 0;
    // Ids start at 1 and only grow, so a timer can only ever remove its own toast.
    const std::int64_t id = ++next_id;
    toasts().update([&](std::vector<Toast>& list) { list.push_back({id, std::move(text)}); });
    set_timeout(toast_milliseconds, [id] {
        // Removal is by id, not position; if the id is already gone, erase_if removes nothing.
        toasts().update([id](std::vector<Toast>& list) { std::erase_if(list, [id](const Toast& t) { return t.id == id; }); });
    });
}

El toast_list() {
    El list = dom::element("div", "toasts");
    dom::set_attribute(list, "role", "status");
    // The polite live region lets screen readers announce a new toast without interrupting.
    dom::set_attribute(list, "aria-live", "polite");
    view::keyed_list<Toast>(
        list, [] { return toasts().get(); }, [](const Toast& t) { return t.id; },
        [](rx::Signal<Toast> toast) {
            El row = dom::element("div", "toast");
            view::bind_text(row, [toast] { return toast.get().text; });
            return row;
        });
    return list;
}

}  // namespace app::web
