// Fuzzes what a page controls in a command request: the name and the argument body.
//
// Input: the command name, a line break, then the body. A body that parses as JSON is used as
// JSON; anything else is used as a raw byte body. Every input is read as the arguments of all
// twenty commands, and the readers must either succeed or answer a well-formed error text.
#include "desktop/command_table.hpp"
#include "shell/core/command_args.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

void check_name_matching(std::string_view name) {
    auto command = desktop::match_command(name);
    bool listed = false;
    for (std::size_t i = 0; i < desktop::command_count; ++i)
        listed = listed || desktop::command_name(static_cast<desktop::Command>(i)) == name;
    require(command.has_value() == listed, "a name matches exactly when it is in the table");
    if (command) require(desktop::command_name(*command) == name, "a match names the same command");
}

void check_arguments(const shell::CommandBody& body) {
    for (std::size_t i = 0; i < desktop::command_count; ++i) {
        auto command = static_cast<desktop::Command>(i);
        auto args = desktop::read_command_args(command, body);
        if (args) continue;
        const std::string& text = args.error();
        require(text.starts_with("invalid args `"), "errors start with the invalid-args form");
        std::string for_command = "` for command `" + std::string(desktop::command_name(command)) + "`: ";
        require(text.find(for_command) != std::string::npos, "errors name their command");
        if (std::holds_alternative<std::vector<std::uint8_t>>(body))
            require(text.ends_with("but the IPC call used a bytes payload"), "bytes fail with the bytes reason");
    }
}

// The value decoders directly, on the body and on each of its members.
void check_values(const json& value) {
    (void)shell::decode_bool(value);
    (void)shell::decode_u32(value);
    (void)shell::decode_i64(value);
    (void)shell::decode_f64(value);
    (void)shell::decode_text(value);
    (void)shell::channel_from_arg(value);
    (void)shell::read_binds(value);
    if (auto icon = shell::read_icon(value)) (void)shell::icon_usable(icon.value());
    require(!shell::describe_unexpected(value).empty(), "every value has a description");
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::isfinite(number)) {
            std::string text = shell::format_float(number);
            require(std::strtod(text.c_str(), nullptr) == number, "floats are written to read back the same");
            require(text.find_first_of(".e") != std::string::npos, "floats show a point or an exponent");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto line_end = input.find('\n');
    std::string_view name = input.substr(0, line_end);
    std::string_view rest = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

    check_name_matching(name);

    json parsed = json::parse(rest, nullptr, false);
    if (parsed.is_discarded()) {
        check_arguments(shell::CommandBody(std::vector<std::uint8_t>(rest.begin(), rest.end())));
        return 0;
    }
    check_values(parsed);
    if (parsed.is_structured())
        for (const auto& member : parsed) check_values(member);
    check_arguments(shell::CommandBody(std::move(parsed)));
    return 0;
}
