/*
 * Checks three core shell utilities: release-version parsing, normalising and precedence ordering,
 * a lock wrapper that marks its value poisoned when a holder leaves by exception, and a registry
 * that keeps one value per type. Each test drives the public calls directly and compares with
 * literal expectations.
 */
#include "shell/core/guarded.hpp"
#include "shell/core/managed_state.hpp"
#include "shell/core/semver.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using shell::Semver;

// A text is valid only with exactly three numeric parts, no leading zero, and non-empty
// pre-release identifiers. One or more leading 'v's are dropped, so "vv1.2.3-rc.1+b7" normalises
// to "1.2.3-rc.1+b7".
TEST(Semver, ParsesReleaseTexts) {
    struct Case {
        const char* text;
        bool valid;
        const char* normal;
    } cases[] = {
        {"0.16.1", true, "0.16.1"},         {"v1.2.3", true, "1.2.3"},       {"vv1.2.3-rc.1+b7", true, "1.2.3-rc.1+b7"},
        {"1.2", false, ""},                  {"1.2.3.4", false, ""},          {"01.2.3", false, ""},
        {"1.2.3-", false, ""},               {"1.2.x", false, ""},            {"", false, ""},
        {"1.2.3-a..b", false, ""},
    };
    for (const auto& c : cases) {
        auto v = Semver::parse(c.text);
        // ASSERT stops at the first case whose validity differs, so to_string is only reached for
        // texts that parsed.
        ASSERT_EQ(v.has_value(), c.valid) << c.text;
        if (v) {
            EXPECT_EQ(v->to_string(), c.normal);
        }
    }
}

// Pre-release ranks below release, numeric identifiers compare as numbers (beta.2 below beta.11),
// a longer list with the same prefix ranks higher (alpha below alpha.1), and here build metadata
// ranks above the bare release.
TEST(Semver, OrdersByPrecedence) {
    // Each version ranks strictly above the one before it.
    const char* ascending[] = {"0.16.0",        "0.16.1-alpha", "0.16.1-alpha.1", "0.16.1-alpha.beta", "0.16.1-beta.2",
                               "0.16.1-beta.11", "0.16.1-rc.1",  "0.16.1",         "0.16.1+build.1",    "0.16.2-rc.1",
                               "0.17.0",         "1.0.0"};
    for (std::size_t i = 1; i < std::size(ascending); ++i) {
        // Dereferencing is valid only because every entry in the list parses.
        auto lower = *Semver::parse(ascending[i - 1]), higher = *Semver::parse(ascending[i]);
        EXPECT_LT(shell::compare(lower, higher), 0) << ascending[i - 1] << " < " << ascending[i];
        EXPECT_GT(shell::compare(higher, lower), 0);
    }
    // The 'v' prefix leaves no trace in equality.
    EXPECT_EQ(*Semver::parse("v0.16.1"), *Semver::parse("0.16.1"));
}

// The first lock is a temporary and is released before the try, so it sees an unpoisoned value.
TEST(Guarded, PoisonedAfterAHolderFails) {
    shell::Guarded<int> value(1);
    EXPECT_FALSE(value.lock().poisoned());
    try {
        auto lock = value.lock();
        *lock = 2;
        // The lock is released during unwinding with the value already set to 2, and that is what
        // marks it poisoned.
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    auto lock = value.lock();
    EXPECT_TRUE(lock.poisoned());
    EXPECT_EQ(*lock, 2);  // the half-done work is visible; callers decide what to do with it
}

// Values are keyed by their type alone, so a local struct gets its own slot.
TEST(StateRegistry, OneValuePerType) {
    struct Flag {
        bool on;
    };
    shell::StateRegistry registry;
    EXPECT_EQ(registry.try_get<Flag>(), nullptr);
    EXPECT_TRUE(registry.manage(Flag{true}));
    // manage returns false on a second value of the same type and keeps the first, so `on` stays
    // true below.
    EXPECT_FALSE(registry.manage(Flag{false}));  // the second value is dropped
    ASSERT_NE(registry.try_get<Flag>(), nullptr);
    EXPECT_TRUE(registry.try_get<Flag>()->on);
    // emplace builds the value in place from its arguments, here a Guarded<int> holding 5.
    EXPECT_TRUE(registry.emplace<shell::Guarded<int>>(5));
    EXPECT_EQ(*registry.try_get<shell::Guarded<int>>()->lock(), 5);
}

}  // namespace
