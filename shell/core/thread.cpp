#include "shell/core/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace shell {
namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> body;
    ThreadOutcome outcome = ThreadOutcome::failed;
};

void* thread_main(void* raw) {
    auto* start = static_cast<ThreadStart*>(raw);
    pthread_setname_np(pthread_self(), start->name.c_str());
    try {
        start->body();
        start->outcome = ThreadOutcome::finished;
    } catch (...) {
        start->outcome = ThreadOutcome::failed;
    }
    return nullptr;
}

}  // namespace

std::variant<ThreadOutcome, ThreadStartError> run_on_thread(std::string_view name, std::size_t stack_bytes,
                                                            std::function<void()> body) {
    // Linux limits thread names to 15 bytes.
    ThreadStart start{std::string(name.substr(0, 15)), std::move(body)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int error = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attr, thread_main, &start);
    pthread_attr_destroy(&attr);
    if (error != 0) return ThreadStartError{std::strerror(error)};
    pthread_join(thread, nullptr);
    return start.outcome;
}

}  // namespace shell
