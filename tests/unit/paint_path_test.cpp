/*
 * Checks three choices of the shell with table-driven cases: whether views draw in software,
 * whether composited layers are painted on the CPU, and how a paint region's "rects" argument is
 * read. The first two take an environment lookup and the machine's graphics devices (directory
 * entry names and a vendor-driver flag), so each case states its variables as a map. The region
 * reader gives either an error naming "rects" or an optional list of boxes, absent for the whole
 * window.
 */
#include "shell/core/paint_path.hpp"
#include "shell/core/paint_region.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Env = std::map<std::string, std::string>;
using Dri = std::vector<std::string>;

// The environment of a case, as the decisions look it up.
shell::EnvLookup lookup_in(const Env& env) {
    // Holds the map by reference, so the lookup is valid only while the case lives; the pointer
    // returned points into the map's own string.
    return [&env](const char* name) -> const char* {
        auto found = env.find(name);
        // Unset gives null, while set, even to empty, gives a pointer: an empty engine variable
        // counts as the user's choice, but an empty Mesa one does not ask for software.
        return found == env.end() ? nullptr : found->second.c_str();
    };
}

// Views draw in software only without a render node and without the vendor driver, or when
// LIBGL_ALWAYS_SOFTWARE is "1" or "Yes", even beside the vendor driver; "0" and empty do not
// count. Any of the engine's drawing variables, whichever way it points, makes the answer false.
TEST(PaintPath, SoftwareOnlyWhereOpenGlCanOnlyBeSoftwareAndTheUserHasNotChosen) {
    struct Case {
        const char* what;
        Env env;
        Dri dri;
        bool nvidia;
        bool software;
    } cases[] = {
        {"no GPU device at all", {}, {}, false, true},
        {"a display device without a render node", {}, {"card0", "by-path"}, false, true},
        {"a render node", {}, {"card0", "renderD128"}, false, false},
        {"a second GPU's render node only", {}, {"card1", "renderD129"}, false, false},
        {"the vendor driver without a render node", {}, {}, true, false},
        {"Mesa told to use software", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {"renderD128"}, false, true},
        {"Mesa told so in words", {{"LIBGL_ALWAYS_SOFTWARE", "Yes"}}, {"renderD128"}, true, true},
        {"Mesa told not to", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {"renderD128"}, false, false},
        {"Mesa's variable set empty", {{"LIBGL_ALWAYS_SOFTWARE", ""}}, {"renderD128"}, false, false},
        // The engine's own variables are the user's choice, whichever way they point.
        {"the user asked for software", {{shell::software_drawing_variable, "1"}}, {"renderD128"}, false, false},
        {"the user's empty value", {{shell::software_drawing_variable, ""}}, {}, false, false},
        {"the user asked for compositing", {{shell::composited_drawing_variable, "1"}}, {}, false, false},
        {"the user asked for compositing over Mesa's software",
         {{shell::composited_drawing_variable, "1"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, {}, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::should_draw_in_software(lookup_in(c.env), {c.dri, c.nvidia}), c.software) << c.what;
}

// Composited layers are painted on the CPU only where the views draw in software anyway, and never
// against the user's own setting of the engine's variable, whichever way it points.
TEST(PaintPath, LayersOnTheCpuOnlyWhereViewsDrawInSoftwareAndTheUserHasNotChosen) {
    // The loop passes no vendor driver; either value of the CPU painting variable, or the
    // compositing one, yields false.
    struct Case {
        const char* what;
        Env env;
        Dri dri;
        bool cpu;
    } cases[] = {
        {"no GPU device", {}, {}, true},
        {"a render node", {}, {"renderD128"}, false},
        {"Mesa told to use software", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {"renderD128"}, true},
        {"the user asked for GPU painting", {{shell::cpu_painting_variable, "0"}}, {}, false},
        {"the user asked for CPU painting", {{shell::cpu_painting_variable, "1"}}, {}, false},
        {"the user asked for compositing", {{shell::composited_drawing_variable, "1"}}, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::should_paint_layers_on_cpu(lookup_in(c.env), {c.dri, false}), c.cpu) << c.what;
}

// A list of 65 boxes is accepted yet read as the whole window; the refusals cover wrong shapes,
// non-integers, negative sizes and out-of-range numbers.
TEST(PaintRegion, ReadsBoxesOrTheWholeWindowAndRefusesAnythingElse) {
    using nlohmann::json;
    struct Case {
        const char* what;
        json args;
        bool ok;
        std::optional<std::vector<std::int32_t>> flat;  // the boxes read, four numbers each
    } cases[] = {
        {"two boxes", json::parse(R"({"rects": [[-24, -24, 348, 200], [1500, 900, 420, 180]]})"), true,
         std::vector<std::int32_t>{-24, -24, 348, 200, 1500, 900, 420, 180}},
        {"no box: nothing is shown", json::parse(R"({"rects": []})"), true, std::vector<std::int32_t>{}},
        {"null: the whole window", json::parse(R"({"rects": null})"), true, std::nullopt},
        {"more boxes than kept: the whole window", json{{"rects", json(65, json{0, 0, 1, 1})}}, true, std::nullopt},
        {"no rects", json::object(), false, std::nullopt},
        {"not an object", json::array(), false, std::nullopt},
        {"rects not a list", json::parse(R"({"rects": "all"})"), false, std::nullopt},
        {"three numbers", json::parse(R"({"rects": [[0, 0, 10]]})"), false, std::nullopt},
        {"a fraction", json::parse(R"({"rects": [[0, 0, 10.5, 10]]})"), false, std::nullopt},
        {"a text", json::parse(R"({"rects": [[0, "0", 10, 10]]})"), false, std::nullopt},
        {"a negative size", json::parse(R"({"rects": [[0, 0, -1, 10]]})"), false, std::nullopt},
        {"past the coordinate limit", json::parse(R"({"rects": [[16777217, 0, 1, 1]]})"), false, std::nullopt},
        {"a huge unsigned size", json::parse(R"({"rects": [[0, 0, 18446744073709551615, 1]]})"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = shell::read_paint_region(c.args);
        // ASSERT_EQ leaves the whole test function, so a wrong ok() skips the remaining cases too,
        // not just this one.
        ASSERT_EQ(read.ok(), c.ok);
        if (!c.ok) {
            EXPECT_NE(read.error().find("rects"), std::string::npos);
            continue;
        }
        // An accepted empty list, meaning nothing is shown, must stay distinct from null, the
        // whole window.
        ASSERT_EQ(read.value().has_value(), c.flat.has_value());
        if (!c.flat) continue;
        std::vector<std::int32_t> flat;
        // Flattening lets one comparison check the box count and every field in x, y, width,
        // height order.
        for (const auto& r : *read.value()) flat.insert(flat.end(), {r.x, r.y, r.width, r.height});
        EXPECT_EQ(flat, *c.flat);
    }
}

}  // namespace
