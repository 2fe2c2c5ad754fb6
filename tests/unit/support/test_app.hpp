// An application and windows of the tests' own behind the shell's API: no toolkit and no display.
// Windows record the operations asked of them, in order, and the application its exit code. A
// destroyed window leaves the application, as a real one does, and creation can be refused.
#pragma once

#include "shell/app.hpp"
#include "shell/main_thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Each action override only appends a text to the operation log, and each query returns one of the
// public fields below.
class TestWindow final : public shell::Window {
public:
    // The configuration carries only the label; every other field keeps its default.
    TestWindow(std::weak_ptr<shell::App> app, std::string label) : Window(std::move(app), config_for(label)) {}

    void show() override { record("show"); }
    void hide() override { record("hide"); }
    void unminimize() override { record("unminimize"); }
    void set_focus() override { record("set_focus"); }
    void minimize() override { record("minimize"); }
    void toggle_maximize() override { record("toggle_maximize"); }
    void close() override { record("close"); }
    // std::to_string prints six decimals, so set_zoom(1.25) is recorded as "set_zoom 1.250000".
    void set_zoom(double factor) override { record("set_zoom " + std::to_string(factor)); }
    void request_attention() override { record("request_attention"); }
    void set_badge_count(std::optional<std::uint32_t> count, std::string desktop_entry) override {
        // A missing count is recorded as "none", for example "set_badge_count none app.desktop".
        record("set_badge_count " + (count ? std::to_string(*count) : "none") + " " + desktop_entry);
    }
    void set_icon(shell::Image image) override {
        record("set_icon " + std::to_string(image.width) + "x" + std::to_string(image.height));
        icons.push_back(std::move(image));
    }
    void set_position(shell::PhysicalPoint p) override {
        record("set_position " + std::to_string(p.x) + "," + std::to_string(p.y));
        position = p;
    }
    void set_size(shell::PhysicalSize s) override {
        record("set_size " + std::to_string(s.width) + "x" + std::to_string(s.height));
        size = s;
    }
    void set_focusable(bool on) override { record(std::string("set_focusable ") + (on ? "true" : "false")); }
    void set_ignore_cursor_events(bool on) override {
        record(std::string("set_ignore_cursor_events ") + (on ? "true" : "false"));
    }
    // Only records; TestApp treats a window as destroyed once "destroy" appears in its log.
    void destroy() override { record("destroy"); }
    void deliver_event(std::string_view event, std::string payload) override {
        record("event " + std::string(event) + " " + payload);
    }
    bool is_visible() override { return visible; }
    bool is_focused() override { return focused; }
    shell::Result<std::optional<shell::MonitorArea>> current_monitor() override { return monitor; }
    shell::Result<std::optional<shell::MonitorArea>> primary_monitor() override { return primary; }
    shell::Result<shell::PhysicalPoint> outer_position() override { return position; }
    shell::Result<shell::PhysicalSize> outer_size() override { return size; }

    // Returns a copy taken under the lock, so the caller can inspect it while other threads keep
    // recording.
    std::vector<std::string> operations() {
        std::lock_guard lock(mutex_);
        return operations_;
    }

    bool visible = false;
    bool focused = false;
    std::vector<shell::Image> icons;  // set_icon's images, in order
    // What the window's queries answer; set_position and set_size change the last two.
    shell::Result<std::optional<shell::MonitorArea>> monitor = std::optional<shell::MonitorArea>{};
    shell::Result<std::optional<shell::MonitorArea>> primary = std::optional<shell::MonitorArea>{};
    // Position and size start at the zero point and size.
    shell::Result<shell::PhysicalPoint> position = shell::PhysicalPoint{};
    shell::Result<shell::PhysicalSize> size = shell::PhysicalSize{};

private:
    static shell::WindowConfig config_for(std::string label) {
        shell::WindowConfig config;
        config.label = std::move(label);
        return config;
    }
    void record(std::string operation) {
        std::lock_guard lock(mutex_);
        operations_.push_back(std::move(operation));
    }
    std::mutex mutex_;
    std::vector<std::string> operations_;
};

class TestApp final : public shell::App {
public:
    std::shared_ptr<TestWindow> add_window(std::string label) {
        // The window holds only a weak handle to this app, which is empty unless the app is owned
        // by a shared_ptr.
        auto window = std::make_shared<TestWindow>(weak_from_this(), std::move(label));
        std::lock_guard lock(mutex_);
        windows_.push_back(window);
        return window;
    }

    // The window with that label that has not been destroyed.
    std::shared_ptr<TestWindow> live(std::string_view label) const {
        std::lock_guard lock(mutex_);
        for (const auto& w : windows_)
            if (w->label() == label && !destroyed(*w)) return w;
        return nullptr;
    }
    // Returns nullptr when no live window has the label.
    std::shared_ptr<shell::Window> get_window(std::string_view label) const override { return live(label); }
    std::vector<std::shared_ptr<shell::Window>> windows() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<shell::Window>> out;
        for (const auto& w : windows_)
            if (!destroyed(*w)) out.push_back(w);
        return out;
    }
    std::shared_ptr<shell::Window> create_window(const shell::WindowConfig& config) override {
        // A non-fatal check: a call off the main thread is reported but the creation still goes
        // ahead.
        EXPECT_TRUE(shell::on_main_thread()) << "windows are created on the main thread";
        // Counted before the refusal check, so refused calls are included.
        ++created;
        // A refused window is never added, so it is not found by live or windows either.
        if (refuse_windows) return nullptr;
        return add_window(config.label);
    }
    // Only stores the code; a later call overwrites an earlier one.
    void exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_code_ = code;
    }
    std::optional<int> exit_code() const {
        std::lock_guard lock(mutex_);
        return exit_code_;
    }

    // Atomic so a test thread can read it while create_window runs on the main thread.
    std::atomic<int> created{0};  // create_window's calls, refused ones included
    bool refuse_windows = false;

private:
    // A window counts as destroyed if any logged operation is exactly "destroy", and it stays
    // destroyed after later operations.
    static bool destroyed(TestWindow& w) { return std::ranges::count(w.operations(), "destroy") > 0; }
    mutable std::mutex mutex_;
    // Holds every window ever added, destroyed ones included, keeping them alive for later
    // inspection.
    std::vector<std::shared_ptr<TestWindow>> windows_;
    std::optional<int> exit_code_;
};

}  // namespace test
