// The update client's HTTP: one GET at a time over libcurl, certificate and host-name checks on,
// bounded in time, rate and size.
#pragma once

#include "shell/core/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace shell::update {

using Clock = std::chrono::steady_clock;

// The slowest transfer that goes on: fewer than `bytes_per_second` averaged over `window` ends it.
struct FloorRate {
    long bytes_per_second = 0;
    std::chrono::seconds window{};
};

struct HttpGet {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    bool https_only = true;            // also for every redirect
    std::optional<std::string> ca_file;  // trust these roots instead of the system's
    std::chrono::milliseconds connect_limit{};
    std::optional<std::chrono::milliseconds> total_limit;  // none: unlimited
    std::optional<Clock::time_point> deadline;             // the transfer ends by then, whatever the limits
    std::optional<FloorRate> floor_rate;
    std::size_t max_bytes = 0;  // the body; also the most a Content-Length may announce
};

// Where a body goes, piece by piece as it arrives. False ends the transfer as a failure.
using BodySink = std::function<bool(std::span<const std::uint8_t>)>;

// Only the body of a success status (200 to 299) reaches the sink; for any other status the
// transfer ends after the headers and the status is the answer. A transport failure (no
// connection, a refused certificate, a limit hit, a body longer than allowed or than announced, a
// sink that refused) is a failure; any status is an answer.
Result<long> http_get(const HttpGet& request, const BodySink& sink);

struct HttpResponse {
    long status = 0;
    std::vector<std::uint8_t> body;  // a success status's body only
};

// The same into memory, for small documents.
Result<HttpResponse> http_get(const HttpGet& request);

}  // namespace shell::update
