// The client's reactive graph, its task queue and keyed list reconciliation.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/keyed.hpp"
#include "app/core/reactive.hpp"
#include "app/core/tasks.hpp"

namespace rx = app::rx;

namespace {

// Each test builds its graph under an owner of its own and disposes it at the end, so that no
// effect of one test runs in another.
class Reactive : public ::testing::Test {
protected:
    // This also runs after tests that already disposed the scope through dispose(), so it is then
    // a second dispose of the same owner.
    void TearDown() override { scope_.dispose(); }
    template <class F>
    void build(F&& f) {
        // f runs once under a new owner, and everything it creates belongs to scope_; handles the
        // test needs later are assigned to variables declared outside build, because the lambda's
        // own locals are gone once it returns.
        scope_ = rx::create_scope(std::forward<F>(f));
    }
    // For tests whose cleanups write to their own locals: before those go.
    void dispose() { scope_.dispose(); }

private:
    // Holds a default-constructed owner until build replaces it.
    rx::Owner scope_;
};

TEST_F(Reactive, ADiamondComputesEachNodeOncePerChange) {
    // Before the change, left is 2, right is 11 and sum is 13; after set(5), left is 10, right is
    // 15 and sum is 25, each computed once more.
    int left_runs = 0, right_runs = 0, sum_runs = 0, effect_runs = 0;
    std::vector<int> seen;
    rx::Signal<int> source;
    build([&] {
        source = rx::create_signal(1);
        auto left = rx::create_memo<int>([&] { ++left_runs; return source.get() * 2; });
        auto right = rx::create_memo<int>([&] { ++right_runs; return source.get() + 10; });
        // The memo handles are captured by value because left and right are locals of the build
        // lambda and would dangle if captured by reference.
        auto sum = rx::create_memo<int>([&, left, right] { ++sum_runs; return left.get() + right.get(); });
        rx::create_effect([&, sum] { ++effect_runs; seen.push_back(sum.get()); });
    });
    source.set(5);
    // sum never reports a mix of one new and one old input, such as 10 + 11 = 21.
    EXPECT_EQ(seen, (std::vector<int>{13, 25}));
    EXPECT_EQ(left_runs, 2);
    EXPECT_EQ(right_runs, 2);
    EXPECT_EQ(sum_runs, 2);
    EXPECT_EQ(effect_runs, 2);
}

TEST_F(Reactive, AMemoThatComesOutEqualDoesNotReRunWhatReadsIt) {
    int parity_runs = 0, effect_runs = 0;
    rx::Signal<int> number;
    build([&] {
        number = rx::create_signal(1);
        auto odd = rx::create_memo<bool>([&] { ++parity_runs; return number.get() % 2 == 1; });
        rx::create_effect([&, odd] { odd.get(); ++effect_runs; });
    });
    number.set(3);  // still odd
    number.set(7);
    // The memo ran for 1, 3 and 7, but because 3 and 7 leave the result true, the effect did not
    // run again.
    EXPECT_EQ(parity_runs, 3);
    EXPECT_EQ(effect_runs, 1);
    number.set(8);
    EXPECT_EQ(effect_runs, 2);
}

TEST_F(Reactive, SettingAnEqualValueNotifiesNoOne) {
    int runs = 0;
    rx::Signal<std::string> name;
    build([&] {
        name = rx::create_signal(std::string("ada"));
        rx::create_effect([&] { name.get(); ++runs; });
    });
    // Setting the same string sends nothing, while update changes it in place to "ada!" and reruns
    // the effect.
    name.set("ada");
    EXPECT_EQ(runs, 1);
    name.update([](std::string& s) { s += "!"; });
    EXPECT_EQ(runs, 2);
}

TEST_F(Reactive, DependenciesFollowTheBranchLastTaken) {
    rx::Signal<bool> use_a;
    rx::Signal<int> a, b;
    std::vector<int> seen;
    build([&] {
        use_a = rx::create_signal(true);
        a = rx::create_signal(1);
        b = rx::create_signal(100);
        rx::create_effect([&] { seen.push_back(use_a.get() ? a.get() : b.get()); });
    });
    // The first run took the use_a branch, so only use_a and a are read and writing b triggers
    // nothing.
    b.set(101);  // not read yet
    EXPECT_EQ(seen, (std::vector<int>{1}));
    use_a.set(false);
    a.set(2);  // no longer read
    b.set(102);
    // After use_a turns false, the rerun reads b (101); from then on a is no longer a dependency,
    // and writing b gives 102.
    EXPECT_EQ(seen, (std::vector<int>{1, 101, 102}));
}

TEST_F(Reactive, UntrackedReadsDoNotSubscribe) {
    rx::Signal<int> tracked, quiet;
    std::vector<int> seen;
    build([&] {
        tracked = rx::create_signal(1);
        quiet = rx::create_signal(10);
        rx::create_effect([&] {
            int q = 0;
            rx::untrack([&] { q = quiet.get(); });
            // Neither read of quiet subscribes: setting quiet to 20 causes no run, and the rerun
            // from tracked = 2 reads it twice, so 2 + 20 + 20 = 42, as the first run gave 1 + 10 +
            // 10 = 21.
            seen.push_back(tracked.get() + q + quiet.get_untracked());
        });
    });
    quiet.set(20);
    EXPECT_EQ(seen, (std::vector<int>{21}));
    tracked.set(2);
    EXPECT_EQ(seen, (std::vector<int>{21, 42}));
}

TEST_F(Reactive, ABatchRunsEachStaleEffectOnceAfterIt) {
    rx::Signal<int> x, y;
    std::vector<int> seen;
    build([&] {
        x = rx::create_signal(1);
        y = rx::create_signal(2);
        rx::create_effect([&] { seen.push_back(x.get() * 10 + y.get()); });
    });
    rx::batch([&] {
        x.set(3);
        y.set(4);
        EXPECT_EQ(seen.size(), 1u) << "nothing runs inside the batch";
    });
    // One run after the batch sees both writes, giving 34 = 3 * 10 + 4, never 32 with y still old.
    EXPECT_EQ(seen, (std::vector<int>{12, 34}));
}

TEST_F(Reactive, AnEffectThatWritesASignalRunsItsReadersInTheSameWave) {
    rx::Signal<int> input, doubled;
    std::vector<int> seen;
    build([&] {
        input = rx::create_signal(1);
        doubled = rx::create_signal(0);
        rx::create_effect([&] { doubled.set(input.get() * 2); });
        rx::create_effect([&] { seen.push_back(doubled.get()); });
    });
    input.set(4);
    // By the time input.set returns, the first effect has written 8 and the second has already
    // read it; 2 comes from the first run, 1 * 2.
    EXPECT_EQ(seen, (std::vector<int>{2, 8}));
}

TEST_F(Reactive, CleanupsRunChildrenFirstThenNewestFirstBeforeEachReRun) {
    rx::Signal<int> round;
    std::vector<std::string> log;
    build([&] {
        round = rx::create_signal(1);
        rx::create_effect([&] {
            const int r = round.get();
            log.push_back("run " + std::to_string(r));
            rx::on_cleanup([&log, r] { log.push_back("outer first " + std::to_string(r)); });
            rx::create_effect([&log, r] {
                rx::on_cleanup([&log, r] { log.push_back("child " + std::to_string(r)); });
            });
            rx::on_cleanup([&log, r] { log.push_back("outer second " + std::to_string(r)); });
        });
    });
    round.set(2);
    // Before the rerun, the child's cleanup runs first, then the outer's own cleanups in reverse
    // order of registration; the child is made anew on every run of its parent.
    EXPECT_EQ(log, (std::vector<std::string>{"run 1", "child 1", "outer second 1", "outer first 1", "run 2"}));
    log.clear();
    dispose();
    // The test disposes the scope itself while log is still alive, and the second round's cleanups
    // run in the same order.
    EXPECT_EQ(log, (std::vector<std::string>{"child 2", "outer second 2", "outer first 2"}));
}

TEST_F(Reactive, ANestedEffectIsRemadeByItsParentNotRunTwice) {
    rx::Signal<int> shared;
    std::vector<std::string> log;
    build([&] {
        shared = rx::create_signal(1);
        rx::create_effect([&] {
            const int outer = shared.get();
            rx::create_effect([&log, outer] { log.push_back("inner of " + std::to_string(outer)); });
            rx::create_effect([&] { log.push_back("reader sees " + std::to_string(shared.get())); });
        });
    });
    // The lines from the first runs are dropped so that only the rerun caused by set(2) is
    // checked.
    log.clear();
    shared.set(2);
    // The reader also depends on shared, yet it appears once: it is remade as a child of the rerun
    // parent, and the old copy does not run as well.
    EXPECT_EQ(log, (std::vector<std::string>{"inner of 2", "reader sees 2"}));
}

TEST_F(Reactive, DisposingAnOwnerStopsItsEffectsAndRunsItsCleanups) {
    rx::Signal<int> value;
    int runs = 0;
    bool cleaned = false;
    build([&] { value = rx::create_signal(0); });
    // This owner is created outside build, so disposing it stops only its own effect while the
    // signal owned by scope_ keeps working.
    rx::Owner inner = rx::create_scope([&] {
        rx::create_effect([&] {
            value.get();
            ++runs;
            rx::on_cleanup([&] { cleaned = true; });
        });
    });
    value.set(1);
    EXPECT_EQ(runs, 2);
    inner.dispose();
    EXPECT_TRUE(cleaned);
    value.set(2);
    // After disposal, writing the signal no longer runs the effect.
    EXPECT_EQ(runs, 2);
}

TEST_F(Reactive, AMemoIsComputedOnlyWhenRead) {
    int runs = 0;
    rx::Signal<int> source;
    rx::Memo<int> square;
    build([&] {
        source = rx::create_signal(3);
        square = rx::create_memo<int>([&] { ++runs; return source.get() * source.get(); });
    });
    // Creating the memo does not run it, and neither does writing its source.
    EXPECT_EQ(runs, 0);
    source.set(4);
    EXPECT_EQ(square.get_untracked(), 16);
    EXPECT_EQ(square.get_untracked(), 16);
    // The first read computes 4 * 4 = 16 and the second reuses it, so there is only one run.
    EXPECT_EQ(runs, 1);
}

TEST(TaskQueue, RunsTasksInOrderIncludingThoseQueuedWhileRunning) {
    app::TaskQueue queue;
    int wakes = 0;
    queue.set_waker([&] { ++wakes; });
    std::vector<int> order;
    queue.post([&] {
        order.push_back(1);
        queue.post([&] { order.push_back(3); });
    });
    queue.post([&] { order.push_back(2); });
    // post runs nothing; the waker is called once, when the first task arrives in an empty queue,
    // not once per task.
    EXPECT_EQ(wakes, 1) << "one wake-up per batch";
    EXPECT_TRUE(order.empty()) << "nothing runs inside post";
    // Three tasks run: the two posted before the drain and the one posted by the first task while
    // it ran.
    EXPECT_EQ(queue.run_all(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(wakes, 1) << "a task queued while draining is picked up by that drain";
    queue.post([] {});
    // After a drain empties the queue, the next post wakes it again.
    EXPECT_EQ(wakes, 2);
}

// Applies a patch to a plain list, as the view layer applies it to the DOM.
std::vector<app::RowKey> apply(std::vector<app::RowKey> rows, const app::KeyedPatch& patch) {
    // Removals are applied first, so every anchor that a step refers to is a row that stays or one
    // already placed.
    for (const app::RowKey key : patch.removed) std::erase(rows, key);
    for (const auto& step : patch.steps) {
        // A step for a row that already exists takes it out and inserts it again, which is a move;
        // a new row is only inserted.
        if (!step.create) std::erase(rows, step.key);
        // A step without an anchor appends at the end; an anchor not present in the list also
        // leads to the end, since find then returns end().
        const auto at = step.before ? std::find(rows.begin(), rows.end(), *step.before) : rows.end();
        rows.insert(at, step.key);
    }
    return rows;
}

struct DiffCase {
    std::vector<app::RowKey> before, after;
    std::size_t moves;  // existing rows that must move
};

TEST(KeyedDiff, ReachesTheNewOrderMovingFewRowsAndRemakingNone) {
    const DiffCase cases[] = {
        {{}, {1, 2, 3}, 0},
        {{1, 2, 3}, {}, 0},
        {{1, 2, 3}, {1, 2, 3}, 0},
        {{1, 2, 3}, {1, 2, 3, 4}, 0},
        {{1, 2, 3}, {0, 1, 2, 3}, 0},
        {{1, 2, 3}, {1, 3}, 0},
        {{1, 2, 3, 4}, {4, 1, 2, 3}, 1},
        {{1, 2, 3, 4}, {2, 3, 4, 1}, 1},
        {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, 4},
        {{1, 2, 3, 4}, {1, 5, 3, 2}, 1},
    };
    for (const DiffCase& c : cases) {
        const app::KeyedPatch patch = app::diff_keys(c.before, c.after);
        EXPECT_EQ(apply(c.before, patch), c.after);
        std::size_t moves = 0;
        for (const auto& step : patch.steps) {
            const bool existed = std::find(c.before.begin(), c.before.end(), step.key) != c.before.end();
            // A step creates a row exactly when its key was absent before, so no existing row is
            // rebuilt.
            EXPECT_EQ(step.create, !existed) << "key " << step.key << " is made only when it is new";
            if (!step.create) ++moves;
        }
        EXPECT_EQ(moves, c.moves);
    }
}

TEST(KeyedDiff, RepeatedKeysCountOnceAtTheirFirstPlace) {
    // A repeated key is dropped and the first occurrences keep their order, so 3, 1, 2.
    EXPECT_EQ(app::unique_keys({3, 1, 3, 2, 1}), (std::vector<app::RowKey>{3, 1, 2}));
}

}  // namespace
