// The update client's costs, each as a ratio against a floor measured in the same run:
//   verify    verify_minisign over a 100 MiB package (prehashed, as minisign signs by default)
//             against libsodium's own BLAKE2b-512 + Ed25519 over the same bytes;
//   download  http_get of that package from the loopback release host (TLS, the test CA) into a
//             package file beside a target, as an AppImage installation downloads, against curl's
//             command-line tool fetching the same URL into a file in the same directory;
//   memory    what a check holds: the peak resident size of a process that queries the feed,
//             downloads the package (to its file, checked on the way) and verifies the file again,
//             over its idle figure (libcurl loaded by an earlier check), against a budget of 4 MiB;
//             printed in KiB for a 100 MiB and a 10 MiB package, which must not differ by much.
// Pairs are interleaved, their order alternates, and the median, minimum and maximum of the pairs'
// ratios are printed. Keys, certificates and the package are made when the benchmark runs.
#include "shell/update/http.hpp"
#include "shell/update/limits.hpp"
#include "shell/update/minisign.hpp"
#include "shell/update/package.hpp"
#include "shell/update/updater.hpp"
#include "update_fixtures.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

namespace {

using namespace update_test;
namespace upd = shell::update;
using Clock = std::chrono::steady_clock;

constexpr std::size_t package_size = 100u << 20;
constexpr std::size_t small_size = 10u << 20;
constexpr int pairs = 15;

double seconds(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The line bench/pairs.py's ratio_line prints, which the `bench` target's table gathers.
void report(const char* what, std::vector<double> ratios, double goal) {
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("%s ratio: median %.2f (min %.2f, max %.2f, %zu pairs) goal <= %.2f: %s\n", what, median,
                ratios.front(), ratios.back(), n, goal, median <= goal ? "holds" : "MISSED");
    std::fflush(stdout);
}

// Interleaved pairs, the order alternating: ratio = ours / floor.
void compare(const char* what, double goal, const std::function<void()>& ours, const std::function<void()>& floor) {
    ours();
    floor();  // warm both once
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        double a, b;
        if (i % 2 == 0) {
            a = seconds(ours);
            b = seconds(floor);
        } else {
            b = seconds(floor);
            a = seconds(ours);
        }
        ratios.push_back(a / b);
    }
    report(what, ratios, goal);
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

}  // namespace

int main() {
    TempDir dir;
    SigningKey key(dir.path() / "key");
    ReleaseHost host(dir.path() / "host");

    std::string package(package_size, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= package.size(); i += 8) {
        auto v = random();
        std::memcpy(package.data() + i, &v, 8);
    }
    host.put("package", package);
    const std::string signature = key.sign(package, true, "timestamp:1\tversion:0.17.0");
    const std::string pubkey = key.pubkey();
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());

    // verify
    auto parsed_key = upd::parse_minisign_key(pubkey).value();
    auto parsed_sig = upd::parse_minisign_signature(signature).value();
    compare(
        "verify", 1.1,
        [&] {
            if (!upd::verify_minisign(pubkey, signature, bytes, "0.17.0")) std::abort();
        },
        [&] {
            unsigned char digest[crypto_generichash_BYTES_MAX];
            crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
            if (crypto_sign_verify_detached(parsed_sig.signature.data(), digest, sizeof digest, parsed_key.key.data()))
                std::abort();
        });

