// Events queued for a page between its waits: order, held waits, new documents and the bound.
#include "shell/core/page_events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::string_literals;
using shell::PageEventLimits;
using shell::PageEvents;

struct Event {
    std::string name, payload;
    bool operator==(const Event&) const = default;
};

struct Batch {
    std::uint64_t dropped = 0;
    std::vector<Event> events;
};

// Reads a batch the way the page object does: one JSON text, each payload a string within it.
Batch read_batch(const std::string& text) {
    json parsed = json::parse(text);
    Batch batch{parsed.at("dropped").get<std::uint64_t>(), {}};
    for (const auto& entry : parsed.at("events")) {
        EXPECT_EQ(entry.size(), 2u) << text;
        batch.events.push_back({entry.at(0).get<std::string>(), entry.at(1).get<std::string>()});
    }
    return batch;
}

// A page's wait; every answer it gets lands in `answers`, and `then` runs after it (as a page that
// asks again straight away would).
struct Page {
    std::vector<Batch> answers;
    std::function<void()> then;

    std::unique_ptr<shell::EventWait> wait() {
        struct Wait final : shell::EventWait {
            Page* page;
            explicit Wait(Page* p) : page(p) {}
            void answer(std::string batch) override {
                page->answers.push_back(read_batch(batch));
                if (page->then) page->then();
            }
        };
        return std::make_unique<Wait>(this);
    }
};

std::string numbered(int n) { return "{\"n\":" + std::to_string(n) + "}"; }

TEST(PageEvents, ABurstWithoutAWaitLeavesWithTheNextWaitInOrder) {
    PageEvents events;
    Page page;
    events.wait(page.wait());
    // The first event of a burst answers the held wait; the rest come while the page is busy.
    for (int i = 0; i < 1000; ++i) events.push("tick", numbered(i));
    ASSERT_EQ(page.answers.size(), 1u);
    EXPECT_EQ(page.answers[0].events, (std::vector<Event>{{"tick", numbered(0)}}));
    EXPECT_FALSE(events.waiting());
    EXPECT_EQ(events.queued(), 999u);

    events.wait(page.wait());
    ASSERT_EQ(page.answers.size(), 2u);
    const auto& second = page.answers[1];
    EXPECT_EQ(second.dropped, 0u);
    ASSERT_EQ(second.events.size(), 999u);
    for (int i = 1; i < 1000; ++i) ASSERT_EQ(second.events[i - 1], (Event{"tick", numbered(i)})) << i;
    EXPECT_EQ(events.queued(), 0u);
    EXPECT_EQ(events.queued_bytes(), 0u);

    // Nothing queued: the next wait is held, not answered empty.
    events.wait(page.wait());
    EXPECT_TRUE(events.waiting());
    EXPECT_EQ(page.answers.size(), 2u);
}

TEST(PageEvents, PayloadsArriveAsTheyWereGiven) {
    const std::vector<Event> sent = {
        {"x", "{\"text\":\"</script><script>window.__pwned = 1</script>\\u2028\\\"'`${x}\\\\\"}"},
        {"nul", "\"a\\u0000b\" with a raw \0 NUL"s},
        {"controls", "\x01\x1f\n\r\t\b\f\x7f"},
        {"utf-8", "\"Brivel öffnen — 🎧\""},
        {"empty", ""},
        {"quotes", "\"\\\"\\\\\""},
    };
    PageEvents events;
    for (const auto& e : sent) events.push(e.name, e.payload);
    Page page;
    events.wait(page.wait());
    ASSERT_EQ(page.answers.size(), 1u);
    EXPECT_EQ(page.answers[0].events, sent);
}

TEST(PageEvents, APageThatAsksAgainAtOnceGetsEveryEventOnItsOwn) {
    // The answer brings the next wait before the answer returns: the slot must be free by then.
    PageEvents events;
    Page page;
    page.then = [&] { events.wait(page.wait()); };
    events.wait(page.wait());
    for (int i = 0; i < 3; ++i) events.push("tick", numbered(i));
    ASSERT_EQ(page.answers.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page.answers[i].events, (std::vector<Event>{{"tick", numbered(i)}}));
    EXPECT_TRUE(events.waiting());
    EXPECT_EQ(events.queued(), 0u);
}

TEST(PageEvents, ASecondWaitSettlesTheFirstEmpty) {
    PageEvents events;
    Page first, second;
    events.wait(first.wait());
    events.wait(second.wait());
    ASSERT_EQ(first.answers.size(), 1u);
    EXPECT_TRUE(first.answers[0].events.empty());
    EXPECT_TRUE(second.answers.empty());
    events.push("tick", "1");
    EXPECT_EQ(first.answers.size(), 1u);
    ASSERT_EQ(second.answers.size(), 1u);
    EXPECT_EQ(second.answers[0].events, (std::vector<Event>{{"tick", "1"}}));
}

