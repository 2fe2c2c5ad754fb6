/*
 * Outside the shell the label is never compared; the main view is the default.
 */
#include "app/core/root_mount.hpp"

#include "bridge/names.hpp"

namespace app {

RootMount root_mount_for(bool is_desktop, std::string_view window_label) {
    if (is_desktop && window_label == bridge::window::overlay) return RootMount::overlay;
    return RootMount::main;
}

}  // namespace app
