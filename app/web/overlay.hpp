// The overlay's parts in the client: its view in the overlay window, and the main view's feed that
// keeps the shell's overlay state current.
#pragma once

#include <string>

#include "app/web/dom.hpp"

namespace app::web::overlay {

// Builds the overlay view into its root (the overlay window's whole page).
void mount_view(const El& root);

// Main view, desktop only: asks whether the overlay is supported and starts sending its state.
void start_feed();

// Main view: the shell answered that an overlay is possible here (tracked).
bool overlay_available();

// Main view handlers of the overlay's events.
void on_unlocked(const std::string& payload);
void on_action(const std::string& payload);

}  // namespace app::web::overlay
