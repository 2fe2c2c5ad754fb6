// A command request from a page, as the shell hands it to the application.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace shell {

// Exactly one answer per request: a JSON value, or an error text.
struct CommandAnswer {
    bool ok = true;
    nlohmann::json value;  // when ok
    std::string error;     // when not ok
    static CommandAnswer success(nlohmann::json v) { return {true, std::move(v), {}}; }
    static CommandAnswer failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

using CommandBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandRequest {
    std::string name;
    CommandBody body;
    std::string window_label;
    // Consumed by the first call; later calls do nothing. A request whose every copy of this is
    // dropped without a call is answered with an error, so the page never waits for ever.
    std::function<void(CommandAnswer)> respond;
};

}  // namespace shell
