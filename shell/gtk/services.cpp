#include "shell/services.hpp"

namespace shell {
namespace {

// A service that keeps its settings as managed state; its work is reached through commands.
template <class State>
class StatefulService final : public Plugin {
public:
    StatefulService(std::string_view name, std::function<State(AppHandle&)> make) : name_(name), make_(std::move(make)) {}
    std::string_view name() const override { return name_; }
    std::optional<std::string> initialize(AppHandle& app) override {
        app.manage(make_(app));
        return std::nullopt;
    }

private:
    std::string_view name_;
    std::function<State(AppHandle&)> make_;
};

class PlainService final : public Plugin {
public:
    explicit PlainService(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }

private:
    std::string_view name_;
};

}  // namespace

std::unique_ptr<Plugin> app_updater() {
    return std::make_unique<StatefulService<UpdaterState>>("updater", [](AppHandle& app) {
        const auto& plugins = app.context().config.plugins;
        return UpdaterState{plugins.contains("updater") ? plugins["updater"] : nlohmann::ordered_json::object()};
    });
}

std::unique_ptr<Plugin> global_shortcut_service() { return std::make_unique<PlainService>("global-shortcut"); }

std::unique_ptr<Plugin> login_autostart(std::vector<std::string> args) {
    return std::make_unique<StatefulService<AutostartState>>(
        "autostart", [args = std::move(args)](AppHandle&) { return AutostartState{args}; });
}

std::unique_ptr<Plugin> desktop_notifier() { return std::make_unique<PlainService>("notification"); }

std::unique_ptr<Plugin> url_opener() { return std::make_unique<PlainService>("opener"); }

}  // namespace shell
