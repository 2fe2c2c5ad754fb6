/*
 * Tests the window state store: serialize_window_states and parse_window_states convert a
 * label-to-geometry map to and from JSON, load_window_states reads a file with a size limit and
 * keeps only listed labels, and placement_is_visible and restored_size check saved geometry
 * against monitor rectangles. record_with builds the valid record that most parse cases alter in a
 * single member. The WindowStateLoad fixture gives each test its own temporary folder for files.
 */
#include "shell/core/window_state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace shell {
namespace {

// The ten record members in the order the serializer writes them; the missing-member test drops
// each one in turn.
constexpr const char* member_order[] = {"width",  "height",    "x",       "y",         "prev_x",
                                        "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// A complete, valid record in which `key` holds the raw JSON `value` instead ("" drops the member).
std::string record_with(std::string_view key, std::string_view value) {
    // A vector keeps the members in file order. Its values match the `base` geometry used by later
    // tests: {1280, 800, 10, 20, -5, 7, false, true, false, false}.
    const std::vector<std::pair<std::string, std::string>> base = {
        {"width", "1280"},       {"height", "800"},    {"x", "10"},         {"y", "20"},
        {"prev_x", "-5"},        {"prev_y", "7"},      {"maximized", "false"}, {"visible", "true"},
        {"decorated", "false"},  {"fullscreen", "false"},
    };
    std::string text = "{";
    for (const auto& [k, v] : base) {
        const bool replaced = k == key;
        // No member has an empty key, so record_with("", "") returns the unchanged base record.
        if (replaced && value.empty()) continue;
        // text is just "{" until the first member is written, so a comma goes only between
        // members. This also holds when the first member is dropped.
        if (text.size() > 1) text += ",";
        text += "\"" + k + "\":" + (replaced ? std::string(value) : v);
    }
    return text + "}";
}

TEST(WindowStateFile, WritesAllTenMembersInTheFileOrder) {
    WindowStates states;
    // The aggregate order is width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
    // fullscreen, as the expected text shows.
    states["main"] = {1280, 800, -3, 40, 1, 2, true, false, false, true};
    const std::string text = serialize_window_states(states);
    EXPECT_EQ(text,
              R"({"main":{"width":1280,"height":800,"x":-3,"y":40,"prev_x":1,"prev_y":2,)"
              R"("maximized":true,"visible":false,"decorated":false,"fullscreen":true}})");
}

TEST(WindowStateFile, RoundTripsExtremeValuesAndSeveralWindows) {
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
    constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();
    WindowStates states;
    // Each integer member takes an extreme of its type: width is the largest u32 and x the
    // smallest i32.
    states["main"] = {u32_max, 0, i32_min, i32_max, i32_max, i32_min, false, true, true, false};
    states["second"] = {800, 600, 0, 0, 0, 0, true, true, true, true};
    // A non-ASCII label checks that its UTF-8 bytes survive the round trip.
    states["ü label"] = {1, 1, -1, -1, 0, 0, false, false, false, false};
    EXPECT_EQ(parse_window_states(serialize_window_states(states)), states);
    // An empty map writes "{}" and parses back to an empty map, not to nullopt.
    EXPECT_EQ(parse_window_states(serialize_window_states({})), WindowStates{});
}

TEST(WindowStateFile, WritesEveryOneOfManyWindowsInLabelOrder) {
    WindowStates states;
    std::string expected = "{";
    // Labels are zero-padded to five digits, so text order equals numeric order ("w00002" <
    // "w00010"). The expected string is built in the same loop, so the serializer must write in
    // label order.
    for (int i = 0; i < 20000; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "w%05d", i);
        states[label] = {static_cast<std::uint32_t>(i), 1, -i, i, 0, 0, i % 2 == 0, false, true, false};
        // The separator goes before every record except the first.
        expected += std::string(i ? "," : "") + "\"" + label + "\":{\"width\":" + std::to_string(i) +
                    ",\"height\":1,\"x\":" + std::to_string(-i) + ",\"y\":" + std::to_string(i) +
                    ",\"prev_x\":0,\"prev_y\":0,\"maximized\":" + (i % 2 == 0 ? "true" : "false") +
                    ",\"visible\":false,\"decorated\":true,\"fullscreen\":false}";
    }
    expected += "}";
    EXPECT_EQ(serialize_window_states(states), expected);

    // Labels are JSON strings, escaped as such.
    const WindowStates odd = {{"a\"b\\c\n\x01", WindowGeometry{}}};
    EXPECT_EQ(serialize_window_states(odd),
              R"({"a\"b\\c\n\u0001":{"width":0,"height":0,"x":0,"y":0,"prev_x":0,"prev_y":0,)"
              R"("maximized":false,"visible":false,"decorated":false,"fullscreen":false}})");
    EXPECT_EQ(parse_window_states(serialize_window_states(odd)), odd);
}

TEST(WindowStateFile, RejectsMalformedTextWhole) {
    // Each case must make the whole parse return nullopt. 4294967296 is one past the u32 range and
    // 18446744073709551616 one past u64. "1.0" and "1e3" are integral values but are still
    // rejected, so numbers must be plain integers.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not json", "window state"},
        {"truncated", "{\"main\":" + record_with("", "")},
        {"trailing garbage", "{} {}"},
        {"array", "[]"},
        {"number", "42"},
        {"null", "null"},
        {"record is a number", R"({"main":5})"},
        {"record is an array", R"({"main":[]})"},
        {"record is null", R"({"main":null})"},
        {"width negative", "{\"main\":" + record_with("width", "-1") + "}"},
        {"width above u32", "{\"main\":" + record_with("width", "4294967296") + "}"},
        {"height beyond u64", "{\"main\":" + record_with("height", "18446744073709551616") + "}"},
        {"x above i32", "{\"main\":" + record_with("x", "2147483648") + "}"},
        {"prev_y below i32", "{\"main\":" + record_with("prev_y", "-2147483649") + "}"},
        {"fraction", "{\"main\":" + record_with("y", "1.5") + "}"},
        {"integral float", "{\"main\":" + record_with("width", "1.0") + "}"},
        {"exponent", "{\"main\":" + record_with("width", "1e3") + "}"},
        {"number as text", "{\"main\":" + record_with("height", "\"800\"") + "}"},
        {"bool as number", "{\"main\":" + record_with("maximized", "1") + "}"},
        {"bool as null", "{\"main\":" + record_with("fullscreen", "null") + "}"},
        {"bool as text", "{\"main\":" + record_with("visible", "\"true\"") + "}"},
        // One bad record spoils the file even when another one is good.
        {"second record bad",
         "{\"main\":" + record_with("", "") + ",\"other\":" + record_with("x", "true") + "}"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(parse_window_states(text), std::nullopt) << name << ": " << text;
    }
}

TEST(WindowStateFile, AcceptsBoundaryNumbersAndIgnoresUnknownMembers) {
    struct Case {
        const char* key;
        const char* raw;
        WindowGeometry expected_change;
    };
    // The same values record_with writes when nothing is replaced.
    WindowGeometry base{1280, 800, 10, 20, -5, 7, false, true, false, false};
    // Copies base and applies one change, so each expected geometry differs from base only in the
    // member under test.
    auto with = [&](auto change) {
        WindowGeometry g = base;
        change(g);
        return g;
    };
    // The exact ends of each range are accepted, "-0" reads as 0, and the last row checks that
    // writing base's own value changes nothing.
    const std::vector<Case> cases = {
        {"width", "4294967295", with([](auto& g) { g.width = 4294967295u; })},
        {"height", "0", with([](auto& g) { g.height = 0; })},
        {"x", "-2147483648", with([](auto& g) { g.x = std::numeric_limits<std::int32_t>::min(); })},
        {"y", "2147483647", with([](auto& g) { g.y = 2147483647; })},
        {"prev_x", "-0", with([](auto& g) { g.prev_x = 0; })},
        {"width", "1280", base},
    };
    for (const auto& c : cases) {
        auto states = parse_window_states("{\"main\":" + record_with(c.key, c.raw) + "}");
        ASSERT_TRUE(states.has_value()) << c.key << "=" << c.raw;
        EXPECT_EQ(states->at("main"), c.expected_change) << c.key << "=" << c.raw;
    }

    std::string extra = record_with("", "");
    // Position 1 is just after the opening brace. The unknown members are ignored, even a fraction
    // like 1.5 that a known integer member would reject.
    extra.insert(1, R"("monitor":"HDMI-1","scale":1.5,)");
    auto states = parse_window_states("{\"main\":" + extra + "}");
    ASSERT_TRUE(states.has_value());
    EXPECT_EQ(states->at("main"), base);
}

TEST(WindowStateFile, DropsOnlyTheRecordThatLacksAMember) {
    // Dropping any single member from "main" removes only that record, while the complete "other"
    // record still loads.
    for (const char* key : member_order) {
        const std::string text =
            "{\"main\":" + record_with(key, "") + ",\"other\":" + record_with("", "") + "}";
        auto states = parse_window_states(text);
        ASSERT_TRUE(states.has_value()) << "missing " << key;
        EXPECT_FALSE(states->contains("main")) << "missing " << key;
        EXPECT_TRUE(states->contains("other")) << "missing " << key;
    }
    // A missing member does not hide a wrong one elsewhere in the same record.
    std::string both = record_with("width", "");
    // 14 is the length of "\"visible\":true". A 0 in a boolean member fails the whole parse, even
    // though the record also lacks width.
    both.replace(both.find("\"visible\":true"), 14, "\"visible\":0");
    EXPECT_EQ(parse_window_states("{\"main\":" + both + "}"), std::nullopt);
    // An empty record lacks every member, so it is dropped and the result is an empty map rather
    // than nullopt.
    EXPECT_EQ(parse_window_states("{\"main\":{}}"), WindowStates{});
}

class WindowStateLoad : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "brivel-state-XXXXXX").string();
        // mkdtemp fills in the Xs of the writable buffer in place, giving each test a folder of
        // its own that TearDown removes.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path file_with(const std::string& content) {
        const auto path = dir_ / ".window-state.json";
        // trunc makes each call replace the same file. binary keeps the bytes exact, which the
        // size cases rely on.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }

    std::filesystem::path dir_;
};

