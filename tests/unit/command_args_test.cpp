/*
 * Unit tests for how the shell reads a page's command message and decodes the arguments a command
 * asks for. The helpers below wrap a JSON argument text in an envelope carrying the token "t0k"
 * and hand it to read_page_message, expecting the same token. outcome then reduces any decoder
 * Result to "ok" or its reason text, so whole tables of cases can be compared as strings. Most
 * tests check a reader twice: against a body built from nlohmann::json, and against a body the
 * bridge produced from its own parse. They also pin the exact reason texts, the message-level
 * refusals, the size and depth limits, and that a held body stays intact while later messages are
 * parsed.
 */
#include "shell/core/command_args.hpp"
#include "shell/core/page_message.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <functional>

namespace {

using nlohmann::json;
using shell::CommandBody;

// Throws on malformed text, so every value handed to it in these tables must be valid JSON.
json parse(const char* text) { return json::parse(text); }

// What the bridge makes of a page's message with this token, "args" and command name.
std::variant<shell::PageMessage, shell::MessageRefusal> page_message(std::string_view args,
                                                                     std::string_view name = "open_url") {
    // The name is quoted and escaped through json(name).dump(), but the argument text is spliced
    // in raw, so malformed or unusual argument text reaches the bridge exactly as written.
    return shell::read_page_message(R"({"token": "t0k", "cmd": )" + json(name).dump() + R"(, "args": )" +
                                        std::string(args) + "}",
                                    "t0k");
}

// The arguments as a page sends them, read by the bridge; the test fails when it refuses them.
CommandBody page_args(std::string_view args) {
    // The read either yields a PageMessage or a MessageRefusal; the refusal's why text is reported
    // so a failing case shows its own cause.
    auto read = page_message(args);
    if (auto* refusal = std::get_if<shell::MessageRefusal>(&read)) {
        // ADD_FAILURE is non-fatal, so the calling test keeps running and reports its own
        // comparison as well.
        ADD_FAILURE() << "refused: " << refusal->why << " for " << args;
        // An empty object stands in for the refused body, which makes any reader report a missing
        // key and so differ from the tree result.
        return json::object();
    }
    // Safe to take the PageMessage alternative here because the refusal case has already returned.
    return std::get<shell::PageMessage>(read).body;
}

// What a decoder made of a value: "ok" or its reason.
template <class T>
std::string outcome(const shell::Result<T>& decoded) {
    // A Result tests true on success; on failure error() holds the reason string that the cases
    // compare against.
    return decoded ? "ok" : decoded.error();
}

// Each decoder is fed one parsed JSON value, and the reason it reports must match the text
// character for character, including backticks around integers and quotes around strings.
TEST(ArgReasons, DescribeMismatchesTheWayThePagesExpect) {
    using Decode = std::function<std::string(const json&)>;
    // Wrapping every decoder in the same std::function signature lets decoders with different
    // result types share one case table.
    Decode as_bool = [](const json& v) { return outcome(shell::decode_bool(v)); };
    Decode as_u32 = [](const json& v) { return outcome(shell::decode_u32(v)); };
    Decode as_i64 = [](const json& v) { return outcome(shell::decode_i64(v)); };
    Decode as_f64 = [](const json& v) { return outcome(shell::decode_f64(v)); };
    Decode as_text = [](const json& v) { return outcome(shell::decode_text(v)); };
    struct Case {
        // A pointer to one of the Decode objects above, so the table entries stay small
        // aggregates.
        Decode* decode;
        const char* value;
        const char* reason;
    } cases[] = {
        {&as_bool, "true", "ok"},
        {&as_bool, R"("yes")", R"(invalid type: string "yes", expected a boolean)"},
        {&as_bool, "1", "invalid type: integer `1`, expected a boolean"},
        {&as_bool, "null", "invalid type: null, expected a boolean"},
        {&as_u32, "0", "ok"},
        {&as_u32, "4294967295", "ok"},
        {&as_u32, "-1", "invalid value: integer `-1`, expected u32"},
        {&as_u32, "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {&as_u32, "1.5", "invalid type: floating point `1.5`, expected u32"},
        {&as_u32, "1.0", "invalid type: floating point `1.0`, expected u32"},
        // Beyond 64 bits the number is only representable as a float.
        {&as_u32, "18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u32"},
        {&as_u32, "[1]", "invalid type: sequence, expected u32"},
        {&as_u32, "{}", "invalid type: map, expected u32"},
        {&as_i64, "-9223372036854775808", "ok"},
        {&as_i64, "9223372036854775807", "ok"},
        {&as_i64, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {&as_i64, "0.5", "invalid type: floating point `0.5`, expected i64"},
        {&as_i64, "false", "invalid type: boolean `false`, expected i64"},
        {&as_f64, "1", "ok"},
        {&as_f64, "-3", "ok"},
        {&as_f64, R"("1")", R"(invalid type: string "1", expected f64)"},
        {&as_text, R"("")", "ok"},
        {&as_text, "null", "invalid type: null, expected a string"},
        // Quotes, backslashes and invisible characters are escaped inside the quoted value.
        {&as_text, R"({"a":"q\"b\\n\n\t\u0001\u200b"})", "invalid type: map, expected a string"},
        {&as_bool, R"("q\"b\\n\n\t\u0000\u0001\u200bé")",
         R"(invalid type: string "q\"b\\n\n\t\0\u{1}\u{200b}é", expected a boolean)"},
    };
    // The streamed value names the failing case, because the reason alone does not identify which
    // row broke.
    for (const auto& c : cases) EXPECT_EQ((*c.decode)(parse(c.value)), c.reason) << c.value;
}

// A page's arguments are read from the bridge's own parse of its message, not from a tree: every
// reason must come out the same as from a tree, whichever way the bridge parsed the text.
TEST(ArgReasons, PageArgumentsReadLikeATree) {
    using Read = std::function<std::string(const CommandBody&)>;
    // Every reader uses command "c" and key "v", so the prefix of each reason is the same in both
    // reads and only the decoding itself can differ.
    Read text = [](const CommandBody& b) { return outcome(shell::command_arg_text(b, "c", "v")); };
    Read boolean = [](const CommandBody& b) { return outcome(shell::command_arg_bool(b, "c", "v")); };
    Read u32 = [](const CommandBody& b) { return outcome(shell::command_arg_u32(b, "c", "v")); };
    Read f64 = [](const CommandBody& b) { return outcome(shell::command_arg_f64(b, "c", "v")); };
    Read i64 = [](const CommandBody& b) { return outcome(shell::command_arg_optional_i64(b, "c", "v")); };
    Read opt_text = [](const CommandBody& b) { return outcome(shell::command_arg_optional_text(b, "c", "v")); };
    // On success the icon reader is flattened to its bytes and size, so a successful read must
    // agree in content and not just report "ok".
    Read icon = [](const CommandBody& b) {
        auto read = shell::command_arg_icon(b, "c", "v");
        if (!read) return read.error();
        std::string bytes;
        for (auto byte : read.value().rgba) bytes += std::to_string(byte) + " ";
        return bytes + "size " + std::to_string(read.value().size);
    };
    Read opt_icon = [](const CommandBody& b) { return outcome(shell::command_arg_optional_icon(b, "c", "v")); };
    // Binds are written as action=keys pairs in list order, so the order and content of a
    // successful read are compared too.
    Read binds = [](const CommandBody& b) {
        auto read = shell::command_arg_binds(b, "c", "v");
        if (!read) return read.error();
        std::string all;
        for (const auto& bind : read.value()) all += bind.action + "=" + bind.keys + ";";
        return all;
    };
    Read channel = [](const CommandBody& b) { return outcome(shell::command_arg_channel(b, "c", "v")); };
    // The raw JSON reader returns the value itself; it is dumped and its number kinds are appended
    // so that integer signedness survives the comparison.
    Read any = [](const CommandBody& b) {
        auto read = shell::command_arg_json(b, "c", "v");
        if (!read) return read.error();
        // The kind of number too: the shell's own readers tell unsigned integers apart.
        std::string kinds;
        // The unsigned check comes first because nlohmann reports unsigned numbers as integers
        // too; the order keeps "u" distinct from "i".
        auto note = [&](const json& v) { kinds += v.is_number_unsigned() ? "u" : v.is_number_integer() ? "i" : "-"; };
        note(read.value());
        // Only arrays and objects are iterated, one level deep; for an object the iteration yields
        // member values, not keys.
        if (read.value().is_structured())
            for (const auto& member : read.value()) note(member);
        return read.value().dump() + " " + kinds;
    };
    struct Case {
        Read* read;
        // The argument text exactly as a page would send it, parsed separately for the tree read
        // and the bridge read.
        const char* args;
    } cases[] = {
        {&text, R"({"v": "x"})"},
        {&text, R"({"v": null})"},
        {&text, R"({"V": "x"})"},
        {&text, R"([])"},
        {&text, R"("v")"},
        {&text, R"({"v": "a", "v": "b"})"},  // the last of a repeated key counts
        {&text, R"({"v": "a", "v": 1})"},
        {&boolean, R"({"v": "q\"b\\n\n\t\u0000\u0001\u200bé"})"},
        {&boolean, R"({"v": {"a": [1]}})"},
        {&boolean, R"({"v": [true]})"},
        {&u32, R"({"v": 4294967295})"},
        {&u32, R"({"v": 4294967296})"},
        {&u32, R"({"v": -1})"},
        {&u32, R"({"v": -0})"},
        {&u32, R"({"v": 1.0})"},
        {&u32, R"({"v": 1e2})"},
        {&u32, R"({"v": 18446744073709551615})"},
        {&u32, R"({"v": 18446744073709551616})"},  // beyond 64 bits: only a float
        {&u32, R"({"v": -9223372036854775809})"},
        {&f64, R"({"v": 5e-324})"},
        {&f64, R"({"v": "1"})"},
        {&i64, R"({"v": -9223372036854775808})"},
        {&i64, R"({"v": 9223372036854775808})"},
        {&i64, R"({"v": null})"},
        {&i64, R"({"v": false})"},
        {&opt_text, R"({"v": 1.5e300})"},
        {&opt_text, R"({"v": -0.0})"},
        {&icon, R"({"v": {"rgba": [255, 0, 0, 255], "size": 1}})"},
        {&icon, R"({"v": {"size": 1, "extra": [[]], "rgba": [255, 0, 0, 255]}})"},
        {&icon, R"({"v": [[255, 0, 0, 255], 1]})"},
        {&icon, R"({"v": {"rgba": [1], "rgba": [2], "size": 1}})"},
        // Both fields bad: the byte list is read first, as a tree orders its keys.
        {&icon, R"({"v": {"size": "x", "rgba": [256]}})"},
        {&icon, R"({"v": {"size": "x"}})"},
        {&icon, R"({"v": {"rgba": [0.5]}})"},
        {&icon, R"({"v": {"rgba": [1, 2]}})"},
        {&icon, R"({"v": []})"},
        {&icon, R"({"v": [[1, 2]]})"},
        {&icon, R"({"v": [[1, 2], 1, 3]})"},
        {&icon, R"({"v": [7, 1, 3]})"},
        {&icon, R"({"v": "icon"})"},
        {&icon, R"({"v": {"rgba": [], "size": 4294967296}})"},
        // A list read straight off the parse, with the reason of its first element that is no byte,
        // wherever that stands.
        {&icon, R"({"v": {"rgba": [0, 1, 255, 254, 7, 255, 255, 255, 0, 0], "size": 1}})"},
        {&icon, R"({"v": {"rgba": [0, 1, 255, 254, 7, 255, 255, 255, 0, 256], "size": 1}})"},
        {&icon, R"({"v": {"rgba": [0, 1, 255, 254, -0, 255, 1.0, 255, 0, 0], "size": 1}})"},
        {&icon, R"({"v": {"rgba": [0, 1, 255, 254, 7, 255, 255, 255, true, 0], "size": 1}})"},
        {&icon, R"({"v": {"rgba": [0, 1, 9223372036854775808], "size": 1}})"},
        {&icon, R"({"v": {"rgba": [0, 1, -9223372036854775808], "size": 1}})"},
        {&icon, R"({"v": {"rgba": [0, [1], "2"], "size": 1}})"},
        {&opt_icon, R"({"v": {"rgba": [3, 2, 1, null], "size": 1}})"},
        {&opt_icon, R"({"v": null})"},
        {&opt_icon, R"({"v": {"rgba": [-1], "size": 1}})"},
        {&opt_icon, R"({"v": true})"},
        {&binds, R"({"v": [{"action": "mute", "keys": "Ctrl+M", "x": 1}, ["toggle", "Alt+B"]]})"},
        {&binds, R"({"v": [{"keys": "b"}]})"},
        {&binds, R"({"v": [["a", "b", "c"]]})"},
        {&binds, R"({"v": [{"action": 1, "keys": 2}]})"},
        {&binds, R"({"v": {"action": "a"}})"},
        {&channel, R"({"v": "__CHANNEL__:4294967295"})"},
        {&channel, R"({"v": "__CHANNEL__:1x"})"},
        {&channel, R"({"v": 12})"},
        {&any, R"({"v": {"n": 5, "i": -5, "f": 1.5, "z": 0, "s": "x", "a": [1, -1], "o": {}, "d": 1, "d": 2}})"},
        {&any, R"({"v": [18446744073709551615, 9223372036854775807, -9223372036854775808, 1e2]})"},
        {&any, R"({"v": null})"},
        {&any, R"({"w": 1})"},
    };
    // The expected string is whatever the tree read yields, so these cases pin agreement between
    // the two parses, not particular reason texts.
    for (const auto& c : cases) {
        // CommandBody is built straight from the parsed json here, which gives the tree form of
        // the body.
        std::string from_tree = (*c.read)(CommandBody(parse(c.args)));
        // If the bridge refused the text, page_args also records a failure and the empty body
        // makes this comparison fail.
        EXPECT_EQ((*c.read)(page_args(c.args)), from_tree) << c.args;
    }
}

