#include "shell/dbus/single_instance.hpp"

#include "shell/dbus/bus_text.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/services.hpp"

#include <cstdlib>

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

namespace shell::dbus {
namespace {

constexpr char method_name[] = "ExecuteCallback";
constexpr char introspection_xml[] =
    "<node>"
    "  <interface name='org.SingleInstance.DBus'>"
    "    <method name='ExecuteCallback'>"
    "      <arg type='as' name='argv' direction='in'/>"
    "      <arg type='s' name='cwd' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// The owner may itself still be starting (its main loop not yet running), so allow it a while;
// but a hung owner must not keep a launch waiting for ever.
constexpr gint handover_timeout_ms = 10'000;
// The owner can vanish between our failed claim and our call (it quit, or it is the old process of
// a restart); then the name is free again and we try to take it once more.
constexpr int claim_attempts = 3;

// DBUS_NAME_FLAG_DO_NOT_QUEUE: without it a loser would wait in the owner queue and silently
// become the next owner, and simultaneous launches could end with more than one of them running.
constexpr guint32 request_name_do_not_queue = 4;
constexpr guint32 request_name_primary_owner = 1;
constexpr guint32 request_name_already_owner = 4;

using ErrorPtr = glib::GErrorPtr;
using VariantPtr = glib::GVariantPtr;
using ConnectionPtr = glib::GObjectPtr<GDBusConnection>;
using NodeInfoPtr = glib::GDBusNodeInfoPtr;
using CharsPtr = glib::GCharsPtr<>;

struct Receiver {
    SecondInstanceHandler handler;
};

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
    // GDBus has already refused other interfaces, other methods and wrong argument types against
    // the introspection data; this is the only method left.
    if (g_strcmp0(method, method_name) != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "No such method '%s'", method);
        return;
    }
    auto& receiver = *static_cast<Receiver*>(user_data);
    try {
        VariantPtr argv_value(g_variant_get_child_value(parameters, 0));
        VariantPtr cwd_value(g_variant_get_child_value(parameters, 1));
        gsize count = 0;
        std::unique_ptr<const gchar*, glib::GFreeDeleter> argv(g_variant_get_strv(argv_value.get(), &count));
        std::vector<std::string> args(argv.get(), argv.get() + count);
        std::string cwd(g_variant_get_string(cwd_value.get(), nullptr));
        if (receiver.handler) receiver.handler(std::move(args), std::move(cwd));
    } catch (...) {
        // Nothing may unwind into GLib's dispatch; the caller learns that its launch was not taken.
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                      "the running instance could not take the launch");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable receiver_vtable = {on_method_call, nullptr, nullptr, {}};

// Beside the contract's interface, one of our own: a later launch that a launcher gave an
// activation token hands it over first, for the window its launch brings forward.
constexpr char token_method_name[] = "SetActivationToken";

std::string activation_interface(std::string_view app_id) { return std::string(app_id) + ".Activation"; }

std::string activation_xml(std::string_view app_id) {
    return "<node><interface name='" + activation_interface(app_id) + "'><method name='" + token_method_name +
           "'><arg type='s' name='token' direction='in'/></method></interface></node>";
}

void on_token_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer) {
    const char* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    hand_activation_token(token);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable token_vtable = {on_token_call, nullptr, nullptr, {}};

// Failures are left to the launch's own call that follows.
void hand_over_token(GDBusConnection* bus, const std::string& name, const std::string& path, std::string_view app_id,
                     const std::string& token) {
    GError* raw_error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), activation_interface(app_id).c_str(),
                                                 token_method_name, g_variant_new("(s)", bus_text(token).get()),
                                                 nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, handover_timeout_ms,
                                                 nullptr, &raw_error));
    ErrorPtr error(raw_error);
}

enum class Claim { owned, taken, failed };

Claim request_name(GDBusConnection* bus, const std::string& name) {
    GError* raw_error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), request_name_do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (!reply) {
        g_warning("single instance: cannot claim %s: %s", name.c_str(), error->message);
        return Claim::failed;
    }
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    return answer == request_name_primary_owner || answer == request_name_already_owner ? Claim::owned
                                                                                        : Claim::taken;
}

enum class Handover { delivered, owner_gone };

