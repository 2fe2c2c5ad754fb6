#include "shell/gtk/quit_signals.hpp"

#include "shell/app.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace shell {
namespace {

constexpr int quit_signals[] = {SIGTERM, SIGINT, SIGHUP};

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");
std::atomic<bool> g_received{false};
int g_pipe[2] = {-1, -1};

// Async-signal-safe: an atomic store and a write.
void on_quit_signal(int) {
    const int saved_errno = errno;
    g_received.store(true);
    const char byte = 0;
    // A full pipe already holds a byte that wakes the loop.
    [[maybe_unused]] ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void catch_quit_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Non-blocking, so that neither the handler nor the loop's read can ever block.
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            print_error(std::string("cannot watch for quit signals: ") + std::strerror(errno));
            g_pipe[0] = g_pipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        for (int sig : quit_signals) sigaddset(&action.sa_mask, sig);
        // Calls that a signal interrupts go on, as they did before the signal was caught.
        action.sa_flags = SA_RESTART;
        for (int sig : quit_signals) sigaction(sig, &action, nullptr);
    });
}

bool quit_signal_received() { return g_received.load(); }

void end_start_up_if_asked_to_quit() {
    if (!quit_signal_received()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // Nothing has been set up that must be saved or taken down in order.
    _exit(0);
}

int quit_signal_pipe() { return g_pipe[0]; }

void drain_quit_signal_pipe() {
    char bytes[64];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace shell
