// The login autostart entry, the start-minimized marker, links and notifications: the portable
// rules, the entry as files on disk, and the commands over services of the tests' own.
#include "desktop/command_table.hpp"
#include "desktop/commands.hpp"
#include "desktop/system_commands.hpp"
#include "shell/core/desktop_entry.hpp"
#include "shell/glib/autostart_entry.hpp"
#include "shell/glib/gobject_ptr.hpp"
#include "shell/services.hpp"
#include "tests/unit/support/test_app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A fresh folder per test, removed with everything in it.
struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "brivel-services-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// What a desktop makes of an Exec value, the way GLib launches an entry: the key file's string
// escapes undone, field codes expanded ("%%" is a "%"), then the quoting undone.
std::optional<std::vector<std::string>> launched_argv(const std::string& entry_text) {
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    shell::glib::GCharsPtr<> exec(g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr));
    if (!exec) return std::nullopt;
    std::string expanded;
    for (const char* p = exec.get(); *p; ++p) {
        if (*p != '%') {
            expanded += *p;
        } else if (p[1] == '%') {
            expanded += '%';
            ++p;
        } else {
            return std::nullopt;  // a field code: we never write one
        }
    }
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) return std::nullopt;
    shell::glib::GStrvPtr owned(argv);
    std::vector<std::string> out;
    for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
    // GLib first looks for the program as the unexpanded Exec names it, and refuses the entry when
    // that is not the program it would run.
    gchar** unexpanded = nullptr;
    if (!g_shell_parse_argv(exec.get(), nullptr, &unexpanded, nullptr)) return std::nullopt;
    shell::glib::GStrvPtr owned_unexpanded(unexpanded);
    if (out.empty() || out.front() != unexpanded[0]) return std::nullopt;
    return out;
}

TEST(AutostartEntry, ExecRunsTheProgramAsGiven) {
    const std::vector<std::string> programs = {
        "/usr/bin/brivel",
        "/opt/My Apps/Brivel",
        "/home/o'brien/\"quoted\" dir/Brivel",
        "/tmp/100% sure/%u %f %%/Brivel",
        "/tmp/back\\slash\\\\/Brivel",
        "/tmp/$HOME and ${x} $(id)/Brivel",
        "/tmp/`id` `/Brivel",
        "/tmp/tab\there/new\nline/Brivel",
        "/tmp/~user/#hash;semi&amp|pipe<in>out*star?q(paren)/Brivel",
        " /leading space",
        "/tmp/ünïcödé ✓/Brivel",
        "/tmp/trailing backslash\\",
        "",
    };
    for (const auto& program : programs) {
        shell::glib::AutostartEntry entry{"/x", "Brivel", {program, "--autostart"}};
        auto text = shell::glib::autostart_entry_text(entry);
        ASSERT_TRUE(text) << program;
        auto expected = entry.argv;
        if (program.find('%') != std::string::npos) expected.insert(expected.begin(), "/usr/bin/env");
        EXPECT_EQ(launched_argv(*text), expected) << *text;
    }
}

// Examples of the written form, by the Desktop Entry rules: reserved characters quoted, a literal
// backslash as four in the file (one escape for the quoting, one for the key file's string).
TEST(AutostartEntry, ExecIsWrittenByTheDesktopEntryRules) {
    struct Case {
        std::string program;
        std::string exec_line;
    } cases[] = {
        {"/usr/bin/brivel", "Exec=/usr/bin/brivel --autostart"},
        {"/opt/My Apps/Brivel", "Exec=\"/opt/My Apps/Brivel\" --autostart"},
        {"/a\\b", "Exec=\"/a\\\\\\\\b\" --autostart"},
        {"/a$b", "Exec=\"/a\\\\$b\" --autostart"},
        {"/a\"b", "Exec=\"/a\\\\\"b\" --autostart"},
        {"/a%b", "Exec=/usr/bin/env /a%%b --autostart"},
        {"/a b%", "Exec=/usr/bin/env \"/a b%%\" --autostart"},
        // A tab or a line break as the key file's escape, never as the control character itself.
        {"/a\tb", "Exec=\"/a\\tb\" --autostart"},
        {"/a\nb\rc", "Exec=\"/a\\nb\\rc\" --autostart"},
    };
    for (const auto& c : cases) {
        auto text = shell::glib::autostart_entry_text({"/x", "Brivel", {c.program, "--autostart"}});
        ASSERT_TRUE(text) << c.program;
        EXPECT_NE(text->find("\n" + c.exec_line + "\n"), std::string::npos) << *text;
    }
}

