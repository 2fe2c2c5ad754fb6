// Native sound capture of a shared window, and hiding the web view's own sharing bar. This
// platform offers neither, so the commands exist only to give every call of the page an answer.
#include "desktop/command_table.hpp"

namespace desktop {

// Always refused: nothing is ever sent on the page's channel, and the refusal tells the page not to
// wait for it; the page then shares without native sound.
CommandAnswer ShareAudioStart::run(const App&, ShareAudioStart&) {
    return CommandAnswer::failure("not supported here");
}

CommandAnswer ShareAudioStop::run(const App&, ShareAudioStop&) { return CommandAnswer::success(nullptr); }

CommandAnswer HideShareBar::run(const App&, HideShareBar&) { return CommandAnswer::success(nullptr); }

}  // namespace desktop
