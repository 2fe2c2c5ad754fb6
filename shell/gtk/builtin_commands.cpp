/*
 * Answers the shell's own "plugin:" commands from a page. run_builtin_command splits the name into
 * a family and a command, takes the arguments when the body is a JSON object, and hands them to
 * the event or window handler; the CommandAnswer it gets goes back through the request. Event
 * commands keep the calling page's listener sets and fan emitted events out through the event
 * helpers. Window commands act on the caller's window, or on another one named by label.
 */
#include "shell/gtk/builtin_commands.hpp"

#include "shell/events.hpp"
#include "shell/gtk/native_window.hpp"

#include <gtk/gtk.h>


namespace shell {
namespace {

using nlohmann::json;

// A body that is not JSON, or is JSON but not an object, reads as an empty object, so every lookup
// below misses; the static keeps the returned reference valid.
const json& args_of(const CommandRequest& request) {
    static const json empty = json::object();
    const auto* args = std::get_if<json>(&request.body);
    return args && args->is_object() ? *args : empty;
}

// A missing key or a value that is not a string gives nullopt.
std::optional<std::string> text_arg(const json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only unsigned numbers count, so a negative or fractional id is refused like a missing one.
std::optional<std::uint64_t> id_arg(const json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

void begin_move(NativeWindow& window) {
    GtkWindow* gtk = window.gtk_window();
    GdkWindow* surface = gtk ? gtk_widget_get_window(GTK_WIDGET(gtk)) : nullptr;
    if (!surface) return;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(gtk))));
    // The press reached us through the page; when the button is already up again (a quick click),
    // a move would wait for the next click and swallow it, so there is nothing to move.
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, surface, nullptr, &buttons);
    if (!(buttons & GDK_BUTTON1_MASK)) return;
    int x = 0, y = 0;
    // The pointer's position starts the drag with button 1, the button the mask above found held.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(gtk, 1, x, y, GDK_CURRENT_TIME);
}

CommandAnswer run_event_command(const AppHandle& app, NativeWindow& caller, std::string_view command, const json& args) {
    if (command == "listen") {
        auto event = text_arg(args, "event");
        auto handler = id_arg(args, "handler");
        if (!event || !check_event_name(*event)) return CommandAnswer::failure("invalid event name");
        if (!handler) return CommandAnswer::failure("invalid event handler");
        // Each event name maps to a set of handler ids; listening twice with the same id leaves
        // one entry and answers that id again.
        caller.page().listeners[*event].insert(*handler);
        return CommandAnswer::success(*handler);
    }
    if (command == "unlisten") {
        auto event = text_arg(args, "event");
        auto id = id_arg(args, "eventId");
        if (!event || !id) return CommandAnswer::failure("invalid event listener");
        // An unknown event or id still succeeds.
        if (auto it = caller.page().listeners.find(*event); it != caller.page().listeners.end()) {
            it->second.erase(*id);
            // An emptied set is dropped, so the map holds only events that someone listens to.
            if (it->second.empty()) caller.page().listeners.erase(it);
        }
        return CommandAnswer::success(nullptr);
    }
    if (command == "emit" || command == "emit_to") {
        auto event = text_arg(args, "event");
        if (!event || !check_event_name(*event)) return CommandAnswer::failure("invalid event name");
        std::optional<std::string> target;
        if (command == "emit_to") {
            // The target is either a label string or an object with a string "label"; anything
            // else, missing included, fails.
            const json& t = args.contains("target") ? args["target"] : json();
            if (t.is_string())
                target = t.get<std::string>();
            else if (t.is_object() && t.contains("label") && t["label"].is_string())
                target = t["label"].get<std::string>();
            else
                return CommandAnswer::failure("invalid event target");
        }
        // With no target (plain "emit") every window gets the event; a missing payload is sent as
        // null.
        emit_to_webviews(webviews_for_target(app, target), *event, args.value("payload", json()));
        return CommandAnswer::success(nullptr);
    }
    return CommandAnswer::failure("plugin:event|" + std::string(command) + " is not available in this shell");
}

CommandAnswer run_window_command(const AppHandle& app, NativeWindow& caller, std::string_view command, const json& args) {
    // A page acts on its own window unless it names another one.
    std::shared_ptr<Window> target = caller.shared_from_this();
    // A label naming the caller itself keeps the caller and skips the lookup.
    if (auto label = text_arg(args, "label"); label && *label != caller.label()) {
        target = app.get_window(*label);
        if (!target) return CommandAnswer::failure("window not found");
    }
    if (command == "minimize") {
        target->minimize();
    } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
        target->toggle_maximize();
    } else if (command == "close") {
        target->close();
    } else if (command == "start_dragging") {
        begin_move(native(*target));
    } else {
        return CommandAnswer::failure("plugin:window|" + std::string(command) + " is not available in this shell");
    }
    return CommandAnswer::success(nullptr);
}

}  // namespace

void run_builtin_command(const AppHandle& app, NativeWindow& caller, CommandRequest request) {
    // "plugin:" + family + "|" + command
    std::string_view key = request.name;
    // The name must start with "plugin:"; only that prefix's length is dropped, nothing is
    // compared.
    key.remove_prefix(std::string_view("plugin:").size());
    auto bar = key.find('|');
    std::string_view family = key.substr(0, bar);
    // For example, "plugin:window|close" gives family "window" and command "close"; without a bar
    // the whole rest is the family and the command is empty, which neither handler knows.
    std::string_view command = bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);
    const json& args = args_of(request);
    CommandAnswer answer;
    if (family == "event")
        answer = run_event_command(app, caller, command, args);
    else if (family == "window")
        answer = run_window_command(app, caller, command, args);
    else
        answer = CommandAnswer::failure(request.name + " is not available in this shell");
    // Every path above sets an answer, so each request is answered exactly once.
    request.respond(std::move(answer));
}

}  // namespace shell