// Only the windows the application configures are taken; anything else in the file is left behind
// and so is gone after the next save.
TEST_F(WindowStateLoad, KeepsOnlyTheGivenLabels) {
    const std::string main = record_with("", "");
    const std::string labels[] = {"main", "second"};
    // Of the listed labels only "main" is in the file. "Main" differs in case, "second" is absent,
    // and the other records are not listed, so one entry remains.
    const auto path = file_with("{\"old-window\":" + main + ",\"main\":" + main + ",\"overlay\":" + main +
                                ",\"Main\":" + main + "}");
    const WindowStates loaded = load_window_states(path, labels);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.at("main"), (WindowGeometry{1280, 800, 10, 20, -5, 7, false, true, false, false}));
    // An empty label list loads nothing.
    EXPECT_EQ(load_window_states(path, {}), WindowStates{});
}

// A file beyond the size limit is treated as a malformed one, however valid its text: ignored, and
// so replaced at the next save. Blank space pads a valid file to the size of each case.
TEST_F(WindowStateLoad, IgnoresAFileBeyondTheSizeLimit) {
    const std::string valid = "{\"main\":" + record_with("", "") + "}";
    const std::string labels[] = {"main"};
    const struct {
        const char* name;
        std::size_t size;
        bool loaded;
    } cases[] = {
        {"as written", valid.size(), true},
        {"at the limit", window_state_file_limit, true},
        {"one byte over", window_state_file_limit + 1, false},
    };
    for (const auto& c : cases) {
        // Pads with c.size - valid.size() spaces. The first case pads by zero, and the other two
        // show that trailing blank space parses.
        const auto path = file_with(valid + std::string(c.size - valid.size(), ' '));
        // Confirms the file really has the case's size before testing the limit.
        ASSERT_EQ(std::filesystem::file_size(path), c.size) << c.name;
        EXPECT_EQ(load_window_states(path, labels).size(), c.loaded ? 1u : 0u) << c.name;
    }
    // A missing file and a file without its opening brace both load as an empty map.
    EXPECT_EQ(load_window_states(dir_ / "missing.json", labels), WindowStates{});
    EXPECT_EQ(load_window_states(file_with(valid.substr(1)), labels), WindowStates{});
}

