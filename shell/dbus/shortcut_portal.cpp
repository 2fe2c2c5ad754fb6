#include "shell/dbus/shortcut_portal.hpp"

#include "shell/dbus/bus_text.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/main_thread.hpp"

#include <algorithm>
#include <utility>

namespace shell::dbus {
namespace {

constexpr char portal_name[] = "org.freedesktop.portal.Desktop";
constexpr char portal_path[] = "/org/freedesktop/portal/desktop";
constexpr char shortcuts_interface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char request_interface[] = "org.freedesktop.portal.Request";
constexpr char session_interface[] = "org.freedesktop.portal.Session";

// A desktop that asks the user before it binds keeps the answer until the user has chosen; one that
// never answers must not keep the program waiting for good.
constexpr guint answer_limit_ms = 60'000;

using VariantPtr = glib::GVariantPtr;
using ErrorPtr = glib::GErrorPtr;

// Where the portal puts the request made with `token` by the connection named `unique_name`
// (":1.42" asks at .../request/1_42/<token>).
std::string request_path(const char* unique_name, const std::string& token) {
    std::string sender = unique_name && *unique_name == ':' ? unique_name + 1 : unique_name ? unique_name : "";
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

GVariant* text_option(const char* key, const std::string& value) {
    return g_variant_new_dict_entry(g_variant_new_string(key), g_variant_new_variant(g_variant_new_string(value.c_str())));
}

}  // namespace

// The Response of one request, filled on the private context the asking thread iterates.
struct ShortcutPortal::Answer {
    bool arrived = false;
    guint32 code = 2;  // 0 granted, 1 cancelled by the user, 2 ended otherwise
    VariantPtr results;
};

ShortcutPortal::ShortcutPortal() = default;

ShortcutPortal::~ShortcutPortal() {
    if (bus_) {
        if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
}

bool ShortcutPortal::available() {
    GError* raw = nullptr;
    glib::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr error(std::exchange(raw, nullptr));
    if (!bus) return false;
    VariantPtr reply(g_dbus_connection_call_sync(bus.get(), portal_name, portal_path, "org.freedesktop.DBus.Properties",
                                                 "Get", g_variant_new("(ss)", shortcuts_interface, "version"),
                                                 G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
    error.reset(raw);
    return reply != nullptr;
}

bool ShortcutPortal::connect() {
    if (bus_) return true;
    if (shut_) return false;
    GError* raw = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!bus_) return false;
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    // Subscribed from the main thread's own context: presses and releases reach the handlers there.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, portal_name, shortcuts_interface, nullptr, portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* parameters,
            gpointer self) { static_cast<ShortcutPortal*>(self)->on_signal(member, parameters); },
        this, nullptr);
    return true;
}

// Calls `method` with the parameters made for a fresh handle token, and waits for the request's
// Response on a context of its own, so that nothing else of the program runs meanwhile (a press
// included: it comes once the set it belongs to is in place). None when the call failed or the
// desktop did not answer in time.
std::shared_ptr<ShortcutPortal::Answer> ShortcutPortal::ask(
    const char* method, const std::function<GVariant*(const std::string& token)>& parameters) {
    const std::string token = "brivel" + std::to_string(++requests_);
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto answer = std::make_shared<Answer>();
    auto subscribe = [&](const std::string& path) {
        return g_dbus_connection_signal_subscribe(
            bus_, portal_name, request_interface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
                auto& answer = **static_cast<std::shared_ptr<Answer>*>(data);
                if (answer.arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
                GVariant* results = nullptr;
                g_variant_get(parameters, "(u@a{sv})", &answer.code, &results);
                answer.results.reset(results);
                answer.arrived = true;
            },
            new std::shared_ptr<Answer>(answer), +[](gpointer data) { delete static_cast<std::shared_ptr<Answer>*>(data); });
    };
    // Listening before the call: the answer may come before the call's reply.
    std::string expected = request_path(g_dbus_connection_get_unique_name(bus_), token);
    guint subscription = subscribe(expected);
    GError* raw = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(bus_, portal_name, portal_path, shortcuts_interface, method,
                                                 parameters(token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                                                 nullptr, &raw));
    ErrorPtr error(raw);
    bool timed_out = !reply;
    if (reply) {
        const char* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        // A portal older than handle tokens chooses the path itself.
        if (expected != handle) {
            g_dbus_connection_signal_unsubscribe(bus_, subscription);
            subscription = subscribe(handle);
        }
        GSource* limit = g_timeout_source_new(answer_limit_ms);
        g_source_set_callback(
            limit, +[](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timed_out, nullptr);
        g_source_attach(limit, context);
        while (!answer->arrived && !timed_out) g_main_context_iteration(context, TRUE);
        g_source_destroy(limit);
        g_source_unref(limit);
    }
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    // What the subscription left queued here (its data's release among it) runs before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer->arrived ? answer : nullptr;
}

bool ShortcutPortal::open_session() {
    auto answer = ask("CreateSession", [](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add_value(&options, text_option("handle_token", token));
        g_variant_builder_add_value(&options, text_option("session_handle_token", token));
        return g_variant_new("(a{sv})", &options);
    });
    if (!answer || answer->code != 0 || !answer->results) return false;
    // A text by the interface's description; some portals send an object path.
    VariantPtr handle(g_variant_lookup_value(answer->results.get(), "session_handle", nullptr));
    if (!handle || !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                     g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)))
        return false;
    const char* path = g_variant_get_string(handle.get(), nullptr);
    if (!g_variant_is_object_path(path)) return false;
    session_ = path;
    return true;
}

// The shortcuts held down in the closed session get their release now: its own may never come.
void ShortcutPortal::close_session() {
    if (!session_.empty()) {
        GError* raw = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(bus_, portal_name, session_.c_str(), session_interface, "Close",
                                                     nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
        ErrorPtr error(raw);  // a session the desktop has closed already is closed all the same
        session_.clear();
    }
    bound_.clear();
    for (std::uint32_t id : std::exchange(held_, {}))
        if (auto handler = handler_for(id)) (*handler)(ShortcutState::released);
}

// Binds the whole set in a new session; the ids the desktop bound.
std::unordered_set<std::uint32_t> ShortcutPortal::bind_all(const std::vector<Shortcut>& shortcuts) {
    close_session();
    std::unordered_set<std::uint32_t> granted;
    if (shortcuts.empty() || !open_session()) return granted;
    std::map<std::string, std::uint32_t> asked;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& shortcut : shortcuts) {
        std::string id = shortcut_text(shortcut);
        asked.emplace(id, shortcut.id);
        GVariantBuilder details;
        g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add_value(&details, text_option("description", id));
        if (std::string trigger = shortcut_trigger(shortcut); !trigger.empty())
            g_variant_builder_add_value(&details, text_option("preferred_trigger", trigger));
        g_variant_builder_add(&list, "(sa{sv})", id.c_str(), &details);
    }
    GVariant* list_value = g_variant_ref_sink(g_variant_builder_end(&list));
    auto answer = ask("BindShortcuts", [&](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add_value(&options, text_option("handle_token", token));
        return g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), list_value, "", &options);
    });
    g_variant_unref(list_value);
    if (!answer || answer->code != 0 || !answer->results) return granted;
    VariantPtr bound(g_variant_lookup_value(answer->results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    if (!bound) return granted;
    GVariantIter iter;
    g_variant_iter_init(&iter, bound.get());
    const char* id = nullptr;
    GVariant* details = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
        g_variant_unref(details);
        // Only what was asked for: a desktop's answer names no other shortcut of ours.
        if (auto it = asked.find(id); it != asked.end()) {
            bound_.emplace(it->first, it->second);
            granted.insert(it->second);
        }
    }
    return granted;
}

