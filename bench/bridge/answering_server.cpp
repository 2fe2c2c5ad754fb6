// A notification server that only answers, for telling what a notification costs the program that
// sends it: one thread, libdbus, nothing drawn, nothing logged per call. Owns
// org.freedesktop.Notifications (taking it from any owner), answers GetCapabilities ("body",
// "body-markup") and Notify (a new id, unless the call asks for no answer).
// Prints "owned" once it holds the name and, when a quit signal ends it, "notified <count>".
#include <dbus/dbus.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr char name[] = "org.freedesktop.Notifications";
constexpr char interface_name[] = "org.freedesktop.Notifications";

volatile std::sig_atomic_t quit = 0;

// The answer to one message, or none.
DBusMessage* answer(DBusMessage* call, unsigned long& notified) {
    if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) return nullptr;
    if (dbus_message_is_method_call(call, interface_name, "Notify")) {
        auto id = static_cast<dbus_uint32_t>(++notified);
        if (dbus_message_get_no_reply(call)) return nullptr;
        DBusMessage* reply = dbus_message_new_method_return(call);
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        return reply;
    }
    if (dbus_message_is_method_call(call, interface_name, "GetCapabilities")) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* capabilities[] = {"body", "body-markup"};
        const char** list = capabilities;
        dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, 2, DBUS_TYPE_INVALID);
        return reply;
    }
    if (dbus_message_get_no_reply(call)) return nullptr;
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method here");
}

}  // namespace

int main() {
    std::signal(SIGTERM, [](int) { quit = 1; });
    std::signal(SIGINT, [](int) { quit = 1; });
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!bus) {
        std::fprintf(stderr, "answering server: no session bus: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    int owner = dbus_bus_request_name(bus, name, DBUS_NAME_FLAG_REPLACE_EXISTING | DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    if (owner != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "answering server: could not own %s: %s\n", name,
                     dbus_error_is_set(&error) ? error.message : "held by another server");
        return 1;
    }
    std::puts("owned");
    std::fflush(stdout);

    unsigned long notified = 0;
    // Wakes at least every 100 ms, so that a quit signal that lands outside the poll still ends it.
    while (!quit && dbus_connection_read_write(bus, 100)) {
        while (DBusMessage* message = dbus_connection_pop_message(bus)) {
            if (DBusMessage* reply = answer(message, notified)) {
                dbus_connection_send(bus, reply, nullptr);
                dbus_message_unref(reply);
            }
            dbus_message_unref(message);
        }
    }
    dbus_connection_flush(bus);
    std::printf("notified %lu\n", notified);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return 0;
}