TEST(AutostartEntry, KeyFileStrings) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},     {" lead", "\\slead"},       {"a b", "a b"},           {"\ta\tb", "\\ta\\tb"},
        {"a\\b", "a\\\\b"}, {"a\nb\r", "a\\nb\\r"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::key_file_string(c.in), c.out) << c.in;
    // The icon and comment, when given, are written like every other string.
    auto text = shell::glib::autostart_entry_text({"/x", "Brivel", {"/p"}, "com.example.app", "Says\twhat"});
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\nIcon=com.example.app\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("\nComment=Says\\twhat\n"), std::string::npos) << *text;
    EXPECT_EQ(shell::glib::autostart_entry_text({"/x", "Brivel", {"/p"}})->find("Icon="), std::string::npos);
}

TEST(AutostartEntry, RefusesWhatNoKeyFileCanCarry) {
    const std::vector<std::string> bad_programs = {std::string("/a\0b", 4), "/a\xff", "/a\xc0\xaf", "/a\xed\xa0\x80"};
    for (const auto& program : bad_programs) {
        EXPECT_FALSE(shell::desktop_exec_value(std::vector<std::string>{program})) << program;
        EXPECT_FALSE(shell::glib::autostart_entry_text({"/x", "Brivel", {program}}));
    }
    for (std::string name : {"", ".", "..", "a/b", "\xff"})
        EXPECT_FALSE(shell::glib::autostart_entry_text({"/x", name, {"/p"}})) << name;
    EXPECT_FALSE(shell::glib::autostart_entry_text({"/x", "Brivel", {}}));
}

TEST(AutostartEntry, DisabledByTheDesktop) {
    using V = std::optional<std::string_view>;
    struct Case {
        V hidden, gnome;
        bool enabled;
    } cases[] = {
        {{}, {}, true},          {"false", {}, true},    {"true", {}, false},       {"1", {}, false},
        {{}, "true", true},      {{}, "false", false},   {{}, "0", false},          {"true", "true", false},
        {"false", "false", false}, {"True", {}, true},   {{}, "FALSE", true},       {"yes", "no", true},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::autostart_entry_enabled(c.hidden, c.gnome), c.enabled)
            << c.hidden.value_or("(none)") << " " << c.gnome.value_or("(none)");
}

TEST(AutostartEntry, OnDisk) {
    TempDir tmp;
    shell::glib::AutostartEntry entry{tmp.path / "autostart", "Brivel", {"/opt/b r/Brivel", "--autostart"}};
    auto file = tmp.path / "autostart" / "Brivel.desktop";

    EXPECT_EQ(shell::glib::autostart_entry_enabled(entry), false);  // none yet
    EXPECT_TRUE(shell::glib::remove_autostart_entry(entry));        // nothing to remove is fine
    ASSERT_TRUE(shell::glib::write_autostart_entry(entry));         // creates the folder
    EXPECT_EQ(shell::glib::autostart_entry_enabled(entry), true);
    EXPECT_EQ(launched_argv(read(file)), entry.argv);

    // A desktop's way of turning it off keeps the file; writing again turns it back on.
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        write(file, std::string("[Desktop Entry]\nType=Application\nName=Brivel\nExec=x\n") + off + "\n");
        EXPECT_EQ(shell::glib::autostart_entry_enabled(entry), false) << off;
        ASSERT_TRUE(shell::glib::write_autostart_entry(entry));
        EXPECT_EQ(shell::glib::autostart_entry_enabled(entry), true) << off;
    }

    // What cannot be read as a desktop entry is no answer.
    for (const char* junk : {"not a key file", "[Other Group]\nHidden=false\n"}) {
        write(file, junk);
        EXPECT_EQ(shell::glib::autostart_entry_enabled(entry), std::nullopt) << junk;
    }
    ASSERT_TRUE(shell::glib::remove_autostart_entry(entry));
    EXPECT_FALSE(fs::exists(file));
    fs::create_directory(file);
    EXPECT_EQ(shell::glib::autostart_entry_enabled(entry), std::nullopt);
    EXPECT_FALSE(shell::glib::remove_autostart_entry(entry));
    EXPECT_FALSE(shell::glib::write_autostart_entry(entry));
    fs::remove(file);
    ::mkfifo(file.c_str(), 0600);  // must not hang the query
    EXPECT_EQ(shell::glib::autostart_entry_enabled(entry), std::nullopt);
    fs::remove(file);

    // An autostart "folder" that is a file: nothing can be written there.
    shell::glib::AutostartEntry blocked{tmp.path / "plain-file", "Brivel", {"/p"}};
    write(blocked.dir, "x");
    EXPECT_FALSE(shell::glib::write_autostart_entry(blocked));
    EXPECT_EQ(shell::glib::autostart_entry_enabled(blocked), false);  // and no entry there either
}

