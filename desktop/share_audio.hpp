// Native sound capture of a shared window, and hiding the web view's own sharing bar. This
// platform offers neither, so the commands exist only to give every call of the page an answer.
#pragma once

#include "desktop/command_table.hpp"
#include "shell/core/command.hpp"
#include "shell/gtk/app.hpp"

namespace desktop {

// Always refused: the page then shares without native sound.
shell::CommandAnswer share_audio_start(const shell::AppHandle& app, ShareAudioStartArgs args);
shell::CommandAnswer share_audio_stop(const shell::AppHandle& app);
shell::CommandAnswer hide_share_bar();

}  // namespace desktop
