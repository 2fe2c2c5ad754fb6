// Notifications as a notification server receives them: a server of the test's own on a private
// session bus (a real dbus-daemon), which reads markup in bodies.
#include "shell/dbus/notifications.hpp"
#include "shell/glib/gobject_ptr.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using shell::glib::GObjectPtr;

constexpr char server_xml[] = R"(<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
</interface></node>)";

struct Received {
    int capabilities_asked = 0;
    std::vector<std::string> calls;  // the arguments in print form, as the server got them
    std::vector<bool> answer_wanted;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
    auto* received = static_cast<Received*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        ++received->capabilities_asked;
        const gchar* capabilities[] = {"body", "body-markup", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        return;
    }
    shell::glib::GCharsPtr<> text(g_variant_print(parameters, TRUE));
    received->calls.emplace_back(text.get());
    GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
    received->answer_wanted.push_back(!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(received->calls.size())));
}

// Runs the loop until `done`; a bound for a broken build, not a measurement.
bool run_until(const std::function<bool()>& done) {
    bool gave_up = false;
    auto give_up = +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    };
    guint timer = g_timeout_add_seconds(30, give_up, &gave_up);
    while (!done() && !gave_up) g_main_context_iteration(nullptr, TRUE);
    if (!gave_up) g_source_remove(timer);
    return done();
}

TEST(Notifications, ReachTheServerInOrderAskingNoAnswerWithTextsItCanShow) {
    // Never taken down: the program's notifier keeps the session bus connection for good, and the
    // bus's own watcher ends the daemon with the process.
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    shell::glib::GErrorSlot error;
    GObjectPtr<GDBusConnection> server(g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    ASSERT_TRUE(server) << error.message();
    shell::glib::GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(server_xml, nullptr));
    Received received;
    GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    ASSERT_NE(g_dbus_connection_register_object(server.get(), "/org/freedesktop/Notifications", node->interfaces[0],
                                                &vtable, &received, nullptr, error.out()),
              0u)
        << error.message();
    bool owned = false;
    g_bus_own_name_on_connection(server.get(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 +[](GDBusConnection*, const gchar*, gpointer o) { *static_cast<bool*>(o) = true; },
                                 nullptr, &owned, nullptr);
    ASSERT_TRUE(run_until([&] { return owned; }));

    // (title, body as asked) -> what the server reads: the sender's icon and desktop entry, bodies
    // escaped for a server that reads markup, bytes D-Bus cannot carry replaced.
    const shell::dbus::NotificationSender from{"Brivel", "com.tolvarenco.brivel", "Brivel"};
    struct Case {
        std::string title, body, expected;
    };
    const std::vector<Case> cases = {
        {"Ada", "a < b & <i>c</i>",
         "('Brivel', uint32 0, 'com.tolvarenco.brivel', 'Ada', 'a &lt; b &amp; &lt;i&gt;c&lt;/i&gt;', @as [], {'desktop-entry': <'Brivel'>}, -1)"},
        {"Grace", "plain", "('Brivel', uint32 0, 'com.tolvarenco.brivel', 'Grace', 'plain', @as [], {'desktop-entry': <'Brivel'>}, -1)"},
        {std::string("a\0b", 3), "x\xffy", "('Brivel', uint32 0, 'com.tolvarenco.brivel', 'a\uFFFDb', 'x\uFFFDy', @as [], {'desktop-entry': <'Brivel'>}, -1)"},
        {"", "", "('Brivel', uint32 0, 'com.tolvarenco.brivel', '', '', @as [], {'desktop-entry': <'Brivel'>}, -1)"},
    };
    for (const auto& c : cases) shell::dbus::send_notification(from, c.title, c.body);
    ASSERT_TRUE(run_until([&] { return received.calls.size() >= cases.size(); }));

    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(received.calls[i], cases[i].expected) << "call " << i;
    // The id a server answers with is of no use to the program: the calls ask for none.
    EXPECT_EQ(received.answer_wanted, std::vector<bool>(cases.size(), false));
    // What the server reads in bodies is asked once, not per notification.
    EXPECT_EQ(received.capabilities_asked, 1);

    // Later notifications go straight out, without asking again.
    shell::dbus::send_notification(from, "again", "<b>");
    ASSERT_TRUE(run_until([&] { return received.calls.size() > cases.size(); }));
    EXPECT_EQ(received.calls.back(), "('Brivel', uint32 0, 'com.tolvarenco.brivel', 'again', '&lt;b&gt;', @as [], {'desktop-entry': <'Brivel'>}, -1)");
    EXPECT_EQ(received.capabilities_asked, 1);
}

}  // namespace
