#include "shell/x11/shortcut_grabber.hpp"

#include "shell/main_thread.hpp"

#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <utility>

namespace shell::x11 {
namespace {

// X servers number keys as the kernel does, shifted by eight (the evdev keycodes of every current
// server): the keycode of a place on the keyboard, whatever the layout puts there.
constexpr unsigned evdev_offset = 8;

// Errors of the requests a grab makes arrive later, through the process-wide error handler. While
// a trap is set, errors of the trapped connection are noted by request serial instead of going to
// the toolkit's handler, so that a whole list of grabs can be checked with one sync; errors of other
// connections still go there. Only the main thread uses the connection, so only it reads errors.
Display* trapped_display = nullptr;
std::vector<unsigned long> trapped_serials;
XErrorHandler handler_before_trap = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
    if (display == trapped_display) {
        trapped_serials.push_back(error->serial);
        return 0;
    }
    return handler_before_trap ? handler_before_trap(display, error) : 0;
}

// A sync reads whatever the server sent before its answer, key events included, off the socket,
// where the main loop's poll can no longer see them arrive; Xlib's connection layer may hold some of
// them back from Xlib's own queue. All are moved there, where the key source looks before polling.
void sync_and_queue(Display* display) {
    XSync(display, False);
    XEventsQueued(display, QueuedAfterReading);
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) {
        trapped_serials.clear();
        trapped_display = display;
        handler_before_trap = XSetErrorHandler(on_x_error);
    }
    ~ErrorTrap() {
        XSetErrorHandler(handler_before_trap);
        handler_before_trap = nullptr;
        trapped_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits until the server has answered every request made so far; the serials of the requests
    // it refused since the last call, in order.
    std::vector<unsigned long> sync(Display* display) {
        sync_and_queue(display);
        auto serials = std::exchange(trapped_serials, {});
        std::sort(serials.begin(), serials.end());
        return serials;
    }
};

}  // namespace

struct ShortcutGrabber::Connection {
    Display* display = nullptr;
    Window root = 0;
    GSource* source = nullptr;  // reads the keys on the main loop; ours holds a reference
    // The server hung up (it went away, or another client had it end this connection) and Xlib has
    // not noticed: any request now, the sync of closing included, would meet the closed socket and
    // end in the toolkit's fatal I/O error handler, that is, end the program.
    bool lost = false;
    bool detectable_repeat = false;
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    // Every combination of the lock modifiers (CapsLock, NumLock, ScrollLock as the server maps
    // them), the empty one first: a shortcut is grabbed with each so that a lit lock key does not
    // silence it.
    std::vector<unsigned> lock_variants{0};

    ~Connection() {
        if (source) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        if (!display) return;
        if (!lost) {
            XCloseDisplay(display);
        } else {
            // Only the socket is given back; Xlib's few bytes for the connection stay, unused.
            ::close(ConnectionNumber(display));
        }
    }

