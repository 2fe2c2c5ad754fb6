#include "app/web/overlay.hpp"

namespace app::web::overlay {

// The overlay view, its state feed and its event handlers come with the overlay window itself;
// until then the overlay window shows its see-through root and the main view ignores the events.
void mount_view(const El&) {}
void start_feed() {}
void on_unlocked(const std::string&) {}
void on_action(const std::string&) {}

}  // namespace app::web::overlay
