#include "shell/gtk/page_bridge.hpp"

#include "shell/core/asset_server.hpp"
#include "shell/core/page_events.hpp"
#include "shell/core/page_message.hpp"
#include "shell/core/paint_path.hpp"
#include "shell/core/text_replace.hpp"
#include "shell/gtk/native_app.hpp"
#include "shell/gtk/builtin_commands.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/gtk/scheme.hpp"
#include "shell/gtk/test_probe.hpp"
#include "shell/main_thread.hpp"

#include <malloc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace shell {
namespace {

constexpr const char* handler_name = "brivel";

std::string new_token() {
    std::random_device random;  // the kernel's generator
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        auto word = random();
        for (int j = 0; j < 4; ++j, word >>= 4) token += hex[word & 15];
    }
    return token;
}

bool is_own_address(std::string_view uri) { return uri.starts_with(std::string(asset_origin) + "/"); }

bool is_own_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return is_own_address(uri ? uri : "");
}

void refuse(const NativeWindow& window, std::string_view why) {
    std::fprintf(stderr, "brivel: refused a command message in window \"%s\": %.*s\n", window.label().c_str(),
                 static_cast<int>(why.size()), why.data());
}

// A refused load of the web view, with its address (cut short: a page chooses how long it is).
void refuse_load(const NativeWindow& window, std::string_view what, std::string_view uri) {
    constexpr std::size_t shown = 200;
    std::fprintf(stderr, "brivel: refused %.*s in window \"%s\": %.*s%s\n", static_cast<int>(what.size()), what.data(),
                 window.label().c_str(), static_cast<int>(std::min(uri.size(), shown)), uri.data(),
                 uri.size() > shown ? "..." : "");
}

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

// Every answer to a page message leaves as the reply's error text, never as a script value. WebKit
// reads a reply's value against the script context it keeps for page messages, and it lets that
// context go once ten seconds pass without a message, making a new one for the next: a value made
// in the context a message came with and answered after such a pause (the page's standing wait for
// events, a command that waited) was read against another context's heap, and the engine's
// allocator aborted the program. The text needs no script context; the page object reads it as
// the answer. It is always JSON, valid UTF-8 with every NUL escaped, so it travels whole as a C
// string.
void send_reply(const ScriptReplyPtr& reply, const std::string& text) {
    webkit_script_message_reply_return_error_message(reply.get(), text.c_str());
}

constexpr std::string_view dropped_text = "the shell dropped this command without an answer";

// One page call waiting for its answer. WebKit's objects belong to the main thread, so this is
// made, answered and destroyed there. It is settled exactly once: by answer(), or else by the
// destructor, so that a call nobody answered still ends the page's wait.
class PendingReply {
public:
    explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (!reply_) return;
        if (on_main_thread()) {
            answer(CommandAnswer::failure(std::string(dropped_text)));
            return;
        }
        // The last owner let go on another thread, which happens only once the main loop has
        // ended and refused the hand-over. WebKit's objects may not be touched here, and nobody
        // waits for the answer any more: it stays as it is until the process ends.
        (void)reply_.release();
    }

    // The answer is one JSON text, {"ok": value} or {"error": text}: an error text keeps any NUL
    // it holds. The page object turns the error form back into a rejection.
    void answer(const CommandAnswer& answer) {
        if (!reply_) return;
        nlohmann::json envelope = nlohmann::json::object();
        if (answer.ok)
            envelope["ok"] = answer.value;
        else
            envelope["error"] = answer.error;
        send_reply(reply_, envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        reply_.reset();
    }

private:
    ScriptReplyPtr reply_;
};

// Shared by every copy of one request's responder, which the program may call, copy or drop on
// any thread. The first call hands its answer to the main thread; when the last copy goes without
// a call, the pending reply is handed there all the same and its destructor settles it.
class ReplySlot {
public:
    explicit ReplySlot(std::unique_ptr<PendingReply> pending) : pending_(std::move(pending)) {}
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;
    ~ReplySlot() { settle(std::nullopt); }

    void settle(std::optional<CommandAnswer> answer) {
        std::shared_ptr<PendingReply> pending;
        {
            std::lock_guard lock(mutex_);
            pending = std::move(pending_);
        }
        if (!pending) return;
        // Moved into the task, so the last owner is the task and the reply dies on the main thread.
        post_to_main_thread([pending = std::move(pending), answer = std::move(answer)] {
            if (answer) pending->answer(*answer);
        });
    }

private:
    std::mutex mutex_;
    std::shared_ptr<PendingReply> pending_;
};

