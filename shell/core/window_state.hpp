// The saved geometry of the application's windows, keyed by window label, and its file format:
// one JSON object mapping each label to a record of ten members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct WindowGeometry {
    std::uint32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0, prev_x = 0, prev_y = 0;  // prev_*: where it was before maximizing
    bool maximized = false, visible = false, decorated = false, fullscreen = false;

    bool operator==(const WindowGeometry&) const = default;
};

using WindowStates = std::map<std::string, WindowGeometry, std::less<>>;

// A monitor's work area in the desktop's global coordinates.
struct MonitorRect {
    std::int32_t x, y, width, height;
};

// None when the text is not a JSON object of label -> record whose members all have their exact
// type and range (wrong types, fractions and out-of-range numbers reject the whole text). A record
// that lacks any of the ten members is dropped on its own: it may come from another writer, and
// half a geometry is worse than the window's defaults. Unknown members are ignored. Never throws.
std::optional<WindowStates> parse_window_states(std::string_view text);

// All ten members of every record, in the file's fixed member order. Never throws.
std::string serialize_window_states(const WindowStates& states);

// A file the application wrote holds a few hundred bytes per window; anything far larger is not
// ours, and reading it whole would only cost memory and start-up time.
inline constexpr std::size_t window_state_file_limit = 1024 * 1024;

// The saved geometry of the windows named in `labels`, from the file at `path`. Empty when the
// file is missing, unreadable, larger than window_state_file_limit or malformed: the caller's next
// save replaces it. Records of other labels are dropped, so that they are not carried forward from
// one save to the next.
WindowStates load_window_states(const std::filesystem::path& path, std::span<const std::string> labels);

// Whether a window placed at the saved rectangle could still be grabbed and moved by the user:
// a part of its top band (where the page draws its title bar) of at least a minimal grip size lies
// on one monitor's work area. False for an empty rectangle or when no monitor is known, so that the
// caller lets the window manager place the window instead.
bool placement_is_visible(const WindowGeometry& geometry, std::span<const MonitorRect> monitors);

// The largest window edge the toolkit takes: X11 sizes and positions are 16-bit signed numbers,
// and GTK warns about anything larger (and takes a size past 2^31 for a negative one).
inline constexpr std::uint32_t toolkit_max_window_edge = 32767;

// The size a saved window is restored at: no larger than the work area of the monitor that holds
// most of the saved rectangle (the first monitor when it lies on none, since the window manager then
// places it), no larger than the toolkit's limit, and no smaller than the window's minimum, which
// wins over a smaller work area. Zero stays zero (nothing saved).
struct RestoredSize {
    std::uint32_t width, height;
    bool operator==(const RestoredSize&) const = default;
};
RestoredSize restored_size(const WindowGeometry& geometry, std::span<const MonitorRect> monitors,
                           std::uint32_t min_width, std::uint32_t min_height);

}  // namespace shell
