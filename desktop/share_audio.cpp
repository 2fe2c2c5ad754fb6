#include "desktop/share_audio.hpp"

namespace desktop {

shell::CommandAnswer share_audio_start(const shell::AppHandle&, ShareAudioStartArgs) {
    // Nothing is ever sent on the page's channel; refusing tells the page not to wait for it.
    return shell::CommandAnswer::failure("not supported here");
}

shell::CommandAnswer share_audio_stop(const shell::AppHandle&) { return shell::CommandAnswer::success(nullptr); }

shell::CommandAnswer hide_share_bar() { return shell::CommandAnswer::success(nullptr); }

}  // namespace desktop