std::function<void(CommandAnswer)> responder(WebKitScriptMessageReply* reply) {
    auto slot = std::make_shared<ReplySlot>(std::make_unique<PendingReply>(reply));
    return [slot](CommandAnswer answer) { slot->settle(std::move(answer)); };
}

// The page object's standing request for events. It is the shell's own, like the answers it
// carries, so no grant decides over it.
constexpr std::string_view wait_events_command = "plugin:__shell|wait_events";
// A see-through page's boxes of what it shows (NativeWindow::set_paint_region); the page object's
// own too.
constexpr std::string_view paint_region_command = "plugin:__shell|paint_region";
constexpr const char* page_events_key = "brivel-page-events";

// The page's one outstanding wait. Its answer is the batch text itself, not a command's answer
// envelope: the page object reads it as it is.
class PageEventWait final : public EventWait {
public:
    explicit PageEventWait(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}

    void answer(std::string batch) override { send_reply(reply_, batch); }

    // A wait still held when its web view goes is let go unanswered: the page went with the view.

private:
    ScriptReplyPtr reply_;
};

PageEvents* page_events(WebKitWebView* view) {
    return view ? static_cast<PageEvents*>(g_object_get_data(G_OBJECT(view), page_events_key)) : nullptr;
}

// The message's text, as a C string in a buffer from malloc (GLib's allocator) sized for three
// bytes per character: the parser reads the text where it lies, with the room past it as its
// padding, instead of a copy. (The conversion that keeps the length hands over a buffer of WebKit's
// own allocator with no room known past the text, which had to be copied, and faulted in a fifth
// more pages per call.) The page object's text is JSON, which escapes every NUL, so a raw NUL ends
// only a text the page object did not send; the rest of such a text is not read.
struct MessageText {
    glib::GCharsPtr<char> chars;
    std::string_view text;
    std::size_t readable = 0;
};

MessageText message_text(JSCValue* message) {
    MessageText got{glib::GCharsPtr<char>(jsc_value_to_string(message)), {}, 0};
    if (!got.chars) return got;
    got.text = got.chars.get();
    got.readable = std::max(got.text.size(), malloc_usable_size(got.chars.get()));
    return got;
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    auto app = window->app();
    auto reject = [&](std::string_view why, std::string answer) {
        refuse(*window, why);
        responder(reply)(CommandAnswer::failure(std::move(answer)));
        return TRUE;
    };
    if (!app || !window->web_view()) return reject("the window is gone", "the window is gone");
    // Only the application's own page, in the top frame, may call anything.
    if (!is_own_page(window->web_view())) return reject("the page is not the application's", "command refused");
    if (!jsc_value_is_string(message)) return reject("not a command message", "command refused");

    MessageText text = message_text(message);
    auto read = read_page_message(text.text, text.readable, window->page().token);
    text = {};  // up to 12 MiB, no longer needed once parsed
    if (auto* refusal = std::get_if<MessageRefusal>(&read)) return reject(refusal->why, std::move(refusal->answer));
    auto& message_read = std::get<PageMessage>(read);
    if (message_read.name == wait_events_command) {
        auto* events = page_events(window->web_view());
        if (!events) return reject("the window has no event queue", "the window is gone");
        events->wait(std::make_unique<PageEventWait>(reply));
        return TRUE;
    }
    auto respond = responder(reply);
    if (message_read.name == paint_region_command) {
        static const nlohmann::json no_arguments;
        const auto* args = std::get_if<nlohmann::json>(&message_read.body);
        auto rects = read_paint_region(args ? *args : no_arguments);
        if (!rects) {
            respond(CommandAnswer::failure(rects.error()));
            return TRUE;
        }
        window->set_paint_region(std::move(rects.value()));
        respond(CommandAnswer::success(nullptr));
        return TRUE;
    }
    // What the command sends on to the desktop goes once its answer is on its way to the page.
    AnswerFirst answer_first;

    CommandBody body = std::move(message_read.body);
    if (message_read.bytes) {
        gsize length = 0;
        glib::GCharsPtr<guchar> decoded(g_base64_decode(message_read.bytes->c_str(), &length));
        body = std::vector<std::uint8_t>(decoded.get(), decoded.get() + length);
    }
    CommandRequest request{std::move(message_read.name), std::move(body), window->label(), respond};

    if (request.name.starts_with("plugin:")) {
        if (auto refusal = check_builtin_command(app->context.permissions, request.name, window->label(), true)) {
            respond(CommandAnswer::failure(*refusal));
            return TRUE;
        }
        run_builtin_command(app->handle(), *window, std::move(request));
        return TRUE;
    }
    app->handle_command(std::move(request));
    return TRUE;
}