// The bridge's checks on the message around the arguments, and the limits of size and depth.
TEST(PageMessage, RefusesWhatThePageObjectDidNotSend) {
    // The envelope object is itself one level, so nested(32, "1") is the envelope plus 31 arrays,
    // 32 levels. nested(31, "[]") also reaches 32 because the inner empty array adds one.
    auto nested = [](int levels, const char* inner) {
        return R"({"token": "t0k", "cmd": "c", "args": )" + std::string(levels - 1, '[') + inner +
               std::string(levels - 1, ']') + "}";
    };
    // The depth refusal carries its own answer text, unlike the plain "command refused" used for
    // the envelope checks.
    const std::string deep = "command refused: arguments nested deeper than 32 levels";
    const std::string filler = R"({"token": "t0k", "cmd": "c", "args": {"x": ")";
    // Builds a message of exactly size bytes: the filler, then 'a' characters, then the three
    // closing characters `"}}`. size must exceed filler.size() + 3, otherwise the subtraction
    // wraps.
    auto sized = [&](std::size_t size) { return filler + std::string(size - filler.size() - 3, 'a') + "\"}}"; };
    struct Case {
        std::string text;
        std::string answer;  // "" when the message is read
    } cases[] = {
        {R"({"token": "t0k", "cmd": "c", "args": {}})", ""},
        {R"({"token": "t0k", "cmd": "c"})", ""},
        {R"({"token": "t0k", "cmd": "c", "bytes": "AAE="})", ""},
        {R"({"token": "t0k", "cmd": "c", "bytes": 1})", "command refused"},
        {R"({"token": "t0K", "cmd": "c"})", "command refused"},
        {R"({"token": "t0k", "token": "x", "cmd": "c"})", "command refused"},  // the last one counts
        {R"({"token": "x", "token": "t0k", "cmd": "c"})", ""},
        {R"({"token": ["t0k"], "cmd": "c"})", "command refused"},
        {R"({"cmd": "c"})", "command refused"},
        {R"({"token": "t0k", "cmd": 5})", "command refused"},
        {R"({"token": "t0k"})", "command refused"},
        {R"({"token": "t0k", "cmd": "c"} {})", "command refused"},
        {R"({"token": "t0k", "cmd": "c", "args": {"x": "\ud800"}})", "command refused"},  // a lone surrogate
        {R"(["t0k", "c"])", "command refused"},
        {"", "command refused"},
        // A number beyond 64 bits is still a number.
        {R"({"token": "t0k", "cmd": "c", "args": {"count": 18446744073709551616}})", ""},
        // 32 levels with the envelope, whatever sits innermost; 33 are too deep, also when malformed.
        {nested(32, "1"), ""},
        {nested(31, "[]"), ""},
        {nested(31, "{}"), ""},
        {nested(30, R"({"a": {"b": 1}})"), ""},
        {nested(33, "1"), deep},
        {nested(32, "[]"), deep},
        {nested(32, "{}"), deep},
        {nested(33, "[1"), deep},
        {nested(31, R"({"a": {"b": 1}})"), deep},
        {nested(2, R"("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[")"), ""},  // brackets in strings are text
        {sized(shell::max_message_bytes), ""},
        {sized(shell::max_message_bytes + 1), "command refused: arguments larger than 4 MiB"},
    };
    // Every case reads against the same expected token "t0k", so a token differing only in case is
    // refused.
    for (const auto& c : cases) {
        auto read = shell::read_page_message(c.text, "t0k");
        auto* refusal = std::get_if<shell::MessageRefusal>(&read);
        // A message that was read counts as the empty answer. The text is cut to 120 characters so
        // the 4 MiB cases do not flood the failure output.
        EXPECT_EQ(refusal ? refusal->answer : "", c.answer) << c.text.substr(0, 120);
    }
}

