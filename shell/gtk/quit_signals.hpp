// The shell's side of the quit signals (see catch_quit_signals in app.hpp).
#pragma once

namespace shell {

// The read end of a pipe that receives a byte for every quit signal, for the event loop to watch;
// -1 when the signals could not be caught (they then end the process as they would by default).
int quit_signal_pipe();
// Empties that pipe.
void drain_quit_signal_pipe();

}  // namespace shell
