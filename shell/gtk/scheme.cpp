#include "shell/gtk/scheme.hpp"

#include "shell/core/asset_server.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/gtk/native_app.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace shell {
namespace {

// One request on its way: read on the main thread, served on a worker, answered on the main thread.
struct Job {
    App* app;
    glib::GObjectPtr<WebKitURISchemeRequest> request;
    std::string uri;
    AssetResponse response;
};

// On a worker thread: decompressing the client takes milliseconds while the page is starting, and
// the page's other files are asked for meanwhile, so the table is read here. The asset table and
// the configuration are constant.
void serve_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->response = serve_asset_request(
        job->app->context.assets, job->uri, job->app->context.config.content_security_policy,
        [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); });
    g_task_return_boolean(task, TRUE);
}

void finish_request(Job& job);

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* job = new Job{static_cast<App*>(data), glib::retain(request), webkit_uri_scheme_request_get_uri(request), {}};
    // The callback runs on the main thread, whose context is the default one.
    GTask* task = g_task_new(nullptr, nullptr, +[](GObject*, GAsyncResult* result, gpointer) {
        finish_request(*static_cast<Job*>(g_task_get_task_data(G_TASK(result))));
    }, nullptr);
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(task, serve_in_thread);
    g_object_unref(task);
}

void finish_request(Job& job) {
    WebKitURISchemeRequest* request = job.request.get();
    AssetResponse& response = job.response;

    auto* body = new ByteBuffer(std::move(response.body));
    glib::GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                                     [](gpointer p) { delete static_cast<ByteBuffer*>(p); }, body));
    auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto answer =
        glib::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The header list replaces the response's headers, so it carries the content type too.
    soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
    // Let go here: the task, and the job with it, may end on the worker, where WebKit's objects
    // must not be released.
    job.request.reset();
}

}  // namespace

void register_asset_scheme(App& app) {
    std::string scheme(asset_scheme);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_request, &app, nullptr);
    // Secure: module scripts, integrity checks and WebAssembly streaming treat it like https.
    // CORS-enabled: the page's crossorigin module preloads and fetches of its own files succeed.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string asset_page_url(std::string_view page) {
    std::string url(asset_origin);
    if (!page.starts_with('/')) url += '/';
    url += page;
    return url;
}

}  // namespace shell
