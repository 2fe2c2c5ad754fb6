// How the web views draw their pages: composited with OpenGL (the engine's default) or drawn
// straight in software.
//
// Without a GPU, the engine's OpenGL is a software rasteriser: every shader program is compiled
// with LLVM on the CPU, and every composited layer is rasterised there again. For our page that is
// about twice the CPU time of drawing it in software, spent in the seconds after it appears, so the
// program is not idle until it is done. Where OpenGL can only be software, drawing in software is
// the cheaper way to the same pixels.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace shell {

// The engine's switches, read from the environment the program and its web processes start with.
inline constexpr const char* software_drawing_variable = "WEBKIT_DISABLE_COMPOSITING_MODE";
inline constexpr const char* composited_drawing_variable = "WEBKIT_FORCE_COMPOSITING_MODE";
// The engine's switch for how a composited page paints its layers: on the CPU with a pool of
// threads, or with OpenGL.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct GraphicsDevices {
    std::span<const std::string> dri_entries;  // names in /dev/dri ("card0", "renderD128", ...)
    bool nvidia_control = false;               // /dev/nvidiactl: the vendor driver needs no render node
};

// An environment variable's value, or nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// True when the shell should ask for software drawing: only when the user has not chosen either
// way (the engine's variables are left alone, set or not), and OpenGL can only be software: Mesa
// is told so, or there is no GPU device to render on.
bool should_draw_in_software(const EnvLookup& env, const GraphicsDevices& devices);

// True when the shell should have its web processes paint composited layers on the CPU: where it
// draws in software, a view that must stay composited (a see-through window) would otherwise
// paint with the software rasteriser too, slower and with about 40 MiB more of buffers. Only
// when the user has not set the engine's variable either way.
bool should_paint_layers_on_cpu(const EnvLookup& env, const GraphicsDevices& devices);

// Sets `cpu_painting_variable` for the web processes this process starts, and remembers doing so,
// so that the other programs it starts (a browser for a link) get the environment the user gave.
// Once, at start-up, before any thread reads the environment.
void set_cpu_painting();
bool cpu_painting_set();

}  // namespace shell