    // download
    nlohmann::json feed = {{"version", "0.17.0"},
                           {"platforms",
                            {{"linux-" + std::string(upd::build_arch()) + "-appimage",
                              {{"url", host.url("/package")}, {"signature", signature}}}}}};
    host.put("small", package.substr(0, small_size));
    const std::string small_signature = key.sign(package.substr(0, small_size), true, "timestamp:1\tversion:0.17.0");
    nlohmann::json small_feed = feed;
    small_feed["platforms"].begin().value() = {{"url", host.url("/small")}, {"signature", small_signature}};
    host.set_routes(nlohmann::json{{"/package", {{"body_file", "package"}}},
                                   {"/small", {{"body_file", "small"}}},
                                   {"/latest.json", {{"body", feed.dump()}}},
                                   {"/small.json", {{"body", small_feed.dump()}}}}
                        .dump());
    auto downloads = dir.path() / "downloads";
    fs::create_directories(downloads);
    const auto target = downloads / "Brivel.AppImage";
    upd::HttpGet get{.url = host.url("/package"),
                     .headers = {"Accept: application/octet-stream"},
                     .https_only = false,
                     .ca_file = host.ca_file(),
                     .connect_limit = upd::connect_limit,
                     .total_limit = std::nullopt,
                     .floor_rate = upd::FloorRate{upd::download_floor_rate, upd::download_floor_window},
                     .max_bytes = upd::package_max_bytes};
    compare(
        "download", 1.2,
        [&] {
            auto file = upd::PackageFile::beside(target);
            if (!file) std::abort();
            auto got = upd::http_get(get, [&](std::span<const std::uint8_t> piece) { return file.value().append(piece); });
            if (!got || got.value() != 200 || file.value().size() != package_size) std::abort();
        },
        [&] {
            auto out = downloads / "curl-package";
            if (run({"curl", "-sf", "--cacert", host.ca_file(), "-o", out, host.url("/package")}) != 0) std::abort();
            fs::remove(out);
        });

    // memory: in a fresh process, so that the figures are this work's alone
    setenv("TMPDIR", downloads.c_str(), 1);
    // The peak resident size over the figure before the check. `warm`: the program has checked once
    // before, so the HTTP and TLS libraries are loaded and the peak is reset to the idle figure
    // (clear_refs 5); otherwise the first check's loading of those libraries is counted too.
    auto held_kib = [&](const char* feed_path, bool warm) -> long {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            nlohmann::ordered_json settings = {{"endpoints", {host.url(feed_path)}}, {"pubkey", pubkey}};
            auto updater = upd::make_updater(settings, *shell::Semver::parse("0.16.1"),
                                             {.package_kind = "appimage", .ca_file = host.ca_file()});
            if (!updater) _exit(2);
            if (warm) {
                if (!upd::update_query(updater.value())) _exit(2);
                std::ofstream("/proc/self/clear_refs") << "5";
            }
            long idle = status_kib("VmRSS:");
            if (warm && status_kib("VmHWM:") > idle) _exit(4);  // the peak could not be reset
            auto found = upd::update_query(updater.value());
            if (!found || !found.value()) _exit(2);
            auto downloaded = upd::download_update(updater.value(), *found.value());
            if (!downloaded || !upd::verify_update_signature(updater.value(), *found.value(), downloaded.value())) _exit(3);
            long diff = status_kib("VmHWM:") - idle;
            (void)!write(fds[1], &diff, sizeof diff);
            _exit(0);
        }
        close(fds[1]);
        long diff = -1;
        if (read(fds[0], &diff, sizeof diff) != sizeof diff) diff = -1;
        close(fds[0]);
        int status;
        waitpid(pid, &status, 0);
        return diff;
    };
    constexpr double budget_kib = 4 << 10;
    std::vector<double> large, small, cold;
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (int i = 0; i < pairs; ++i) {
        long a = i % 2 ? held_kib("/small.json", true) : held_kib("/latest.json", true);
        long b = i % 2 ? held_kib("/latest.json", true) : held_kib("/small.json", true);
        long first = i < 5 ? held_kib("/latest.json", false) : 0;
        long big = i % 2 ? b : a, little = i % 2 ? a : b;
        if (big < 0 || little < 0 || first < 0) {
            std::printf("memory: the measuring process failed\n");
            return 1;
        }
        large.push_back(double(big));
        small.push_back(double(little));
        if (i < 5) cold.push_back(double(first));
    }
    std::printf("memory held by a check: %.0f KiB for a 100 MiB package (min %.0f, max %.0f), %.0f KiB for 10 MiB; "
                "%.0f KiB for the first check of a process, the HTTP and TLS libraries' loading included\n",
                median(large), large.front(), large.back(), median(small), median(cold));
    std::vector<double> over;
    for (double kib : large) over.push_back(kib / budget_kib);
    report("memory (held by a check of a 100 MiB package / 4 MiB)", over, 1.0);
    return 0;
}
