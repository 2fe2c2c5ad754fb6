#include "shell/core/page_message.hpp"

#include "shell/core/json_view.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace shell {
namespace {

using nlohmann::json;

// Counts brackets outside strings: a cheap bound before the tree parser recurses.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The envelope, read alike from either parse. `make_body(name, args)` makes the body of the value
// under "args".
template <class V, class MakeBody>
std::variant<PageMessage, MessageRefusal> read_envelope(const V& root, std::string_view token, MakeBody make_body) {
    auto sent_token = json_view::find(root, "token");
    if (!sent_token || !json_view::is_string(*sent_token) || json_view::string_of(*sent_token) != token)
        return MessageRefusal{"not sent by the page object of the top frame", "command refused"};
    auto name = json_view::find(root, "cmd");
    if (!name || !json_view::is_string(*name)) return MessageRefusal{"no command name", "command refused"};
    PageMessage message{std::string(json_view::string_of(*name)), json::object(), std::nullopt};
    if (auto bytes = json_view::find(root, "bytes")) {
        if (!json_view::is_string(*bytes)) return MessageRefusal{"malformed byte body", "command refused"};
        message.bytes = std::string(json_view::string_of(*bytes));
    } else if (auto args = json_view::find(root, "args")) {
        message.body = make_body(std::string_view(message.name), *args);
    }
    return message;
}

bool is_builtin(std::string_view name) { return name.starts_with("plugin:"); }

// The slow way, for what the fast parser refuses: a bracket count, then a tree of the whole text.
std::variant<PageMessage, MessageRefusal> read_as_tree(std::string_view text, std::string_view token) {
    if (!nesting_within(text, max_message_nesting))
        return MessageRefusal{"nested too deeply", "command refused: arguments nested deeper than 32 levels"};
    json parsed = json::parse(text, nullptr, false);
    return read_envelope(parsed, token, [](std::string_view, const json& args) -> CommandBody {
        return std::move(const_cast<json&>(args));  // a member of `parsed`, which is ours to take apart
    });
}

// A parsed message lives as long as its command, which may end on another thread. The last one to
// end leaves its document here for the next message, whose tape and strings then go into buffers
// already allocated and in memory instead of fresh ones (the tape alone takes eight bytes per byte
// of text), as the parser keeps its own. One is kept, so what stays is bounded by the largest
// message, as the parser's buffers are.
class SpareDocument {
public:
    std::shared_ptr<ParsedJson> take() {
        std::unique_ptr<ParsedJson> document;
        {
            std::lock_guard lock(mutex_);
            document = std::move(spare_);
        }
        if (!document) document = std::make_unique<ParsedJson>();
        return {document.release(), [this](ParsedJson* done) { give_back(std::unique_ptr<ParsedJson>(done)); }};
    }

private:
    void give_back(std::unique_ptr<ParsedJson> document) {
        std::lock_guard lock(mutex_);
        if (!spare_) spare_ = std::move(document);
    }

    std::mutex mutex_;
    std::unique_ptr<ParsedJson> spare_;
};

SpareDocument& spare_document() {
    static auto* instance = new SpareDocument;  // never destroyed: commands may end as the process does
    return *instance;
}

// One per thread (the bridge uses the main thread's): the parser keeps its buffers, and a text with
// no room after it for the padding simdjson reads past the end is copied into one that has.
class FastParser {
public:
    FastParser() : parser_(max_message_bytes) {
        // simdjson counts only containers that hold something, so with this limit a text it takes
        // has at most one empty bracket pair more: never deeper than the bridge's limit. A text at
        // the limit itself goes the slow way, which decides it.
        usable_ = parser_.allocate(64 * 1024, max_message_nesting) == simdjson::SUCCESS;
    }

    std::shared_ptr<ParsedJson> parse(std::string_view text, std::size_t readable) {
        if (!usable_) return nullptr;
        const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        const char* input = text.data();
        // The parse copies every string it keeps into the document, so the text need not outlive
        // it: one with room after it is read where it lies. The padding's bytes may be anything.
        if (readable < needed) {
            if (capacity_ < needed) {
                buffer_ = std::make_unique_for_overwrite<char[]>(needed);
                capacity_ = needed;
            }
            std::memcpy(buffer_.get(), text.data(), text.size());
            std::memset(buffer_.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
            input = buffer_.get();
        }
        auto parsed = spare_document().take();
        auto root = parser_.parse_into_document(parsed->document, input, text.size(), false);
        if (root.error() != simdjson::SUCCESS) return nullptr;
        parsed->args = root.value_unsafe();
        return parsed;
    }

private:
    simdjson::dom::parser parser_;
    bool usable_ = false;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
};

}  // namespace

std::variant<PageMessage, MessageRefusal> read_page_message(std::string_view text, std::string_view token) {
    return read_page_message(text, text.size(), token);
}

std::variant<PageMessage, MessageRefusal> read_page_message(std::string_view text, std::size_t readable,
                                                            std::string_view token) {
    if (text.size() > max_message_bytes)
        return MessageRefusal{"too large", "command refused: arguments larger than 4 MiB"};
    thread_local FastParser fast;
    auto parsed = fast.parse(text, readable);
    if (!parsed) return read_as_tree(text, token);
    const json_view::Element root = parsed->args;
    return read_envelope(root, token, [&](std::string_view name, json_view::Element args) -> CommandBody {
        // The shell's own commands read their arguments as a tree; they are small.
        if (is_builtin(name)) return json_view::to_tree(args);
        parsed->args = args;
        return ParsedArgs{std::move(parsed)};
    });
}

}  // namespace shell