// The origins the page's policy lets it embed as frames ("frame-src"), each with a trailing "/".
std::vector<std::string> frame_origins(std::string_view policy) {
    std::vector<std::string> origins;
    for (std::size_t start = 0; start < policy.size();) {
        std::size_t end = policy.find(';', start);
        std::string_view directive = policy.substr(start, end == std::string_view::npos ? end : end - start);
        while (directive.starts_with(' ')) directive.remove_prefix(1);
        if (directive.starts_with("frame-src ")) {
            directive.remove_prefix(10);
            for (std::size_t at = 0; at < directive.size();) {
                std::size_t blank = directive.find(' ', at);
                std::string_view source = directive.substr(at, blank == std::string_view::npos ? blank : blank - at);
                if (source.starts_with("https://")) origins.push_back(std::string(source) + "/");
                if (blank == std::string_view::npos) break;
                at = blank + 1;
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return origins;
}

// The window stays on the application's own page: anything else is for the user's browser, which
// the page reaches through its own commands. WebKit asks about a navigation here before it says
// which frame it is for, so this first test lets through what a frame of the page may load (our
// origin, the empty documents and the origins the page's policy lets it embed); which of those the
// top frame may show is decided once the answer arrives, at the response below.
bool may_load_in_some_frame(const NativeWindow& window, std::string_view uri) {
    if (is_own_address(uri) || uri == "about:srcdoc" || uri == "about:blank") return true;
    if (auto app = window.app()) {
        for (const auto& origin : frame_origins(app->context.config.content_security_policy))
            if (uri.starts_with(origin)) return true;
    }
    return false;
}

std::string_view request_uri(WebKitURIRequest* request) {
    const char* uri = webkit_uri_request_get_uri(request);
    return uri ? uri : "";
}

constexpr std::string_view navigation_away = "a navigation away from the application";

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    std::string_view uri;
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        refuse_load(*window, "a new window", request_uri(webkit_navigation_action_get_request(action)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uri = request_uri(webkit_navigation_action_get_request(action));
        if (may_load_in_some_frame(*window, uri)) return FALSE;
        break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Only the top frame's document is told apart here, before it replaces the page.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        uri = request_uri(webkit_response_policy_decision_get_request(response));
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response) || is_own_address(uri)) return FALSE;
        break;
    }
    default:
        return FALSE;
    }
    refuse_load(*window, navigation_away, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A top-frame load of another address that failed (refused above, or unreachable) leaves the
// application's page in place instead of WebKit's error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
    std::string_view uri = failing_uri ? failing_uri : "";
    if (is_own_address(uri)) return FALSE;
    refuse_load(*static_cast<NativeWindow*>(data), "to show a page that failed to load", uri);
    return TRUE;
}

// What still reaches the top frame without a response to refuse ("about:blank", for one) has
// replaced the page by now; the application's page is loaded again in its place.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // A new document starts with no listeners; the old page's subscriptions went with it, and so
    // did the events queued for it.
    window->page().listeners.clear();
    if (auto* events = page_events(view)) events->reset();
    const char* uri = webkit_web_view_get_uri(view);
    if (is_own_address(uri ? uri : "")) return;
    refuse_load(*window, navigation_away, uri ? uri : "");
    webkit_web_view_load_uri(view, asset_page_url(window->config().url).c_str());
}

