#include "app/web/bridge.hpp"

#include <utility>

#include "app/core/tasks.hpp"
#include "app/web/callbacks.hpp"
#include "app/web/glue.hpp"
#include "app/web/platform.hpp"

namespace app::web {

void invoke(std::string_view command, const Json& args, std::function<void(Json)> then) {
    const std::string text = args.is_null() ? std::string("{}") : to_json_text(args);
    const JsRef answer = glue::desktop_invoke(command, text);
    when_settled(answer, [then = std::move(then)](std::string json) {
        if (!then) return;
        // The glue answers plain JSON values; anything unreadable counts as no answer.
        then(parse_json(json).value_or(Json()));
    });
}

void invoke_detached(std::string command, Json args) {
    spawn([command = std::move(command), args = std::move(args)] { invoke(command, args, nullptr); });
}

namespace {

JsRef subscribe(std::string_view event, std::function<void(std::string)> handler) {
    // Never unregistered: subscriptions live as long as the page.
    const CallbackId id = register_callback([handler = std::move(handler)](JsRef payload) { handler(string_of(payload)); });
    return glue::desktop_listen(event, id);
}

}  // namespace

void listen(std::string_view event, std::function<void(std::string)> handler) {
    // The unlisten function's promise is dropped unawaited.
    subscribe(event, std::move(handler));
}

void listen_awaited(std::string_view event, std::function<void(std::string)> handler,
                    std::function<void()> subscribed) {
    const JsRef pending = subscribe(event, std::move(handler));
    when_settled(pending, [subscribed = std::move(subscribed)](std::string) {
        if (subscribed) subscribed();
    });
}

}  // namespace app::web