    bool hung_up() const {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    unsigned mask_of(std::uint8_t modifiers) const {
        unsigned mask = 0;
        if (modifiers & std::uint8_t(ShortcutModifier::ctrl)) mask |= ControlMask;
        if (modifiers & std::uint8_t(ShortcutModifier::shift)) mask |= ShiftMask;
        if (modifiers & std::uint8_t(ShortcutModifier::alt)) mask |= alt;
        if (modifiers & std::uint8_t(ShortcutModifier::super)) mask |= super;
        return mask;
    }

    std::uint8_t modifiers_of(unsigned state) const {
        std::uint8_t modifiers = 0;
        if (state & ControlMask) modifiers |= std::uint8_t(ShortcutModifier::ctrl);
        if (state & ShiftMask) modifiers |= std::uint8_t(ShortcutModifier::shift);
        if (state & alt) modifiers |= std::uint8_t(ShortcutModifier::alt);
        if (state & super) modifiers |= std::uint8_t(ShortcutModifier::super);
        return modifiers;
    }

    // The modifier bit (Mod1..Mod5) that holds a key with this keysym, or 0.
    static unsigned modifier_holding(Display* display, const XModifierKeymap* map, std::initializer_list<KeySym> syms) {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
                if (!code) continue;
                KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
                for (KeySym wanted : syms)
                    if (sym == wanted) return 1u << modifier;
            }
        }
        return 0;
    }

    void read_modifiers() {
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map) return;
        if (unsigned m = modifier_holding(display, map, {XK_Alt_L, XK_Alt_R, XK_Meta_L})) alt = m;
        if (unsigned m = modifier_holding(display, map, {XK_Super_L, XK_Super_R})) super = m;
        unsigned locks[] = {LockMask, modifier_holding(display, map, {XK_Num_Lock}),
                            modifier_holding(display, map, {XK_Scroll_Lock})};
        XFreeModifiermap(map);
        unsigned used = ControlMask | ShiftMask | alt | super;
        std::vector<unsigned> distinct;
        for (unsigned lock : locks)
            if (lock && !(lock & used) && std::find(distinct.begin(), distinct.end(), lock) == distinct.end())
                distinct.push_back(lock);
        lock_variants.assign(1, 0);
        for (unsigned lock : distinct) {
            std::size_t count = lock_variants.size();
            for (std::size_t i = 0; i < count; ++i) lock_variants.push_back(lock_variants[i] | lock);
        }
    }
};

// The connection's socket as a source of the default main context: a key pressed runs its handler
// on the main thread at once, without a hop from a thread of our own. Events a sync on the main
// thread has already read into Xlib's queue leave nothing to poll for, so they count as ready too.
//
// It goes ahead of the toolkit's events. A press activates our grab, and the server tells the
// focused window (often ours) that the focus went to the grab in the same instant as it sends us the
// key; at the same priority GDK's source, attached first, would read and filter that focus change
// before the key's event left for the pages. The key source empties what it finds at each dispatch,
// so the others wait for one dispatch of it at most.
struct ShortcutGrabber::KeySource {
    GSource source;
    ShortcutGrabber* grabber;
    Display* display;
    gpointer fd_tag;

    static KeySource& of(GSource* source) { return *reinterpret_cast<KeySource*>(source); }

    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        return XEventsQueued(of(source).display, QueuedAlready) > 0;
    }
    static gboolean check(GSource* source) {
        auto& self = of(source);
        return g_source_query_unix_fd(source, self.fd_tag) != 0 || XEventsQueued(self.display, QueuedAlready) > 0;
    }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        auto& self = of(source);
        // A socket that hung up stays ready for good: watching it further would spin the main loop.
        bool hung_up = g_source_query_unix_fd(source, self.fd_tag) & (G_IO_HUP | G_IO_ERR | G_IO_NVAL);
        self.grabber->read_keys(hung_up);
        return hung_up ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }

    static constexpr GSourceFuncs funcs{prepare, check, dispatch, nullptr, nullptr, nullptr};

    static GSource* attach(ShortcutGrabber* grabber, Display* display) {
        GSource* source = g_source_new(const_cast<GSourceFuncs*>(&funcs), sizeof(KeySource));
        auto& self = of(source);
        self.grabber = grabber;
        self.display = display;
        self.fd_tag = g_source_add_unix_fd(source, ConnectionNumber(display),
                                           GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_name(source, "global shortcuts");
        g_source_set_priority(source, G_PRIORITY_HIGH);
        g_source_attach(source, g_main_context_default());
        return source;
    }
};

ShortcutGrabber::ShortcutGrabber() = default;

ShortcutGrabber::~ShortcutGrabber() { close(); }