// ---- The commands over services of the tests' own ----

struct FakeAutostart {
    bool enable_ok = true, disable_ok = true;
    std::optional<bool> enabled = false;
    std::vector<std::string> calls;
};

struct Harness {
    Harness() {
        app->context.config.identifier = "com.tolvarenco.brivel";
        setenv("XDG_CONFIG_HOME", tmp.path.c_str(), 1);
    }
    ~Harness() { unsetenv("XDG_CONFIG_HOME"); }

    void with_autostart() {
        handle.manage(shell::LoginAutostart{
            .enable = [f = autostart] { return f->calls.push_back("enable"), f->enable_ok; },
            .disable = [f = autostart] { return f->calls.push_back("disable"), f->disable_ok; },
            .is_enabled = [f = autostart] { return f->enabled; }});
    }
    void with_notifications() {
        handle.manage(shell::NotificationService{
            [n = notified](const std::string& title, const std::string& body) { n->push_back(title + "|" + body); }});
    }
    void with_opener() {
        handle.manage(shell::UrlOpener{[o = opened](const std::string& uri) { return o->push_back(uri), true; }});
    }

    std::string call(std::string name, json body) {
        std::optional<shell::CommandAnswer> answer;
        shell::CommandRequest request{std::move(name), std::move(body), "main",
                                      [&](shell::CommandAnswer a) { answer = std::move(a); }};
        EXPECT_TRUE(desktop::dispatch_command(handle, request));
        if (!answer) return "no answer";
        return answer->ok ? answer->value.dump() : "error:" + answer->error;
    }

    fs::path marker() const { return tmp.path / "com.tolvarenco.brivel" / "start-minimized"; }

    TempDir tmp;
    std::shared_ptr<test::TestApp> app = std::make_shared<test::TestApp>();
    shell::AppHandle handle = app->handle();
    std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
    std::shared_ptr<std::vector<std::string>> notified = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
};

