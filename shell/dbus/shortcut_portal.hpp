// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts): the road a
// Wayland session offers, where no client may grab keys. The desktop binds a session's shortcuts
// (perhaps after asking the user, perhaps to other keys than the ones preferred) and reports each
// press and release of them on the session bus.
#pragma once

#include "shell/core/result.hpp"
#include "shell/core/shortcut.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace shell::dbus {

class ShortcutPortal {
public:
    using Handler = std::function<void(ShortcutState)>;

    ShortcutPortal();
    // Main thread, or once the main loop has stopped for good.
    ~ShortcutPortal();
    ShortcutPortal(const ShortcutPortal&) = delete;
    ShortcutPortal& operator=(const ShortcutPortal&) = delete;

    // Whether the session bus has a desktop portal that offers global shortcuts. Waits for the
    // portal's answer (which may start it).
    static bool available();

    // Main thread only; each waits for the desktop. A session binds its shortcuts once, so every
    // change to the set closes the session and binds the whole new set in a new one; a shortcut
    // held down at that moment is released to its handler, so that no key stays down for good.
    // One answer per shortcut in its order: a repeat of a registered one or of an earlier one in
    // the list fails, and so does every one the desktop (or the user) did not bind.
    std::vector<Result<bool>> grab(const std::vector<Shortcut>& shortcuts);
    // Fails when one was not registered here (the others are released all the same).
    Result<bool> ungrab(const std::vector<Shortcut>& shortcuts);

    // Any thread. A handler runs on the main thread for every press and every release of its
    // shortcut: it must not wait for anything there.
    void set_handler(std::uint32_t id, Handler handler);
    void remove_handler(std::uint32_t id);

    // Closes the session and lets go of every handler. Main thread; later grabs fail.
    void shut_down();

private:
    struct Answer;

    bool connect();
    std::shared_ptr<Answer> ask(const char* method, const std::function<GVariant*(const std::string& token)>& parameters);
    bool open_session();
    void close_session();
    std::unordered_set<std::uint32_t> bind_all(const std::vector<Shortcut>& shortcuts);
    void on_signal(const char* member, GVariant* parameters);
    std::shared_ptr<Handler> handler_for(std::uint32_t id);

    GDBusConnection* bus_ = nullptr;  // main thread only, as is everything up to the lock
    guint subscription_ = 0;
    bool shut_ = false;
    unsigned requests_ = 0;
    std::string session_;                          // the open session's object path, or empty
    std::vector<Shortcut> registered_;             // in the order registered
    std::map<std::string, std::uint32_t> bound_;   // the open session's ids: the desktop's id -> ours
    std::unordered_set<std::uint32_t> held_;       // down in the open session

    std::mutex handlers_mutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Handler>> handlers_;
};

}  // namespace shell::dbus