// Checks what a successful read carries: the command name, an absent byte body, and a body whose
// form depends on the command.
TEST(PageMessage, CarriesNameAndBody) {
    // The envelope keys are given in a different order from the other tests; the read does not
    // depend on key order.
    auto read = shell::read_page_message(R"({"cmd": "set_badge", "args": {"count": 3}, "token": "t0k"})", "t0k");
    auto& message = std::get<shell::PageMessage>(read);
    EXPECT_EQ(message.name, "set_badge");
    // The message has no "bytes" member, so no byte body is set.
    EXPECT_FALSE(message.bytes);
    EXPECT_TRUE(std::holds_alternative<shell::ParsedArgs>(message.body));  // read in place, no tree
    // The in-place body still serves the ordinary readers, here reading count 3 as a u32.
    EXPECT_EQ(outcome(shell::command_arg_u32(message.body, "set_badge", "count")), "ok");

    // The shell's own commands read their arguments as a tree.
    read = page_message(R"({"event": "tick", "handler": 3})", "plugin:event|listen");
    const auto* tree = std::get_if<json>(&std::get<shell::PageMessage>(read).body);
    ASSERT_TRUE(tree);
    EXPECT_EQ(*tree, json({{"event", "tick"}, {"handler", 3}}));
    // The tree keeps 3 as an unsigned number, the same kind the shell's own readers check for.
    EXPECT_TRUE((*tree)["handler"].is_number_unsigned());

    read = shell::read_page_message(R"({"token": "t0k", "cmd": "c", "bytes": "AAE=", "args": {}})", "t0k");
    EXPECT_EQ(std::get<shell::PageMessage>(read).bytes, "AAE=");  // a byte body wins over "args"

    // With no "args" member the message is still read, and a required key then fails as missing.
    read = shell::read_page_message(R"({"token": "t0k", "cmd": "open_url"})", "t0k");
    EXPECT_EQ(outcome(shell::command_arg_text(std::get<shell::PageMessage>(read).body, "open_url", "url")),
              "invalid args `url` for command `open_url`: command open_url missing required key url");
}

