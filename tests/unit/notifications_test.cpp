// Notifications as a notification server receives them: a server of the test's own on a private
// session bus (a real dbus-daemon), which reads markup in bodies.
#include "shell/dbus/notifications.hpp"
#include "shell/glib/gobject_ptr.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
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
    std::string sender;  // of the last call
    bool hold_capabilities = false;  // keeps the question unanswered in `held`
    GDBusMethodInvocation* held = nullptr;
};

void answer_capabilities(GDBusMethodInvocation* invocation) {
    const gchar* capabilities[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
    auto* received = static_cast<Received*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        ++received->capabilities_asked;
        if (received->hold_capabilities)
            received->held = invocation;
        else
            answer_capabilities(invocation);
        return;
    }
    shell::glib::GCharsPtr<> text(g_variant_print(parameters, TRUE));
    received->calls.emplace_back(text.get());
    received->sender = g_dbus_method_invocation_get_sender(invocation);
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

// A private session bus (a real dbus-daemon) with the test's notification server on it. Never taken
// down: the program's notifier keeps the session bus connection for good, and the bus's own watcher
// ends the daemon with the process.
struct TestServer {
    GObjectPtr<GDBusConnection> connection;
    Received received;

    explicit TestServer(bool hold_capabilities = false) {
        received.hold_capabilities = hold_capabilities;
        GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus);
        shell::glib::GErrorSlot error;
        connection = GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out()));
        EXPECT_TRUE(connection) << error.message();
        shell::glib::GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(server_xml, nullptr));
        GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        EXPECT_NE(g_dbus_connection_register_object(connection.get(), "/org/freedesktop/Notifications",
                                                    node->interfaces[0], &vtable, &received, nullptr, error.out()),
                  0u)
            << error.message();
        bool owned = false;
        g_bus_own_name_on_connection(connection.get(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                     +[](GDBusConnection*, const gchar*, gpointer o) { *static_cast<bool*>(o) = true; },
                                     nullptr, &owned, nullptr);
        EXPECT_TRUE(run_until([&] { return owned; }));
    }
};

TEST(Notifications, ReachTheServerInOrderAskingNoAnswerWithTextsItCanShow) {
    TestServer server;
    Received& received = server.received;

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

// A sender with no icon or entry of its own.
const shell::dbus::NotificationSender plain{"Brivel", "", ""};

TEST(Notifications, WhileTheServerHasNotAnsweredOnlyABoundedNumberWait) {
    TestServer server(/*hold_capabilities=*/true);
    Received& received = server.received;
    const std::string body(64 * 1024 - 16, 'b');  // with its title and the name, just under 64 KiB
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) shell::dbus::send_notification(plain, std::to_string(i), body);
    ASSERT_TRUE(run_until([&] { return received.held != nullptr; }));
    // The main loop has taken every notification by now; the question is still open.
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    const std::string log = testing::internal::GetCapturedStderr();
    answer_capabilities(std::exchange(received.held, nullptr));

    // Sixteen of them fit in a mebibyte: the first ones, in order.
    ASSERT_TRUE(run_until([&] { return received.calls.size() >= 16; }));
    shell::dbus::send_notification(plain, "after", "a");
    ASSERT_TRUE(run_until([&] { return received.calls.size() >= 17; }));
    ASSERT_EQ(received.calls.size(), 17u);
    for (int i = 0; i < 16; ++i) {
        const std::string start = "('Brivel', uint32 0, '', '" + std::to_string(i) + "'";
        EXPECT_EQ(received.calls[i].substr(0, start.size()), start) << i;
    }
    EXPECT_NE(received.calls[16].find("'after'"), std::string::npos);
    EXPECT_NE(log.find("notifications dropped while the notification server is not ready"), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
}

TEST(Notifications, WhatTheBusSendsTheNotifiersConnectionIsAnsweredNotHeld) {
    TestServer server;
    shell::dbus::send_notification(plain, "hello", "");
    ASSERT_TRUE(run_until([&] { return !server.received.calls.empty(); }));
    // The connection the Notify calls came from: a message addressed to it is read and answered
    // (a ping) or refused (anything else), not left in the bus daemon.
    auto call = [&](const char* interface, const char* method) {
        struct Outcome {
            bool done = false;
            shell::glib::GVariantPtr value;
            std::string error;
        } outcome;
        g_dbus_connection_call(
            server.connection.get(), server.received.sender.c_str(), "/", interface, method, nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* o = static_cast<Outcome*>(data);
                shell::glib::GErrorSlot error;
                o->value.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
                if (!o->value) {
                    shell::glib::GCharsPtr<> remote(g_dbus_error_get_remote_error(error.get()));
                    o->error = remote ? remote.get() : error.message();
                }
                o->done = true;
            },
            &outcome);
        EXPECT_TRUE(run_until([&] { return outcome.done; }));
        return outcome.error;
    };
    EXPECT_EQ(call("org.freedesktop.DBus.Peer", "Ping"), "");
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(call("com.example.Flood", "Anything"), "org.freedesktop.DBus.Error.UnknownMethod") << i;
    // And the notifications still go out.
    shell::dbus::send_notification(plain, "still", "");
    ASSERT_TRUE(run_until([&] { return server.received.calls.size() == 2; }));
}

}  // namespace