Handover hand_over(GDBusConnection* bus, const std::string& name, const std::string& path,
                   const std::vector<std::string>& args, const std::string& cwd) {
    GVariantBuilder argv;
    g_variant_builder_init(&argv, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& arg : args) g_variant_builder_add(&argv, "s", bus_text(arg).get());
    GError* raw_error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(
        bus, name.c_str(), path.c_str(), "org.SingleInstance.DBus", method_name,
        g_variant_new("(@ass)", g_variant_builder_end(&argv), bus_text(cwd).get()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, handover_timeout_ms, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (reply) return Handover::delivered;
    // NoReply comes when the owner disconnects while our call waits: it was on its way out.
    if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
        return Handover::owner_gone;
    // Another failure (a hung or foreign owner): an instance is running all the same, and a second
    // one must not start beside it.
    g_warning("single instance: the running instance did not answer: %s", error->message);
    return Handover::delivered;
}

}  // namespace

std::string object_path_for_bus_name(std::string_view bus_name) {
    std::string path = "/";
    for (char c : bus_name) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

InstanceRole SingleInstanceGuard::claim(std::string_view app_id, const std::vector<std::string>& args,
                                        const std::string& cwd, SecondInstanceHandler on_second_instance) {
    const std::string name = std::string(app_id) + ".SingleInstance";
    const std::string path = object_path_for_bus_name(name);
    if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str()) ||
        !g_variant_is_object_path(path.c_str())) {
        g_warning("single instance: '%s' cannot name a bus service", name.c_str());
        return InstanceRole::no_session_bus;
    }

    GError* raw_error = nullptr;
    ConnectionPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    ErrorPtr error(std::exchange(raw_error, nullptr));
    if (!bus) {
        g_debug("single instance: no session bus: %s", error->message);
        return InstanceRole::no_session_bus;
    }
    // The shared connection would otherwise raise SIGTERM in this process if the bus went away;
    // losing the guard is no reason to end a running session.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    NodeInfoPtr node(g_dbus_node_info_new_for_xml(introspection_xml, nullptr));
    NodeInfoPtr token_node(g_dbus_node_info_new_for_xml(activation_xml(app_id).c_str(), nullptr));
    // Registered on the main thread, so GDBus dispatches the calls on the main context.
    const guint registration = g_dbus_connection_register_object(
        bus.get(), path.c_str(), node->interfaces[0], &receiver_vtable,
        new Receiver{std::move(on_second_instance)},
        [](gpointer receiver) { delete static_cast<Receiver*>(receiver); }, &raw_error);
    error.reset(std::exchange(raw_error, nullptr));
    if (registration == 0) {
        g_warning("single instance: cannot export %s: %s", path.c_str(), error->message);
        return InstanceRole::no_session_bus;
    }
    const guint token_registration =
        token_node ? g_dbus_connection_register_object(bus.get(), path.c_str(), token_node->interfaces[0], &token_vtable,
                                                       nullptr, nullptr, nullptr)
                   : 0;
    auto unregister = [&] {
        g_dbus_connection_unregister_object(bus.get(), registration);
        if (token_registration) g_dbus_connection_unregister_object(bus.get(), token_registration);
    };
    const char* token = std::getenv("XDG_ACTIVATION_TOKEN");

    for (int attempt = 0; attempt < claim_attempts; ++attempt) {
        switch (request_name(bus.get(), name)) {
            case Claim::owned:
                // Kept for the life of the process: the name and the object go with the connection.
                (void)bus.release();
                return InstanceRole::first;
            case Claim::failed:
                unregister();
                return InstanceRole::no_session_bus;
            case Claim::taken:
                if (token && *token) hand_over_token(bus.get(), name, path, app_id, token);
                if (hand_over(bus.get(), name, path, args, cwd) == Handover::delivered) {
                    unregister();
                    return InstanceRole::handed_over;
                }
                break;
        }
    }
    // The name kept changing hands: some instance holds it, so this one still must not run.
    unregister();
    return InstanceRole::handed_over;
}

}  // namespace shell::dbus

namespace shell {
namespace {

using dbus::InstanceRole;
using dbus::SingleInstanceGuard;

class SingleInstance final : public Plugin {
public:
    explicit SingleInstance(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
    std::string_view name() const override { return "single-instance"; }

    std::optional<std::string> initialize(AppHandle& app) override {
        std::error_code error;
        std::string cwd = std::filesystem::current_path(error).string();
        auto role = SingleInstanceGuard::claim(
            app.context().config.identifier, program_args(), cwd,
            [app, callback = callback_](std::vector<std::string> args, std::string cwd) {
                callback(app, std::move(args), std::move(cwd));
            });
        if (role == InstanceRole::handed_over) {
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        }
        return std::nullopt;
    }

private:
    SecondInstanceCallback callback_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_guard(SecondInstanceCallback on_second_instance) {
    return std::make_unique<SingleInstance>(std::move(on_second_instance));
}

}  // namespace shell