bool ShortcutGrabber::connect() {
    drop_if_hung_up();
    if (connection_) return true;
    if (shut_) return false;
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (!connection->display) return false;
    connection->root = DefaultRootWindow(connection->display);
    // A held key then repeats as presses alone, with no release in between, so that a key held
    // down reads as one press and one release.
    Bool supported = False;
    connection->detectable_repeat = XkbSetDetectableAutoRepeat(connection->display, True, &supported) && supported;
    connection->read_modifiers();
    sync_and_queue(connection->display);
    connection->source = KeySource::attach(this, connection->display);
    connection_ = std::move(connection);
    return true;
}

void ShortcutGrabber::close() {
    connection_.reset();
    grabbed_.clear();
    held_.clear();
}

// The server let go of every grab with the connection, and no release will come for a key held
// now. What was registered stays registered for its owners, who release it as usual; the next grab
// opens a new connection.
void ShortcutGrabber::drop_lost() {
    connection_->lost = true;
    connection_.reset();
    held_.clear();
}

void ShortcutGrabber::drop_if_hung_up() {
    if (connection_ && connection_->hung_up()) drop_lost();
}

Result<bool> ShortcutGrabber::grab(const Shortcut& shortcut) {
    return std::move(grab(std::vector<Shortcut>{shortcut}).front());
}

std::vector<Result<bool>> ShortcutGrabber::grab(const std::vector<Shortcut>& shortcuts) {
    require_main_thread("ShortcutGrabber::grab");
    using R = Result<bool>;
    std::vector<R> answers;
    answers.reserve(shortcuts.size());
    if (!connect()) {
        for (std::size_t i = 0; i < shortcuts.size(); ++i)
            answers.push_back(R::failure("there is no X server to take global shortcuts from"));
        return answers;
    }
    Display* display = connection_->display;
    // A shortcut asked for: the place of its answer and the serials of its grab requests.
    struct Asked {
        std::size_t answer;
        unsigned keycode;
        unsigned mask;
        unsigned long first_serial, last_serial;
    };
    std::vector<Asked> asked;
    std::unordered_set<std::uint32_t> in_list;
    ErrorTrap trap(display);
    for (const auto& shortcut : shortcuts) {
        unsigned keycode = shortcut.key + evdev_offset;
        if (grabbed_.contains(shortcut.id) || !in_list.insert(shortcut.id).second) {
            answers.push_back(R::failure("the shortcut is registered already"));
        } else if (keycode > 255) {
            answers.push_back(R::failure("the key has no X keycode"));
        } else {
            Asked a{answers.size(), keycode, connection_->mask_of(shortcut.modifiers), NextRequest(display), 0};
            for (unsigned lock : connection_->lock_variants)
                XGrabKey(display, int(keycode), a.mask | lock, connection_->root, False, GrabModeAsync, GrabModeAsync);
            a.last_serial = NextRequest(display) - 1;
            asked.push_back(a);
            answers.emplace_back(true);
        }
    }
    if (asked.empty()) return answers;
    auto refusals = trap.sync(display);
    bool undone = false;
    for (const auto& a : asked) {
        auto refusal = std::lower_bound(refusals.begin(), refusals.end(), a.first_serial);
        if (refusal != refusals.end() && *refusal <= a.last_serial) {
            // Some variants may have been granted before one was refused: give them back. A
            // variant that another client holds is untouched by this.
            for (unsigned lock : connection_->lock_variants)
                XUngrabKey(display, int(a.keycode), a.mask | lock, connection_->root);
            answers[a.answer] = R::failure("another program holds the shortcut");
            undone = true;
        } else {
            grabbed_.insert(shortcuts[a.answer].id);
        }
    }
    if (undone) trap.sync(display);
    return answers;
}