// Web notifications belong to the notification service, whose page script stands in for the
// page's interface. A request that still reaches WebKit's own interface gets no answer, so the
// permission stays "default": WebKit would record a denial as "denied" for the origin. It is kept
// unanswered as long as the view lives. Every other kind of request keeps WebKit's own answer.
constexpr const char* held_requests_key = "brivel-unanswered-permission-requests";
constexpr std::size_t max_held_requests = 32;
using HeldRequests = std::vector<glib::GObjectPtr<GObject>>;

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    auto* held = static_cast<HeldRequests*>(g_object_get_data(G_OBJECT(view), held_requests_key));
    if (!held) {
        held = new HeldRequests;
        g_object_set_data_full(G_OBJECT(view), held_requests_key, held,
                               [](gpointer list) { delete static_cast<HeldRequests*>(list); });
    }
    // WebKit asks once per origin while a request is open, so this stays small; the bound only
    // keeps a page that reloads in a loop from growing it.
    if (held->size() >= max_held_requests) held->erase(held->begin());
    held->push_back(glib::retain(G_OBJECT(request)));
    return TRUE;
}

// The permissions interface's view of the same: notifications are neither granted nor denied.
gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
    if (std::string_view(webkit_permission_state_query_get_name(query)) != "notifications") return FALSE;
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT);
    return TRUE;
}

struct PaintPath {
    bool software = false;    // OpenGL could only be software: views draw in software where they can
    bool cpu_layers = false;  // and composited views paint their layers on the CPU (we set the variable)
};

// Asked once: the devices and the engine's variables do not change while the program runs. Drawing
// in software is each view's own setting rather than the engine's environment variable, so that
// programs started from here (a browser opening a link) draw as they would anyway; CPU layer
// painting has no such setting, so it is the web processes' variable, left out of what we start.
const PaintPath& paint_path() {
    static const PaintPath path = [] {
        std::vector<std::string> dri_entries;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error))
            dri_entries.push_back(it->path().filename().string());
        const GraphicsDevices devices{dri_entries, std::filesystem::exists("/dev/nvidiactl", error)};
        auto env = [](const char* name) -> const char* { return std::getenv(name); };
        return PaintPath{should_draw_in_software(env, devices), should_paint_layers_on_cpu(env, devices)};
    }();
    return path;
}

bool draws_in_software() { return paint_path().software; }

void enable_feature(WebKitSettings* settings, std::string_view identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (identifier == webkit_feature_get_identifier(feature)) webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

void choose_paint_path() {
    if (paint_path().cpu_layers) set_cpu_painting();
}

WebKitWebView* create_web_view(NativeApp& app, NativeWindow& window) {
    window.page().token = new_token();
    glib::GObjectPtr<WebKitUserContentManager> content = glib::adopt(webkit_user_content_manager_new());
    // The page object is for the application's own pages only: a document of any other origin
    // that ever reached the top frame must not get the command channel's token.
    const std::string own_pages = std::string(asset_origin) + "/*";
    const char* const allow_list[] = {own_pages.c_str(), nullptr};
    for (const auto& script : app.context.page_api_scripts) {
        std::string source = script;
        replace_all(source, "__BRIVEL_LABEL__", nlohmann::json(window.label()).dump());
        replace_all(source, "__BRIVEL_TOKEN__", nlohmann::json(window.page().token).dump());
        replace_all(source, "__BRIVEL_SEE_THROUGH__", window.config().transparent ? "true" : "false");
        std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> user_script(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr),
            &webkit_user_script_unref);
        webkit_user_content_manager_add_script(content.get(), user_script.get());
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler_name, nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::brivel", G_CALLBACK(on_command_message),
                     &window);

    // Floating, as every new widget: the window's container takes it over.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                              "user-content-manager", content.get(), nullptr));
    g_object_set_data_full(G_OBJECT(view), page_events_key, new PageEvents,
                           [](gpointer events) { delete static_cast<PageEvents*>(events); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &window);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), &window);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Not for a see-through window: drawn in software, a part of the page that turns transparent keeps
    // its last picture on the screen (the overlay's dimmed screen stayed after locking). Composited
    // instead, it redraws only what changed, not the whole screen it covers, for every change.
    if (draws_in_software()) {
        if (!window.config().transparent)
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        else
            enable_feature(settings, "UseDamagingInformationForCompositing");
    }
    if (test_probe_enabled()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    return view;
}

void send_page_event(NativeWindow& window, std::string_view event, std::string_view payload) {
    if (auto* events = page_events(window.web_view())) events->push(event, payload);
}

void load_page(NativeApp&, NativeWindow& window) {
    webkit_web_view_load_uri(window.web_view(), asset_page_url(window.config().url).c_str());
}

}  // namespace shell
