// A thread with a stack of a chosen size, started and joined in one call.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace shell {

enum class ThreadOutcome { finished, failed };  // failed: the body ended by an exception
struct ThreadStartError {
    std::string message;  // the system's description of why the thread could not start
};

std::variant<ThreadOutcome, ThreadStartError> run_on_thread(std::string_view name, std::size_t stack_bytes,
                                                            std::function<void()> body);

}  // namespace shell