// The bridge hands over the page's text where WebKit left it, in a buffer that goes on past its
// end with whatever was there before: the parse may use that room as its padding, but what it holds
// never becomes part of the message.
TEST(PageMessage, WhatLiesPastTheTextIsNeverRead) {
    // 4096 bytes because the icon size is 32 and 32 × 32 × 4 = 4096. Multiplication binds tighter
    // than &, so each value is (i * 37) & 255, always within 0 to 255.
    const std::string icon_args = [] {
        std::string list;
        for (int i = 0; i < 4096; ++i) list += (list.empty() ? "" : ",") + std::to_string(i * 37 & 255);
        return R"({"icon": {"rgba": [)" + list + R"(], "size": 32}})";
    }();
    // Complete messages sit beside ones cut short in several places, so the bytes that follow
    // would change the result if any of them were read.
    const std::string texts[] = {
        R"({"token": "t0k", "cmd": "set_app_icon", "args": )" + icon_args + "}",
        R"({"token": "t0k", "cmd": "set_zoom", "args": {"factor": 1.5}})",
        R"({"token": "t0k", "cmd": "set_zoom", "args": {"factor": 1.5)",   // cut short
        R"({"token": "t0k", "cmd": "set_zoom", "args": {"factor": 15)",    // cut inside a number
        R"({"token": "t0k", "cmd": "open_url", "args": {"url": "https://x)",  // inside a text
        R"({"token": "t0k", "cmd": "c"} )",
        R"({"token": "t0k", "cmd": "c"})",
        R"({"token": "t0k", "cmd": "c", "args": 12)",
        R"({"token": "t0k", "cmd": "c", "args": tru)",
        "",
    };
    // Each room's filler, were it read, would finish the text or make it say something else; the
    // rest of the room is blank, which JSON would skip.
    const std::string fillers[] = {"}", "}}", "0}}", "\"}}", ", \"args\": {}}", "e}", "]]]]", std::string(64, '\0')};
    // Reduces a read to the refusal answer, or to the name plus the dumped values of three keys,
    // with "-" for each one that is missing or unreadable.
    auto outcome_of = [](const std::variant<shell::PageMessage, shell::MessageRefusal>& read) {
        if (auto* refusal = std::get_if<shell::MessageRefusal>(&read)) return "refused: " + refusal->answer;
        const auto& message = std::get<shell::PageMessage>(read);
        auto any = shell::command_arg_json(message.body, message.name, "icon");
        auto factor = shell::command_arg_json(message.body, message.name, "factor");
        auto url = shell::command_arg_json(message.body, message.name, "url");
        return message.name + " " + (any ? any.value().dump() : "-") + " " + (factor ? factor.value().dump() : "-") +
               " " + (url ? url.value().dump() : "-");
    };
    for (const auto& text : texts) {
        // The baseline comes from the text alone, with nothing after it.
        const std::string plain = outcome_of(shell::read_page_message(text, "t0k"));
        for (const auto& filler : fillers) {
            // The room starts with the text, then the filler, then spaces up to 200 bytes past the
            // text, which is enough for the longest filler of 64 bytes.
            std::string room = text + filler;
            room.resize(text.size() + 200, ' ');
            // The view covers only the text, while the room's full size is passed as the buffer
            // capacity the parse may use.
            const std::string_view in_room(room.data(), text.size());
            // Equal outcomes show that the filler never joined the message, whether the text was
            // complete, cut short or empty.
            EXPECT_EQ(outcome_of(shell::read_page_message(in_room, room.size(), "t0k")), plain)
                << text.substr(0, 80) << " followed by " << filler;
        }
    }
}