TEST(SetLaunch, TheMarkerFollowsMinimized) {
    Harness h;
    h.with_autostart();
    mode_t old_mask = ::umask(027);
    EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", true}}), "true");
    ::umask(old_mask);
    ASSERT_TRUE(fs::is_regular_file(h.marker()));
    EXPECT_EQ(fs::file_size(h.marker()), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(h.marker().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);  // 0777 less the umask

    write(h.marker(), "left over");
    EXPECT_EQ(h.call("set_launch", {{"autostart", false}, {"minimized", true}}), "true");
    EXPECT_EQ(read(h.marker()), "");  // emptied

    EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", false}}), "true");
    EXPECT_FALSE(fs::exists(h.marker()));
    EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", false}}), "true");  // none to remove
    EXPECT_EQ(h.autostart->calls, (std::vector<std::string>{"enable", "disable", "enable", "enable"}));
}

// A failed autostart change answers false before the marker is looked at, whichever way either goes.
TEST(SetLaunch, AFailedAutostartChangeLeavesTheMarker) {
    for (bool marker_before : {false, true})
        for (bool autostart : {false, true})
            for (bool minimized : {false, true}) {
                Harness h;
                h.with_autostart();
                h.autostart->enable_ok = h.autostart->disable_ok = false;
                if (marker_before) {
                    fs::create_directories(h.marker().parent_path());
                    write(h.marker(), "kept");
                }
                EXPECT_EQ(h.call("set_launch", {{"autostart", autostart}, {"minimized", minimized}}), "false");
                EXPECT_EQ(fs::exists(h.marker()), marker_before);
                if (marker_before) {
                    EXPECT_EQ(read(h.marker()), "kept");
                }
            }
}

TEST(SetLaunch, FalseWhenTheMarkerCannotBeWritten) {
    {
        Harness h;
        h.with_autostart();
        fs::create_directories(h.marker());  // a folder in the marker's place
        EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", true}}), "false");
        EXPECT_TRUE(fs::is_directory(h.marker()));
        // Removing it fails too, which is no failure of the command.
        EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", false}}), "true");
    }
    {
        Harness h;
        h.with_autostart();
        write(h.tmp.path / "com.tolvarenco.brivel", "a file where the folder goes");
        EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", true}}), "false");
    }
    {
        Harness h;
        h.with_autostart();
        fs::create_directories(h.marker().parent_path());
        write(h.tmp.path / "target", "precious");
        fs::create_symlink(h.tmp.path / "target", h.marker());
        EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", true}}), "false");
        EXPECT_EQ(read(h.tmp.path / "target"), "precious");  // a link is not followed
    }
    {
        Harness h;
        h.with_autostart();
        unsetenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        std::string saved = home ? home : "";
        unsetenv("HOME");  // no configuration directory at all
        EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", false}}), "false");
        if (home) setenv("HOME", saved.c_str(), 1);
    }
    {
        Harness h;  // no autostart service
        EXPECT_EQ(h.call("set_launch", {{"autostart", true}, {"minimized", true}}), "false");
        EXPECT_FALSE(fs::exists(h.marker()));
    }
}

TEST(GetAutostart, ReportsTheEntryOnly) {
    struct Case {
        std::optional<bool> service;
        const char* answer;
    } cases[] = {{true, "true"}, {false, "false"}, {std::nullopt, "false"}};
    for (const auto& c : cases) {
        Harness h;
        h.with_autostart();
        h.autostart->enabled = c.service;
        EXPECT_EQ(h.call("get_autostart", json::object()), c.answer);
    }
    Harness h;
    EXPECT_EQ(h.call("get_autostart", json::object()), "false");
}

TEST(OpenUrl, OnlyWebLinksGoOut) {
    struct Case {
        std::string url;
        bool opens;
    } cases[] = {
        {"http://", true},          {"https://", true},           {"https://example.org/a?b#c", true},
        {"http://x", true},         {"http:/", false},            {"https:/", false},
        {"HTTP://x", false},        {"Https://x", false},         {"mailto:a@b.c", false},
        {"", false},                {"page.html", false},         {"./page.html", false},
        {"/etc/passwd", false},     {"file:///etc/passwd", false}, {" https://x", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::is_web_link(c.url), c.opens) << '"' << c.url << '"';

    Harness h;
    h.with_opener();
    for (const auto& c : cases) EXPECT_EQ(h.call("open_url", {{"url", c.url}}), "null") << c.url;
    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.opens) expected.push_back(c.url);
    EXPECT_EQ(*h.opened, expected);
    Harness without;  // no opener: still null
    EXPECT_EQ(without.call("open_url", {{"url", "https://x"}}), "null");
}

TEST(Notify, AttentionOnlyForAnUnfocusedMainWindowAndFlash) {
    struct Case {
        json flash;  // null: absent
        bool main_window, focused, attention;
    } cases[] = {
        {nullptr, true, false, true},  {true, true, false, true},   {"null", true, false, true},
        {false, true, false, false},   {nullptr, true, true, false}, {true, true, true, false},
        {nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        Harness h;
        h.with_notifications();
        std::shared_ptr<test::TestWindow> main, other = h.app->add_window("overlay");
        if (c.main_window) {
            main = h.app->add_window("main");
            main->focused = c.focused;
        }
        json body = {{"title", "T"}, {"body", "B"}};
        if (c.flash.is_boolean()) body["flash"] = c.flash;
        if (c.flash == "null") body["flash"] = nullptr;
        EXPECT_EQ(h.call("notify", body), "null");
        EXPECT_EQ(*h.notified, std::vector<std::string>{"T|B"});
        if (main) {
            EXPECT_EQ(main->operations(), c.attention ? std::vector<std::string>{"request_attention"}
                                                      : std::vector<std::string>{})
                << c.flash << " focused " << c.focused;
        }
        EXPECT_TRUE(other->operations().empty());
    }
    Harness without;  // no notification service: still null
    EXPECT_EQ(without.call("notify", {{"title", "t"}, {"body", "b"}}), "null");
}

}  // namespace
