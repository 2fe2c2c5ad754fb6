#include "shell/app.hpp"

#include "shell/core/files.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace shell {
namespace {

std::vector<std::string> g_program_args;

std::mutex g_activation_mutex;
std::optional<std::string> g_activation_token;

}  // namespace

void set_program_args(int argc, char** argv) {
    g_program_args.assign(argv, argv + argc);
    set_main_thread();
}

const std::vector<std::string>& program_args() { return g_program_args; }

void print_error(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void hand_activation_token(std::string token) {
    std::lock_guard lock(g_activation_mutex);
    g_activation_token = std::move(token);
}

std::optional<std::string> take_activation_token() {
    std::lock_guard lock(g_activation_mutex);
    return std::exchange(g_activation_token, std::nullopt);
}

std::optional<std::string> Plugin::initialize(AppHandle&) { return std::nullopt; }
void Plugin::window_created(Window&) {}
void Plugin::window_destroyed(Window&) {}
void Plugin::app_exiting(AppHandle&) {}

const AppContext& AppHandle::context() const { return app_->context; }
StateRegistry& AppHandle::state() const { return *app_->state; }
std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const { return app_->get_window(label); }
std::vector<std::shared_ptr<Window>> AppHandle::windows() const { return app_->windows(); }
std::shared_ptr<Window> AppHandle::create_window(const WindowConfig& config) const {
    return app_->create_window(config);
}
std::optional<std::filesystem::path> AppHandle::config_dir() const {
    return app_config_dir(app_->context.config.identifier);
}
void AppHandle::exit(int code) const { app_->exit(code); }

std::optional<AppHandle> Window::app_handle() const {
    if (auto app = app_.lock()) return app->handle();
    return std::nullopt;
}

}  // namespace shell
