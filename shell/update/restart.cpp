#include "shell/update/restart.hpp"

#include "shell/main_thread.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace shell::update {
namespace {

// A child that waits for this process to end, then becomes `program`. The pipe's write end stays
// with this process alone, so its end (and nothing earlier) gives the child end-of-file.
void start_successor(const std::filesystem::path& program) {
    std::vector<std::string> args{program.string()};
    const auto& own = program_args();
    if (own.size() > 1) args.insert(args.end(), own.begin() + 1, own.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here: the parent has other threads.
        ::close(fds[1]);
        char byte;
        while (true) {
            ssize_t n = ::read(fds[0], &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
        // Nothing of the old process's state may reach the new one.
        ::close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    // The write end is left open on purpose: it closes when this process ends.
}

}  // namespace

void restart_app(AppHandle app, const std::filesystem::path& program) {
    start_successor(program);
    if (on_main_thread()) end_app_now(app, 0);
    app.exit(0);
    while (true) ::pause();
}

}  // namespace shell::update
