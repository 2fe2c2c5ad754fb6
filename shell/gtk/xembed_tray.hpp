// The tray icon for desktops without a StatusNotifierWatcher: an XEmbed tray icon (the system tray
// protocol of plain X11 panels and docks), with the same image, tooltip, menu and clicks.
#pragma once

#include "shell/tray.hpp"

#include <memory>

namespace shell {

class XEmbedTrayIcon : public TrayPresentation {
public:
    // Main thread; created hidden.
    static std::unique_ptr<XEmbedTrayIcon> create(TrayIcon& icon);
    virtual void set_visible(bool visible) = 0;
};

}  // namespace shell