Result<bool> ShortcutGrabber::ungrab(const std::vector<Shortcut>& shortcuts) {
    require_main_thread("ShortcutGrabber::ungrab");
    bool all_known = true;
    for (const auto& shortcut : shortcuts) all_known &= grabbed_.erase(shortcut.id) == 1;
    drop_if_hung_up();
    if (connection_ && !shortcuts.empty()) {
        Display* display = connection_->display;
        {
            ErrorTrap trap(display);
            for (const auto& shortcut : shortcuts) {
                unsigned keycode = shortcut.key + evdev_offset;
                if (keycode > 255) continue;
                unsigned mask = connection_->mask_of(shortcut.modifiers);
                for (unsigned lock : connection_->lock_variants)
                    XUngrabKey(display, int(keycode), mask | lock, connection_->root);
            }
            // Released once this returns, so that another program may take the keys at once.
            trap.sync(display);
        }
    }
    if (!all_known) return Result<bool>::failure("a shortcut was not registered");
    return true;
}

void ShortcutGrabber::set_handler(std::uint32_t id, Handler handler) {
    auto shared = std::make_shared<Handler>(std::move(handler));
    std::lock_guard lock(handlers_mutex_);
    handlers_[id] = std::move(shared);
}

void ShortcutGrabber::remove_handler(std::uint32_t id) {
    std::shared_ptr<Handler> removed;  // released after the lock, should the handler own much
    std::lock_guard lock(handlers_mutex_);
    if (auto it = handlers_.find(id); it != handlers_.end()) {
        removed = std::move(it->second);
        handlers_.erase(it);
    }
}

void ShortcutGrabber::shut_down() {
    require_main_thread("ShortcutGrabber::shut_down");
    shut_ = true;
    close();
    // Handlers may hold the application: let go of them with the connection.
    std::unordered_map<std::uint32_t, std::shared_ptr<Handler>> released;
    std::lock_guard lock(handlers_mutex_);
    released.swap(handlers_);
}

void ShortcutGrabber::read_keys(bool hung_up) {
    if (!connection_) return;
    Connection& c = *connection_;
    // Taken off the queue before any handler runs: a handler may change the grabs, whose sync reads
    // more events into the queue; the next dispatch takes those.
    std::vector<XEvent> events;
    // The socket is read once, for all it holds: a second look (XPending after every event) would
    // only find it empty, a system call for nothing on each key. Once the server has hung up, only
    // what Xlib has read already is left; reading more would meet the closed socket.
    if (!hung_up) XEventsQueued(c.display, QueuedAfterReading);
    while (XEventsQueued(c.display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
        if (event.type == KeyPress || event.type == KeyRelease) events.push_back(event);
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const XKeyEvent& key = events[i].xkey;
        std::shared_ptr<Handler> handler;
        ShortcutState state = ShortcutState::pressed;
        if (key.type == KeyPress) {
            if (held_.contains(key.keycode)) continue;  // the keyboard repeating a held key
            if (key.keycode < evdev_offset) continue;
            auto id = shortcut_id(c.modifiers_of(key.state), std::uint16_t(key.keycode - evdev_offset));
            held_[key.keycode] = id;
            handler = handler_for(id);
        } else {
            // Where the server cannot hold back repeats, each one comes as a release and a press
            // at the same moment: skip both.
            if (!c.detectable_repeat && i + 1 < events.size() && events[i + 1].type == KeyPress &&
                events[i + 1].xkey.keycode == key.keycode && events[i + 1].xkey.time == key.time) {
                ++i;
                continue;
            }
            auto it = held_.find(key.keycode);
            if (it == held_.end()) continue;
            handler = handler_for(it->second);
            held_.erase(it);
            state = ShortcutState::released;
        }
        if (!handler) continue;
        (*handler)(state);
        // A handler that shut the service down, or grabbed on a connection found lost, took this
        // connection with it.
        if (connection_.get() != &c) return;
    }
    if (hung_up) drop_lost();
}

std::shared_ptr<ShortcutGrabber::Handler> ShortcutGrabber::handler_for(std::uint32_t id) {
    std::lock_guard lock(handlers_mutex_);
    auto it = handlers_.find(id);
    return it == handlers_.end() ? nullptr : it->second;
}

}  // namespace shell::x11