std::vector<Result<bool>> ShortcutPortal::grab(const std::vector<Shortcut>& shortcuts) {
    require_main_thread("ShortcutPortal::grab");
    using R = Result<bool>;
    std::vector<R> answers;
    answers.reserve(shortcuts.size());
    if (!connect()) {
        for (std::size_t i = 0; i < shortcuts.size(); ++i) answers.push_back(R::failure("there is no session bus"));
        return answers;
    }
    std::vector<Shortcut> wanted = registered_;
    std::vector<std::size_t> asked;  // the answers that wait for the desktop
    for (const auto& shortcut : shortcuts) {
        if (std::ranges::any_of(wanted, [&](const Shortcut& s) { return s.id == shortcut.id; })) {
            answers.push_back(R::failure("the shortcut is registered already"));
        } else {
            asked.push_back(answers.size());
            answers.emplace_back(true);
            wanted.push_back(shortcut);
        }
    }
    if (asked.empty()) return answers;
    auto granted = bind_all(wanted);
    for (std::size_t i : asked) {
        if (granted.contains(shortcuts[i].id))
            registered_.push_back(shortcuts[i]);
        else
            answers[i] = R::failure("the desktop did not bind the shortcut");
    }
    return answers;
}

Result<bool> ShortcutPortal::ungrab(const std::vector<Shortcut>& shortcuts) {
    require_main_thread("ShortcutPortal::ungrab");
    bool all_known = true;
    std::size_t before = registered_.size();
    for (const auto& shortcut : shortcuts)
        all_known &= std::erase_if(registered_, [&](const Shortcut& s) { return s.id == shortcut.id; }) == 1;
    // The others stay bound, in a session of their own.
    if (registered_.size() != before && bus_) bind_all(registered_);
    if (!all_known) return Result<bool>::failure("a shortcut was not registered");
    return true;
}

void ShortcutPortal::on_signal(const char* member, GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (session_.empty() || session_ != session) return;  // a session closed since
    auto it = bound_.find(id);
    if (it == bound_.end()) return;
    const bool press = g_strcmp0(member, "Activated") == 0;
    if (!press && g_strcmp0(member, "Deactivated") != 0) return;
    // A key held down is one press, however often the desktop reports it.
    if (press ? !held_.insert(it->second).second : held_.erase(it->second) == 0) return;
    if (auto handler = handler_for(it->second)) (*handler)(press ? ShortcutState::pressed : ShortcutState::released);
}

void ShortcutPortal::set_handler(std::uint32_t id, Handler handler) {
    auto shared = std::make_shared<Handler>(std::move(handler));
    std::lock_guard lock(handlers_mutex_);
    handlers_[id] = std::move(shared);
}

void ShortcutPortal::remove_handler(std::uint32_t id) {
    std::shared_ptr<Handler> removed;  // released after the lock, should the handler own much
    std::lock_guard lock(handlers_mutex_);
    if (auto it = handlers_.find(id); it != handlers_.end()) {
        removed = std::move(it->second);
        handlers_.erase(it);
    }
}

std::shared_ptr<ShortcutPortal::Handler> ShortcutPortal::handler_for(std::uint32_t id) {
    std::lock_guard lock(handlers_mutex_);
    auto it = handlers_.find(id);
    return it == handlers_.end() ? nullptr : it->second;
}

void ShortcutPortal::shut_down() {
    require_main_thread("ShortcutPortal::shut_down");
    shut_ = true;
    held_.clear();  // nobody is left to hear of their release
    if (bus_) close_session();
    registered_.clear();
    // Handlers may hold the application: let go of them with the session.
    std::unordered_map<std::uint32_t, std::shared_ptr<Handler>> released;
    std::lock_guard lock(handlers_mutex_);
    released.swap(handlers_);
}

}  // namespace shell::dbus
