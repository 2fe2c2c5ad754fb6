#include "shell/update/http.hpp"

#include "shell/update/limits.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <optional>
#include <string>

namespace shell::update {
namespace {

// libcurl is loaded when the update client first asks for it, on that worker thread, not linked:
// with the TLS, LDAP and SSH libraries under it that is a sixth of the libraries a start would map
// and relocate on the main thread before main(), for a transfer that runs off it.
constexpr const char* curl_library = "libcurl.so.4";

struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

template <class F>
bool bind(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

// Loaded and initialised once per process (never unloaded: transfers may be running); the answer
// is the functions, or why there are none.
const Result<Curl>& curl_api() {
    static const Result<Curl> api = []() -> Result<Curl> {
        void* library = dlopen(curl_library, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            return Result<Curl>::failure(std::string("HTTP is not available: ") + (why ? why : curl_library));
        }
        Curl f;
        if (!bind(library, "curl_global_init", f.global_init) || !bind(library, "curl_easy_init", f.easy_init) ||
            !bind(library, "curl_easy_cleanup", f.easy_cleanup) || !bind(library, "curl_easy_setopt", f.easy_setopt) ||
            !bind(library, "curl_easy_perform", f.easy_perform) || !bind(library, "curl_easy_getinfo", f.easy_getinfo) ||
            !bind(library, "curl_easy_strerror", f.easy_strerror) ||
            !bind(library, "curl_slist_append", f.slist_append) ||
            !bind(library, "curl_slist_free_all", f.slist_free_all))
            return Result<Curl>::failure(std::string("HTTP is not available: ") + curl_library +
                                         " lacks a function the update client needs");
        f.global_init(CURL_GLOBAL_DEFAULT);
        return f;
    }();
    return api;
}

struct Sink {
    const Curl* api;
    CURL* curl;
    const BodySink* to;
    std::size_t max_bytes;
    std::size_t received = 0;
    bool started = false;
    long other_status = 0;  // a status outside 200 to 299, whose body is not wanted
    bool too_long = false;
    bool refused = false;
};

// Returning less than `count` ends the transfer with a write error; the flags say why.
std::size_t on_data(char* data, std::size_t, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    if (!sink.started) {
        sink.started = true;
        long status = 0;
        sink.api->easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            sink.other_status = status;
            return 0;
        }
        // Once the headers are in, the announced length is known: not a byte more is accepted.
        curl_off_t announced = -1;
        if (sink.api->easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced >= 0) {
            if (static_cast<std::uint64_t>(announced) > sink.max_bytes) {
                sink.too_long = true;
                return 0;
            }
            sink.max_bytes = static_cast<std::size_t>(announced);
        }
    }
    if (count > sink.max_bytes - sink.received) {
        sink.too_long = true;
        return 0;
    }
    if (!(*sink.to)({reinterpret_cast<const std::uint8_t*>(data), count})) {
        sink.refused = true;
        return 0;
    }
    sink.received += count;
    return count;
}

// What libcurl reads from the connection at a time, and so the pieces a sink is given: the
// default 16 KiB makes a large download four times the calls into the sink for nothing.
constexpr long receive_buffer_bytes = 128 * 1024;

struct CurlDeleter {
    const Curl* api;
    void operator()(CURL* c) const { api->easy_cleanup(c); }
};
struct ListDeleter {
    const Curl* api;
    void operator()(curl_slist* l) const { api->slist_free_all(l); }
};

}  // namespace

Result<long> http_get(const HttpGet& request, const BodySink& to) {
    using R = Result<long>;
    const auto& loaded = curl_api();
    if (!loaded) return R::failure(loaded.error());
    const Curl* api = &loaded.value();

    std::optional<std::chrono::milliseconds> total = request.total_limit;
    if (request.deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*request.deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) return R::failure("no time is left for the transfer");
        if (!total || left < *total) total = left;
    }

    std::unique_ptr<CURL, CurlDeleter> curl(api->easy_init(), CurlDeleter{api});
    if (!curl) return R::failure("cannot start an HTTP transfer");
    CURL* c = curl.get();

    Sink sink{api, c, &to, request.max_bytes};
    std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{api});
    for (const auto& h : request.headers) {
        auto* appended = api->slist_append(headers.get(), h.c_str());
        if (!appended) return R::failure("cannot build the request headers");
        (void)headers.release();
        headers.reset(appended);
    }

    const char* protocols = request.https_only ? "https" : "http,https";
    api->easy_setopt(c, CURLOPT_URL, request.url.c_str());
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    api->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.ca_file) api->easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
    api->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name lookups
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
    if (total) api->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total->count()));
    if (request.floor_rate) {
        api->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.floor_rate->bytes_per_second);
        api->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.floor_rate->window.count()));
    }
    api->easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    api->easy_setopt(c, CURLOPT_BUFFERSIZE, receive_buffer_bytes);
    api->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    api->easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // Plain bodies only: a compressed one could expand past every size check.
    api->easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);

    CURLcode code = api->easy_perform(c);
    if (sink.other_status) return sink.other_status;
    if (sink.too_long) return R::failure("the response is larger than allowed or announced");
    if (sink.refused) return R::failure("the response could not be kept");
    if (code != CURLE_OK) return R::failure(std::string("HTTP transfer failed: ") + api->easy_strerror(code));
    long status = 0;
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

Result<HttpResponse> http_get(const HttpGet& request) {
    using R = Result<HttpResponse>;
    HttpResponse response;
    auto status = http_get(request, [&](std::span<const std::uint8_t> piece) {
        response.body.insert(response.body.end(), piece.begin(), piece.end());
        return true;
    });
    if (!status) return R::failure(status.error());
    response.status = status.value();
    return response;
}

}  // namespace shell::update