// Two monitors side by side, the right one lower and shorter: the area below it is off screen.
constexpr MonitorRect desk[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

// From the rows: a window counts as visible when its top band has at least 64 px across and 8 px
// down on one monitor. For example, the desktop's right edge is 1920 + 1280 = 3200, so x = 3136
// leaves 64 px (visible) and x = 3137 leaves 63 (not). A window smaller than that grip counts only
// when fully shown. The huge rows need the sums to work without i32 overflow.
TEST(WindowPlacement, NeedsAGripOfTheTitleBandOnSomeMonitor) {
    constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
    constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::uint32_t width, height;
        bool visible;
    };
    const Case cases[] = {
        {"inside the first monitor", 100, 100, 1280, 800, true},
        {"across both monitors", 1500, 100, 1280, 800, true},
        {"inside the second monitor", 2000, 50, 800, 600, true},
        {"64 px left at the desktop's right edge", 3200 - 64, 100, 1280, 800, true},
        {"63 px left at the desktop's right edge", 3200 - 63, 100, 1280, 800, false},
        {"64 px left at the desktop's left edge", 64 - 1280, 100, 1280, 800, true},
        {"only the body below the top edge", 100, -100, 1280, 800, false},
        {"band 8 px above the bottom edge", 100, 1080 - 8, 1280, 800, true},
        {"band 7 px above the bottom edge", 100, 1080 - 7, 1280, 800, false},
        {"below the shorter monitor", 2000, 1030, 800, 600, false},
        {"far away", 10000, 10000, 800, 600, false},
        {"small window fully shown", 10, 10, 20, 5, true},
        {"small window half shown", -10, 10, 20, 5, false},
        {"no size", 100, 100, 0, 800, false},
        {"no height", 100, 100, 800, 0, false},
        {"huge from the far left", i32_min, 0, u32_max, 600, true},
        {"huge from the far right", i32_max, i32_max, u32_max, u32_max, false},
    };
    for (const auto& c : cases) {
        // Members not set here keep their defaults.
        WindowGeometry g;
        g.x = c.x;
        g.y = c.y;
        g.width = c.width;
        g.height = c.height;
        EXPECT_EQ(placement_is_visible(g, desk), c.visible) << c.name;
    }
}

