// The client's portable start-up logic: which view a window gets, and the table through which the
// page calls back into the client.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "app/core/callback_table.hpp"
#include "app/core/root_mount.hpp"

namespace {

struct MountCase {
    bool is_desktop;
    std::string_view label;
    app::RootMount expected;
};

TEST(RootMount, OnlyTheOverlayWindowOfTheShellGetsTheOverlayView) {
    const MountCase cases[] = {
        {true, "main", app::RootMount::main},
        {true, "overlay", app::RootMount::overlay},
        {true, "", app::RootMount::main},
        {true, "Overlay", app::RootMount::main},
        {true, "overlay ", app::RootMount::main},
        {true, "settings", app::RootMount::main},
        // A plain browser has no window label worth trusting.
        {false, "overlay", app::RootMount::main},
        {false, "", app::RootMount::main},
    };
    for (const MountCase& c : cases) {
        EXPECT_EQ(app::root_mount_for(c.is_desktop, c.label), c.expected)
            << "desktop=" << c.is_desktop << " label='" << c.label << "'";
    }
}

TEST(CallbackTable, CallsTheRegisteredFunctionWithItsArgument) {
    app::CallbackTable<int> table;
    std::vector<int> seen;
    const app::CallbackId id = table.add([&](int value) { seen.push_back(value); });
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(table.call(id, 7));
    EXPECT_TRUE(table.call(id, 8));
    EXPECT_EQ(seen, (std::vector<int>{7, 8}));
}

TEST(CallbackTable, UnknownOrRemovedIdsReachNothingAndReleaseTheArgument) {
    app::CallbackTable<std::shared_ptr<int>> table;
    int calls = 0;
    const app::CallbackId id = table.add([&](std::shared_ptr<int>) { ++calls; });
    ASSERT_TRUE(table.remove(id));
    EXPECT_FALSE(table.remove(id));
    for (const app::CallbackId target : {id, app::CallbackId{42}}) {
        auto argument = std::make_shared<int>(1);
        const std::weak_ptr<int> watch = argument;
        EXPECT_FALSE(table.call(target, std::move(argument)));
        EXPECT_TRUE(watch.expired()) << "an undeliverable argument is released, not leaked";
    }
    EXPECT_EQ(calls, 0);
}

TEST(CallbackTable, IdsAreNeverReusedSoLateEventsCannotReachANewerCallback) {
    app::CallbackTable<int> table;
    int old_calls = 0;
    int new_calls = 0;
    const app::CallbackId old_id = table.add([&](int) { ++old_calls; });
    table.remove(old_id);
    const app::CallbackId new_id = table.add([&](int) { ++new_calls; });
    EXPECT_NE(new_id, old_id);
    EXPECT_FALSE(table.call(old_id, 0));
    EXPECT_EQ(new_calls, 0);
}

TEST(CallbackTable, ACallbackMayRemoveItselfAndAddOthersWhileItRuns) {
    app::CallbackTable<int> table;
    app::CallbackId self = 0;
    app::CallbackId added = 0;
    std::vector<int> seen;
    self = table.add([&, marker = std::make_shared<int>(5)](int value) {
        table.remove(self);
        added = table.add([&](int v) { seen.push_back(v); });
        // The capture is still alive although its entry is gone.
        seen.push_back(value + *marker);
    });
    EXPECT_TRUE(table.call(self, 1));
    EXPECT_FALSE(table.call(self, 1));
    EXPECT_TRUE(table.call(added, 9));
    EXPECT_EQ(seen, (std::vector<int>{6, 9}));
    EXPECT_EQ(table.size(), 1u);
}

}  // namespace
