// The update client's HTTP: one GET at a time over libcurl, certificate and host-name checks on,
// bounded in time and size.
#pragma once

#include "shell/core/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell::update {

struct HttpGet {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    bool https_only = true;            // also for every redirect
    std::optional<std::string> ca_file;  // trust these roots instead of the system's
    std::chrono::milliseconds connect_limit{};
    std::optional<std::chrono::milliseconds> total_limit;  // none: unlimited
    std::optional<std::chrono::seconds> stall_limit;       // fails when no byte comes for this long
    std::size_t max_bytes = 0;  // the body; also the most a Content-Length may announce
};

struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;
};

// A transport failure (no connection, a refused certificate, a limit hit, a body longer than
// allowed or than announced) is a failure; any status is a response.
Result<HttpResponse> http_get(const HttpGet& request);

}  // namespace shell::update
