// The program's shared values, registered once at start-up and looked up by type.
#pragma once

#include "shell/core/guarded.hpp"
#include "shell/update/feed.hpp"
#include "shell/update/package.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// Whether closing the main window hides it to the tray. One byte, relaxed loads and stores: a
// close request racing a change may see either value, which is fine.
struct CloseToTray {
    explicit CloseToTray(bool on) : on(on) {}
    std::atomic<bool> on;
};

// What the release feed said about an update, and where its package is.
using UpdateDescription = shell::update::UpdateDescription;

struct DownloadedUpdate {
    UpdateDescription update;
    shell::update::PackageFile package;
};

// A downloaded update waiting to be installed. Its package waits in its file, not in memory.
struct PendingUpdate {
    shell::Guarded<std::optional<DownloadedUpdate>> slot;
};

struct OverlayRecord {
    std::optional<std::string> shortcut;
    std::optional<std::string> failed_shortcut;
    std::optional<nlohmann::json> state;
    bool ready = false;
    bool shown = false;
    bool unlocked = false;
};

struct Overlay {
    shell::Guarded<OverlayRecord> record;
};

// Audio sharing is not supported on this platform: nothing to keep.
struct ShareAudio {};

}  // namespace desktop
