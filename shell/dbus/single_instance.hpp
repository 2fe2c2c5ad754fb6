// One running instance per user session, arbitrated by a well-known name on the session bus.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::dbus {

enum class InstanceRole {
    first,           // this process owns the name and answers later launches
    handed_over,     // another process owns it and has been told; the caller exits with 0
    no_session_bus,  // the bus cannot be reached (or refuses the name); the caller goes on alone
};

// Receives a later launch's argument list (program name first) and working directory.
using SecondInstanceHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

class SingleInstanceGuard {
public:
    // Claims "<app_id>.SingleInstance". The object that answers later launches is exported before
    // the claim, so a launch that loses a race for the name always finds it. When the name is taken,
    // hands `args` and `cwd` to its owner and waits (bounded) for the answer; an activation token
    // that a launcher gave this launch (XDG_ACTIVATION_TOKEN) goes first, through an interface of
    // the application's own ("<app_id>.Activation"), and the owner uses it to bring its window
    // forward.
    //
    // Call on the main thread before the main loop runs: `on_second_instance` is dispatched on the
    // main context once the loop runs. The bus connection and the exported object stay alive for
    // the rest of the process.
    static InstanceRole claim(std::string_view app_id, const std::vector<std::string>& args,
                              const std::string& cwd, SecondInstanceHandler on_second_instance);
};

// The object path that belongs to a bus name: "/" + name, with "." -> "/" and "-" -> "_".
std::string object_path_for_bus_name(std::string_view bus_name);

}  // namespace shell::dbus
