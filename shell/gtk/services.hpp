// The shell's service components, registered by the program in the order it chooses.
#pragma once

#include "shell/gtk/app.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell {

// One running instance per session. A later launch hands its arguments and working directory to
// the first instance's callback and ends with exit code 0 while the application is built, before
// the display is opened (so also where it could open none).
using SecondInstanceCallback = std::function<void(AppHandle app, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Plugin> single_instance_guard(SecondInstanceCallback on_second_instance);

// Settings of the services whose work is reached through the program's own commands.
struct UpdaterState {
    nlohmann::ordered_json settings;  // "endpoints", "pubkey"
};
struct AutostartState {
    std::vector<std::string> args;  // arguments of the login autostart entry
};

std::unique_ptr<Plugin> app_updater();
std::unique_ptr<Plugin> global_shortcut_service();
std::unique_ptr<Plugin> login_autostart(std::vector<std::string> args);
std::unique_ptr<Plugin> desktop_notifier();
std::unique_ptr<Plugin> url_opener();

}  // namespace shell