TEST(PageEvents, ANewDocumentDropsTheOldQueueAndSettlesItsWait) {
    PageEvents events;
    for (int i = 0; i < 4; ++i) events.push("tick", numbered(i));
    events.reset();
    EXPECT_EQ(events.queued(), 0u);
    EXPECT_EQ(events.queued_bytes(), 0u);

    // The new document's first wait is held: nothing of the old one, not even its drop count.
    Page new_page;
    events.wait(new_page.wait());
    EXPECT_TRUE(new_page.answers.empty());
    EXPECT_TRUE(events.waiting());

    // A wait held across the load (the old page's, or the new page's should it come first) is
    // answered empty rather than kept for the new document's events.
    events.reset();
    ASSERT_EQ(new_page.answers.size(), 1u);
    EXPECT_TRUE(new_page.answers[0].events.empty());
    EXPECT_EQ(new_page.answers[0].dropped, 0u);
    EXPECT_FALSE(events.waiting());

    events.wait(new_page.wait());
    events.push("tick", "after");
    ASSERT_EQ(new_page.answers.size(), 2u);
    EXPECT_EQ(new_page.answers[1].events, (std::vector<Event>{{"tick", "after"}}));
}

// A clock the test moves by hand.
struct TestClock {
    std::chrono::steady_clock::time_point now{};
    PageEvents::Clock clock() {
        return [this] { return now; };
    }
};

TEST(PageEvents, APageThatReadsGetsEveryEventOfABurstWhateverItsSize) {
    TestClock time;
    // A bound far below the burst: it is not for a page that reads.
    PageEvents events(PageEventLimits{1024, std::chrono::seconds(10)}, time.clock());
    Page page;
    events.wait(page.wait());
    constexpr int burst = 100'000;
    for (int i = 0; i < burst; ++i) {
        events.push("tick", numbered(i));
        if (i % 10'000 == 0) time.now += std::chrono::milliseconds(900);  // the burst takes its time
    }
    EXPECT_EQ(events.dropped_total(), 0u);
    events.wait(page.wait());
    ASSERT_EQ(page.answers.size(), 2u);
    EXPECT_EQ(page.answers[1].dropped, 0u);
    ASSERT_EQ(page.answers[0].events.size() + page.answers[1].events.size(), std::size_t{burst});
    for (int i = 1; i < burst; ++i) ASSERT_EQ(page.answers[1].events[i - 1].payload, numbered(i)) << i;
}

TEST(PageEvents, APageThatStopsReadingKeepsOnlyTheNewestWithinTheBound) {
    const std::string big(100, 'b');
    // Each entry is the payload (101 characters) plus its brackets, quotes, comma and the name "e".
    const std::size_t entry = big.size() + 1 + 8;
    const auto stalled = std::chrono::seconds(10);
    struct Case {
        const char* what;
        std::size_t bytes;
        int pushed;
        std::size_t kept;
    } cases[] = {
        {"within the bound", 10 * entry, 10, 10},
        {"past the bound", 4 * entry, 25, 4},
        {"just short of one more", 4 * entry - 1, 25, 3},
        {"one event larger than the bound", entry - 1, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestClock time;
        PageEvents events(PageEventLimits{c.bytes, stalled}, time.clock());
        Page page;
        events.wait(page.wait());
        events.push("e", "last read");
        // The page does not ask again.
        time.now += stalled;
        for (int i = 0; i < c.pushed; ++i) events.push("e", big + std::to_string(i % 10));
        EXPECT_EQ(events.queued(), c.kept);
        EXPECT_LE(events.queued_bytes(), std::max(c.bytes, entry));
        EXPECT_EQ(events.dropped_total(), c.pushed - c.kept);
        events.wait(page.wait());
        ASSERT_EQ(page.answers.size(), 2u);
        const auto& batch = page.answers[1];
        EXPECT_EQ(batch.dropped, c.pushed - c.kept);
        ASSERT_EQ(batch.events.size(), c.kept);
        for (std::size_t k = 0; k < c.kept; ++k)
            EXPECT_EQ(batch.events[k].payload, big + std::to_string((c.pushed - c.kept + k) % 10));
        // Reading again, the page gets every event of the next burst, and the count of what went
        // is told once.
        for (int i = 0; i < 25; ++i) events.push("e", big);
        Page next;
        events.wait(next.wait());
        ASSERT_EQ(next.answers.size(), 1u);
        EXPECT_EQ(next.answers[0].dropped, 0u);
        EXPECT_EQ(next.answers[0].events.size(), 25u);
    }
}

}  // namespace
