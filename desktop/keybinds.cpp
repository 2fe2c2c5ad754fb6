// Global keybinds: the page's binds registered with the global-shortcut service.
#include "desktop/keybinds.hpp"

#include "bridge/names.hpp"
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/window_events.hpp"
#include "shell/core/guarded.hpp"
#include "shell/main_thread.hpp"
#include "shell/services.hpp"

#include <optional>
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

// Which of the shortcuts the service took, in their order; none when the main thread is gone.
std::vector<bool> register_in_order(shell::GlobalShortcuts* service, const std::vector<shell::Shortcut>& shortcuts) {
    std::vector<bool> granted(shortcuts.size(), false);
    if (shortcuts.empty()) return granted;
    auto answers = shell::call_on_main_thread<std::vector<shell::Result<bool>>>(
        [&] { return service->register_shortcuts(shortcuts); });
    if (answers)
        for (std::size_t i = 0; i < shortcuts.size() && i < answers->size(); ++i) granted[i] = (*answers)[i].ok();
    return granted;
}

}  // namespace

void on_keybind(const shell::AppHandle& app, const std::string& action, shell::ShortcutState state) {
    bool down = state == shell::ShortcutState::pressed;
    if (action == toggle_window_action) {
        // Decided on the windows' state as it stood when the key was pressed.
        if (down) shell::after_display_events([app] { toggle_main_window(app); });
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
    // Every bind that parses goes to the service as one list: one hop to the main thread and one
    // wait for the X server however long it is. The answers come back in order, each as if its
    // bind had been registered alone after the ones before it.
    std::vector<std::optional<shell::Shortcut>> parsed;
    std::vector<shell::Shortcut> asked;
    parsed.reserve(command.binds.size());
    for (const auto& bind : command.binds) {
        auto shortcut = shell::parse_shortcut(bind.keys);
        parsed.push_back(service && shortcut ? std::optional(shortcut.value()) : std::nullopt);
        if (parsed.back()) asked.push_back(*parsed.back());
    }
    std::vector<bool> granted = register_in_order(service, asked);
    std::size_t next = 0;
    for (std::size_t i = 0; i < command.binds.size(); ++i) {
        const auto& bind = command.binds[i];
        if (!parsed[i] || !granted[next++]) {
            failed.push_back(bind.keys);
            continue;
        }
        service->insert_handler(parsed[i]->id, [app, action = bind.action](shell::ShortcutState state) {
            on_keybind(app, action, state);
        });
        list->push_back(*parsed[i]);
    }
    return CommandAnswer::success(std::move(failed));
}

}  // namespace desktop
