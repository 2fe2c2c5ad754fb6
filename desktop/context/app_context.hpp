// The generated application context: every value is a constant of the program.
#pragma once

#include "shell/core/config.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace desktop {

inline constexpr std::string_view app_identifier = "com.tolvarenco.brivel";

// The configured content-security policy (before the page's script hashes are added).
std::string content_security_policy();

shell::AppContext build_app_context(shell::EmbeddedAssets assets);
// The body of the context thread: builds the context from the asset table it is handed.
shell::AppContext context_thread_main(shell::EmbeddedAssets assets);

// The 32 × 32 default window icon, taken from icons/32x32.png when the program was built.
shell::Image default_window_icon();
// The same picture at 128 and 256 pixels, PNG files from icons/ as the program was built.
std::vector<std::span<const std::uint8_t>> window_icon_files();

}  // namespace desktop
