#include "shell/update/http.hpp"

#include "shell/update/limits.hpp"

#include <curl/curl.h>

#include <memory>

namespace shell::update {
namespace {

struct Sink {
    CURL* curl;
    std::vector<std::uint8_t>* body;
    std::size_t max_bytes;
    bool started = false;
    bool too_long = false;
};

// On the first bytes the announced length is known: room for exactly that much, so a package is
// held once without spare room, and not a byte more is accepted.
std::size_t on_data(char* data, std::size_t, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    if (!sink.started) {
        sink.started = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0) {
            if (static_cast<std::uint64_t>(announced) > sink.max_bytes) {
                sink.too_long = true;
                return 0;
            }
            sink.max_bytes = static_cast<std::size_t>(announced);
            sink.body->reserve(sink.max_bytes);
        }
    }
    if (count > sink.max_bytes - sink.body->size()) {
        sink.too_long = true;
        return 0;  // ends the transfer with a write error
    }
    sink.body->insert(sink.body->end(), data, data + count);
    return count;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<HttpResponse> http_get(const HttpGet& request) {
    using R = Result<HttpResponse>;
    static CurlGlobal global;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return R::failure("cannot start an HTTP transfer");
    CURL* c = curl.get();

    HttpResponse response;
    Sink sink{c, &response.body, request.max_bytes};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& h : request.headers) {
        auto* appended = curl_slist_append(headers.get(), h.c_str());
        if (!appended) return R::failure("cannot build the request headers");
        (void)headers.release();
        headers.reset(appended);
    }

    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name lookups
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit.count()));
    if (request.total_limit) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit->count()));
    if (request.stall_limit) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->count()));
    }
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // Plain bodies only: a compressed one could expand past every size check.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);

    CURLcode code = curl_easy_perform(c);
    if (sink.too_long) return R::failure("the response is larger than allowed or announced");
    if (code != CURLE_OK) return R::failure(std::string("HTTP transfer failed: ") + curl_easy_strerror(code));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace shell::update