// A command may still hold its arguments (a task on another thread) while the next messages are
// parsed: the parses reuse buffers, never one that is still held.
TEST(PageMessage, HeldArgumentsSurviveTheNextMessages) {
    // Returns the reason on failure so a clobbered or refused body shows what went wrong instead
    // of just failing.
    auto url_of = [](const CommandBody& body) {
        auto url = shell::command_arg_text(body, "open_url", "url");
        return url ? url.value() : url.error();
    };
    // The first body is held for the whole test while every later message is parsed.
    CommandBody first = page_args(R"({"url": "https://first.example/a-rather-longer-address"})");
    std::vector<CommandBody> later;
    std::thread worker;
    {
        // The second body lives only in this scope and is moved into the thread's lambda, so it is
        // released on the worker thread when that thread finishes.
        CommandBody second = page_args(R"({"url": "https://second.example/"})");
        // The second ends on another thread, as a task's arguments do.
        worker = std::thread([body = std::move(second)] {});
    }
    // Joining before the later parses ensures the second body has already been released before
    // those parses run.
    worker.join();
    // These parses come after one body was released and while another is still held, so they would
    // overwrite the first body's text if they reused a buffer it still holds.
    for (const char* url : {"https://third.example/", "https://fourth.example/x"})
        later.push_back(page_args(std::string(R"({"url": ")") + url + "\"}"));
    // The first URL is the longest of the four, so any later text written over its buffer would
    // show up as a mismatch.
    EXPECT_EQ(url_of(first), "https://first.example/a-rather-longer-address");
    EXPECT_EQ(url_of(later[0]), "https://third.example/");
    EXPECT_EQ(url_of(later[1]), "https://fourth.example/x");
}

// format_float always keeps a decimal point or an exponent, so a float never prints like an
// integer. Per these cases it writes 1e15 out in full but switches to an exponent at 1e16, and it
// writes 1e-5 plainly but uses an exponent for 1e-6.
TEST(ArgReasons, FloatsKeepAPointOrAnExponent) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},       {1.5, "1.5"},           {-2.25, "-2.25"},     {0.0, "0.0"},
        {-0.0, "-0.0"},     {100.0, "100.0"},       {0.001234, "0.001234"}, {1e-5, "0.00001"},
        {1e-6, "1e-6"},     {1.5e-7, "1.5e-7"},     {1e15, "1000000000000000.0"}, {1e16, "1e16"},
        {1.25e20, "1.25e20"}, {0.1, "0.1"},         {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    // The value is streamed on failure because the expected text alone may not show which double
    // was meant.
    for (const auto& c : cases) EXPECT_EQ(shell::format_float(c.value), c.text) << c.value;
}

// read_icon accepts an object with rgba and size, in any order and with extra members ignored, or
// a two-element array of bytes and size. The missing rgba field is reported before the missing
// size field.
TEST(ReadIcon, AcceptsObjectAndPairForms) {
    struct Case {
        const char* value;
        const char* reason;  // "ok" for the image 1×1 red
    } cases[] = {
        {R"({"rgba": [255, 0, 0, 255], "size": 1})", "ok"},
        {R"({"size": 1, "extra": "x", "rgba": [255, 0, 0, 255]})", "ok"},
        {R"([[255, 0, 0, 255], 1])", "ok"},
        {R"({"size": 1})", "missing field `rgba`"},
        {R"({})", "missing field `rgba`"},
        {R"({"rgba": [255, 0, 0, 255]})", "missing field `size`"},
        {R"({"rgba": [256], "size": 1})", "invalid value: integer `256`, expected u8"},
        {R"({"rgba": [-1], "size": 1})", "invalid value: integer `-1`, expected u8"},
        {R"({"rgba": [0.5], "size": 1})", "invalid type: floating point `0.5`, expected u8"},
        {R"({"rgba": "AAAA", "size": 1})", R"(invalid type: string "AAAA", expected a sequence)"},
        {R"({"rgba": [], "size": -1})", "invalid value: integer `-1`, expected u32"},
        {R"([])", "invalid length 0, expected struct Icon with 2 elements"},
        {R"([[1, 2]])", "invalid length 1, expected struct Icon with 2 elements"},
        {R"([[1, 2], 1, 3])", "invalid length 3, expected fewer elements in array"},
        {R"([[1, 2], 1, 3, 4])", "invalid length 4, expected fewer elements in array"},
        {R"([7, 1, 3])", "invalid type: integer `7`, expected a sequence"},  // elements read before the length
        {"null", "invalid type: null, expected struct Icon"},
        {R"("icon")", R"(invalid type: string "icon", expected struct Icon)"},
        {"3", "invalid type: integer `3`, expected struct Icon"},
        {"true", "invalid type: boolean `true`, expected struct Icon"},
    };
    for (const auto& c : cases) {
        // ASSERT stops at the first wrong reason, so the value checks below only run on results
        // already known to be right.
        auto icon = shell::read_icon(parse(c.value));
        ASSERT_EQ(outcome(icon), c.reason) << c.value;
        if (icon) {
            // Every "ok" case is the same 1×1 red image, so one expected value covers them all.
            EXPECT_EQ(icon.value().rgba, (std::vector<std::uint8_t>{255, 0, 0, 255}));
            EXPECT_EQ(icon.value().size, 1u);
        }
    }
}

// icon_usable requires exactly size × size × 4 rgba bytes; for size 32 that is 4096, so 4095 and
// 4097 are refused.
TEST(ReadIcon, UsableOnlyWithSizeSquaredTimesFourBytes) {
    EXPECT_TRUE(shell::icon_usable({std::vector<std::uint8_t>(32 * 32 * 4), 32}));
    EXPECT_FALSE(shell::icon_usable({std::vector<std::uint8_t>(4095), 32}));
    EXPECT_FALSE(shell::icon_usable({std::vector<std::uint8_t>(4097), 32}));
    // 32768 × 32768 × 4 is 2^32; the empty list is refused only because the product does not wrap
    // to 0 at 32 bits.
    EXPECT_FALSE(shell::icon_usable({{}, 32768}));
    EXPECT_FALSE(shell::icon_usable({{}, 0x80000000u}));  // the byte count would wrap to 0 in 64 bits
    // Size 0 needs 0 bytes, so an empty list is accepted.
    EXPECT_TRUE(shell::icon_usable({{}, 0}));
}

// Each bind is read from either an object with action and keys, extra members ignored, or a
// two-element [action, keys] array, and both forms may be mixed in one list.
TEST(ReadBinds, AcceptsObjectsAndPairs) {
    auto binds = shell::read_binds(parse(R"([{"action": "mute", "keys": "Ctrl+M", "x": 1}, ["toggle_window", "Alt+B"]])"));
    ASSERT_TRUE(binds) << binds.error();
    ASSERT_EQ(binds.value().size(), 2u);
    EXPECT_EQ(binds.value()[0].action, "mute");
    EXPECT_EQ(binds.value()[0].keys, "Ctrl+M");
    EXPECT_EQ(binds.value()[1].action, "toggle_window");
    EXPECT_EQ(binds.value()[1].keys, "Alt+B");

    struct Case {
        const char* value;
        const char* reason;
    } cases[] = {
        {"[]", "ok"},
        {R"({"action": "a", "keys": "b"})", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {"[5]", "invalid type: integer `5`, expected struct Bind"},
        {R"([{"keys": "b"}])", "missing field `action`"},
        {R"([{"action": "a"}])", "missing field `keys`"},
        {R"([{}])", "missing field `action`"},
        {R"([{"action": 1, "keys": "b"}])", "invalid type: integer `1`, expected a string"},
        {R"([{"action": "a", "keys": null}])", "invalid type: null, expected a string"},
        {R"([["a"]])", "invalid length 1, expected struct Bind with 2 elements"},
        {R"([["a", "b", "c"]])", "invalid length 3, expected fewer elements in array"},
        {R"([["a", 2]])", "invalid type: integer `2`, expected a string"},
        {R"([["a", "b"], "c"])", R"(invalid type: string "c", expected struct Bind)"},
    };
    // The list itself must be a sequence. In the reported reason a missing action comes before a
    // missing keys, and an element of the wrong type is named with the type that was expected.
    for (const auto& c : cases) EXPECT_EQ(outcome(shell::read_binds(parse(c.value))), c.reason) << c.value;
}

// A channel argument is the case-sensitive prefix "__CHANNEL__:" followed only by decimal digits
// that fit in a u32. Leading zeros are allowed, but signs, spaces, trailing characters and an
// empty id are not.
TEST(ChannelArg, NeedsThePrefixAndADecimalId) {
    struct Case {
        const char* value;
        const char* reason;
        std::uint32_t id;
    } cases[] = {
        {R"("__CHANNEL__:0")", "ok", 0},
        {R"("__CHANNEL__:4294967295")", "ok", 4294967295u},
        {R"("__CHANNEL__:007")", "ok", 7},
        {R"("__CHANNEL__:4294967296")", "invalid channel ID", 0},
        {R"("__CHANNEL__:")", "invalid channel ID", 0},
        {R"("__CHANNEL__:-1")", "invalid channel ID", 0},
        {R"("__CHANNEL__:+1")", "invalid channel ID", 0},
        {R"("__CHANNEL__: 1")", "invalid channel ID", 0},
        {R"("__CHANNEL__:1x")", "invalid channel ID", 0},
        {R"("__CHANNEL__1")", "invalid channel string", 0},
        {R"("__channel__:1")", "invalid channel string", 0},
        {R"("")", "invalid channel string", 0},
        {"12", "invalid type: integer `12`, expected a string", 0},
    };
    for (const auto& c : cases) {
        // A bad prefix and a bad id give different reasons, and a non-string is refused before the
        // prefix is checked.
        auto channel = shell::channel_from_arg(parse(c.value));
        ASSERT_EQ(outcome(channel), c.reason) << c.value;
        if (channel) {
            EXPECT_EQ(channel.value().id, c.id);
        }
    }
}

// A body holding a byte payload instead of JSON; the three byte values are arbitrary.
CommandBody bytes_body() { return std::vector<std::uint8_t>{1, 2, 3}; }

// A required key is missing whenever the body is not an object or lacks the exact key, whose
// lookup is case-sensitive. A present null is a type error instead, and a byte body has its own
// reason.
TEST(ArgLookup, RequiredKeys) {
    struct Case {
        CommandBody body;
        const char* error;  // "ok" when the text "x" is read
    } cases[] = {
        {json{{"url", "x"}, {"other", 1}}, "ok"},
        {json::object(), "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {json{{"URL", "x"}}, "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {json::array({"x"}), "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {json(nullptr), "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {json{{"url", nullptr}}, "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        {bytes_body(),
         "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC "
         "call used a bytes payload"},
    };
    // Every error is wrapped in the prefix "invalid args `key` for command `name`:" before the
    // underlying reason.
    for (const auto& c : cases) {
        auto url = shell::command_arg_text(c.body, "open_url", "url");
        ASSERT_EQ(outcome(url), c.error);
        if (url) {
            EXPECT_EQ(url.value(), "x");
        }
    }
}

// For an optional key, absence, an explicit null and a body that is not an object all read as not
// given. A value of the wrong type is still an error, and so is a byte body.
TEST(ArgLookup, OptionalKeysReadAbsentAndNullAsNotGiven) {
    struct Case {
        CommandBody body;
        const char* error;  // "ok" when read
        std::optional<bool> flash;
    } cases[] = {
        {json::object(), "ok", std::nullopt},
        {json{{"flash", nullptr}}, "ok", std::nullopt},
        {json::array(), "ok", std::nullopt},
        {json("text"), "ok", std::nullopt},
        {json{{"flash", false}}, "ok", false},
        {json{{"flash", "no"}}, R"(invalid args `flash` for command `notify`: invalid type: string "no", expected a boolean)",
         std::nullopt},
        {bytes_body(),
         "invalid args `flash` for command `notify`: command notify expected a value for key flash but the IPC call "
         "used a bytes payload",
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto flash = shell::command_arg_optional_bool(c.body, "notify", "flash");
        ASSERT_EQ(outcome(flash), c.error);
        if (flash) {
            // Comparing optionals also checks that the not-given cases returned nullopt and not
            // false.
            EXPECT_EQ(flash.value(), c.flash);
        }
    }
}

// The raw JSON reader returns whatever value the key holds, null included; it fails only when the
// key is missing.
TEST(ArgLookup, JsonValueTakesAnythingButAMissingKey) {
    for (const char* state : {"null", "1", R"({"enabled": true})", "[]"}) {
        auto read = shell::command_arg_json(json{{"state", parse(state)}}, "overlay_set", "state");
        ASSERT_TRUE(read) << state;
        EXPECT_EQ(read.value(), parse(state));
    }
    // An empty object lacks the key, so this read fails with the same missing-key reason the typed
    // readers give.
    auto missing = shell::command_arg_json(json::object(), "overlay_set", "state");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "invalid args `state` for command `overlay_set`: command overlay_set missing required key state");
}

}  // namespace