TEST(WindowPlacement, IsNeverVisibleWithoutAUsableMonitor) {
    WindowGeometry g;
    g.x = 0;
    g.y = 0;
    g.width = 800;
    g.height = 600;
    EXPECT_FALSE(placement_is_visible(g, {}));
    // Monitors of zero size or negative width count as no monitor.
    constexpr MonitorRect empty[] = {{0, 0, 0, 0}, {0, 0, -1920, 1080}};
    EXPECT_FALSE(placement_is_visible(g, empty));
}

TEST(WindowPlacement, RestoredSizeFitsTheMonitorAndTheToolkit) {
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::uint32_t width, height, min_width, min_height;
        RestoredSize size;
    };
    // From the rows: the size is capped to the monitor the window lies on, or to the first monitor
    // when it lies on none. The minimum wins over that cap, and a zero size means nothing was
    // saved and stays {0, 0}.
    const Case cases[] = {
        {"fits as it is", 100, 100, 1280, 800, 940, 560, {1280, 800}},
        {"larger than its monitor", 100, 100, 2500, 1500, 940, 560, {1920, 1080}},
        {"mostly on the shorter monitor", 2000, 0, 2500, 1500, 940, 560, {1280, 1024}},
        {"2^32 - 1 wide", 0, 0, u32_max, 700, 940, 560, {1920, 700}},
        {"on no monitor: the first one's area", 10000, 10000, 40000, 40000, 940, 560, {1920, 1080}},
        {"below its minimum", 100, 100, 300, 200, 940, 560, {940, 560}},
        {"a minimum above the work area wins", 2000, 0, 3000, 3000, 1600, 1200, {1600, 1200}},
        {"nothing saved", 100, 100, 0, 0, 940, 560, {0, 0}},
    };
    for (const auto& c : cases) {
        WindowGeometry g;
        g.x = c.x;
        g.y = c.y;
        g.width = c.width;
        g.height = c.height;
        EXPECT_EQ(restored_size(g, desk, c.min_width, c.min_height), c.size) << c.name;
    }
    // Without a monitor only the toolkit's limit holds, also over a minimum past it.
    WindowGeometry g;
    g.width = 40000;
    g.height = 600;
    // With no monitor only toolkit_max_window_edge caps each side, and a 50000 minimum is capped
    // to it as well.
    EXPECT_EQ(restored_size(g, {}, 0, 0), (RestoredSize{toolkit_max_window_edge, 600}));
    EXPECT_EQ(restored_size(g, {}, 50000, 50000), (RestoredSize{toolkit_max_window_edge, toolkit_max_window_edge}));
}

}  // namespace
}  // namespace shell
