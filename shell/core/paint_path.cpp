/*
 * Decides at start-up whether the web views draw in software and whether composited layers paint
 * on the CPU, from the environment and the entries of /dev/dri. should_paint_layers_on_cpu builds
 * on should_draw_in_software, and set_cpu_painting records in a process-wide flag that this
 * process itself set the engine variable, which cpu_painting_set then reports.
 */
#include "shell/core/paint_path.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace shell {
namespace {

// Mesa's reading of a boolean variable: these words are true, anything else false.
bool mesa_true(const char* value) {
    if (value == nullptr) return false;
    std::string lower(value);
    // Lower-cased first, so "TRUE" or "Yes" count as true; an empty value matches no word and is
    // false.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::string_view, 4> yes{"1", "true", "y", "yes"};
    return std::find(yes.begin(), yes.end(), lower) != yes.end();
}

bool has_render_node(std::span<const std::string> dri_entries) {
    return std::any_of(dri_entries.begin(), dri_entries.end(),
                       [](const std::string& name) { return name.starts_with("renderD"); });
}

std::atomic<bool> cpu_painting_set_here{false};

}  // namespace

bool should_draw_in_software(const EnvLookup& env, const GraphicsDevices& devices) {
    // Either engine variable set, to any value, means the user chose, so the shell asks for
    // nothing.
    if (env(software_drawing_variable) != nullptr || env(composited_drawing_variable) != nullptr) return false;
    if (mesa_true(env("LIBGL_ALWAYS_SOFTWARE"))) return true;
    // A render node ("renderD128") or the vendor control device means there is a GPU to render on.
    return !has_render_node(devices.dri_entries) && !devices.nvidia_control;
}

bool should_paint_layers_on_cpu(const EnvLookup& env, const GraphicsDevices& devices) {
    return env(cpu_painting_variable) == nullptr && should_draw_in_software(env, devices);
}

void set_cpu_painting() {
    setenv(cpu_painting_variable, "1", 1);
    cpu_painting_set_here.store(true, std::memory_order_relaxed);
}

bool cpu_painting_set() { return cpu_painting_set_here.load(std::memory_order_relaxed); }

}  // namespace shell
