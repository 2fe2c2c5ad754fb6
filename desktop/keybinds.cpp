// Global keybinds: the page's binds registered with the global-shortcut service.
#include "desktop/keybinds.hpp"

#include "bridge/names.hpp"
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/window_events.hpp"
#include "shell/core/guarded.hpp"
#include "shell/main_thread.hpp"
#include "shell/services.hpp"

#include <utility>

namespace desktop {
namespace {

// The shortcuts the last set_keybinds registered. Held for the whole command, so that two lists
// never interleave; the service's handler table is locked only inside it, never around it.
shell::Guarded<std::vector<shell::Shortcut>>& registered_keybinds() {
    static shell::Guarded<std::vector<shell::Shortcut>> list;
    return list;
}

// The service's work belongs to the main thread; a loop that has ended counts as a failure.
bool on_main_thread_ok(std::function<shell::Result<bool>()> work) {
    auto outcome = shell::call_on_main_thread<shell::Result<bool>>(std::move(work));
    return outcome && outcome->ok();
}

}  // namespace

void on_keybind(const shell::AppHandle& app, const std::string& action, shell::ShortcutState state) {
    bool down = state == shell::ShortcutState::pressed;
    if (action == toggle_window_action) {
        if (down) toggle_main_window(app);
        return;
    }
    shell::emit_to_pages(app, bridge::event::keybind, nlohmann::json{{"action", action}, {"down", down}});
}

// A question that cannot be answered counts as "no": the window is then brought forward, which is
// what a user pressing the key most likely wants.
void toggle_main_window(const shell::AppHandle& app) {
    auto main = app.get_window(bridge::window::main);
    if (main && main->is_visible() && main->is_focused()) {
        main->hide();
        return;
    }
    show_main_window(app);
}

// Every element was read before this runs (a bad one rejects the call in the dispatcher), so the
// previous keybinds are only released for a list that can be applied.
CommandAnswer SetKeybinds::run(const App& app, SetKeybinds& command) {
    auto* service = app.try_managed_state<shell::GlobalShortcuts>();
    nlohmann::json failed = nlohmann::json::array();
    // A holder that failed left the list as it was at that moment: it is taken as it is.
    auto list = registered_keybinds().lock();
    std::vector<shell::Shortcut> taken = std::exchange(*list, {});
    if (service && on_main_thread_ok([&] { return service->unregister_shortcuts(taken); }))
        for (const auto& shortcut : taken) service->remove_handler(shortcut.id);
    for (const auto& bind : command.binds) {
        auto shortcut = shell::parse_shortcut(bind.keys);
        if (!service || !shortcut) {
            failed.push_back(bind.keys);
            continue;
        }
        shell::GlobalShortcuts::Handler handler = [app, action = bind.action](shell::ShortcutState state) {
            on_keybind(app, action, state);
        };
        if (!on_main_thread_ok([&] { return service->register_shortcut(shortcut.value()); })) {
            failed.push_back(bind.keys);
            continue;
        }
        service->insert_handler(shortcut.value().id, std::move(handler));
        list->push_back(shortcut.value());
    }
    return CommandAnswer::success(std::move(failed));
}

}  // namespace desktop
