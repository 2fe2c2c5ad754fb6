// Remembers where windows were: reads the geometry file at start, applies it to each window as it
// is created, and writes it back when the application exits.
#pragma once

#include "shell/gtk/app.hpp"

#include <memory>
#include <string>
#include <vector>

namespace shell {

struct GeometryStoreSettings {
    std::string file_name = ".window-state.json";
    std::vector<std::string> denylist;  // labels whose geometry is neither saved nor restored
};

// Aspects restored: size, position, maximized, fullscreen. Visibility and decorations are written
// (the file keeps all ten keys) but never applied. The file holds the windows of the application's
// configuration less the denylist, each as it was last seen on screen; a window closed for good is
// written as it was when it closed.
std::unique_ptr<Plugin> window_geometry_store(GeometryStoreSettings settings);

}  // namespace shell
