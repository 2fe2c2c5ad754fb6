// The client's reactive layer: signals, memos and effects over one dependency graph, with owners
// that clean up what was made under them.
//
// - Reading a signal or memo inside a memo or effect subscribes that computation to it; reading
//   through `untrack` or `get_untracked` does not.
// - Writing a signal marks everything downstream as possibly stale and then re-runs the effects
//   that really are: a memo whose value came out equal stops the wave, and a computation that two
//   paths reach (a diamond) runs once.
// - Every memo and effect is an owner: what it creates while it runs (nested effects, memos,
//   signals, cleanups) belongs to that run and is disposed before the next one. Children go first,
//   newest first; then the owner's own cleanups, last registered first.
// - Everything runs on the page's single thread; nothing here is thread-safe.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace app::rx {

class Node : public std::enable_shared_from_this<Node> {
public:
    enum class State : std::uint8_t { clean, check, dirty };

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    // Brings this node up to date when one of its sources changed (memos and effects); a no-op for
    // signals and scopes.
    void update_if_necessary();
    // Stops this node for good: its children and cleanups go, its links to other nodes are cut.
    void dispose();
    bool disposed() const { return disposed_; }

protected:
    // Runs the computation; answers whether its value changed (memos). Called with this node as the
    // current owner and observer.
    virtual bool compute() { return false; }
    virtual bool is_effect() const { return false; }
    void set_state(State state) { state_ = state; }

    friend struct Graph;
    void mark(State state);
    void run();
    void clean_up_run();
    void unlink_sources();

    State state_ = State::clean;
    bool disposed_ = false;
    Node* owner_ = nullptr;
    std::vector<Node*> sources_;
    std::vector<Node*> observers_;
    std::vector<std::shared_ptr<Node>> owned_;
    std::vector<std::function<void()>> cleanups_;
};

// The graph's entry points for the typed handles below.
struct Graph {
    // Subscribes the running computation, if any, to `source`.
    static void track(Node* source);
    // `source` changed: mark downstream, then run stale effects unless a batch or a flush is on.
    static void changed(Node* source);
    // Makes `node` a child of the current owner (none at top level).
    static void adopt(const std::shared_ptr<Node>& node);
    // Runs `fn` with `owner` as the current owner and no observer.
    static void with_owner(Node* owner, const std::function<void()>& fn);
    static Node* current_owner();
    static void add_cleanup(Node* owner, std::function<void()> fn);
    // Runs the stale effects, in the order they went stale.
    static void flush();
};

// ---- signals ------------------------------------------------------------------------------------

template <class T>
class SignalNode final : public Node {
public:
    explicit SignalNode(T value) : value(std::move(value)) {}
    T value;
};

template <class T>
class Signal {
public:
    Signal() = default;
    explicit Signal(std::shared_ptr<SignalNode<T>> node) : node_(std::move(node)) {}

    T get() const {
        Graph::track(node_.get());
        return node_->value;
    }
    T get_untracked() const { return node_->value; }
    // Reads in place, without a copy.
    template <class F>
    decltype(auto) with(F&& f) const {
        Graph::track(node_.get());
        return std::forward<F>(f)(static_cast<const T&>(node_->value));
    }

    // A value equal to the current one changes nothing and notifies no one.
    void set(T value) const {
        if constexpr (std::equality_comparable<T>) {
            if (node_->value == value) return;
        }
        node_->value = std::move(value);
        Graph::changed(node_.get());
    }
    // Changes the value in place; always notifies.
    template <class F>
    void update(F&& f) const {
        std::forward<F>(f)(node_->value);
        Graph::changed(node_.get());
    }

    explicit operator bool() const { return node_ != nullptr; }

private:
    std::shared_ptr<SignalNode<T>> node_;
};

template <class T>
Signal<T> create_signal(T initial) {
    auto node = std::make_shared<SignalNode<T>>(std::move(initial));
    Graph::adopt(node);
    return Signal<T>(std::move(node));
}

// ---- memos --------------------------------------------------------------------------------------

template <class T>
class MemoNode final : public Node {
public:
    explicit MemoNode(std::function<T()> fn) : fn_(std::move(fn)) { set_state(State::dirty); }

    const T& value() {
        update_if_necessary();
        return *value_;
    }

private:
    bool compute() override {
        T next = fn_();
        if constexpr (std::equality_comparable<T>) {
            if (value_ && *value_ == next) return false;
        }
        value_ = std::move(next);
        return true;
    }

    std::function<T()> fn_;
    std::optional<T> value_;
};

template <class T>
class Memo {
public:
    Memo() = default;
    explicit Memo(std::shared_ptr<MemoNode<T>> node) : node_(std::move(node)) {}

    T get() const {
        const T& value = node_->value();
        Graph::track(node_.get());
        return value;
    }
    T get_untracked() const { return node_->value(); }

private:
    std::shared_ptr<MemoNode<T>> node_;
};

// Computed on first read, then again only when a source changed and someone reads it.
template <class T>
Memo<T> create_memo(std::function<T()> fn) {
    auto node = std::make_shared<MemoNode<T>>(std::move(fn));
    Graph::adopt(node);
    return Memo<T>(std::move(node));
}

// ---- effects and owners -------------------------------------------------------------------------

// Runs `fn` now and again after every change of what it read.
void create_effect(std::function<void()> fn);

// Runs `fn` when the current owner is disposed or re-runs. Outside any owner it never runs.
void on_cleanup(std::function<void()> fn);

// Runs `fn` without subscribing the current computation to what it reads.
void untrack(const std::function<void()>& fn);

// Runs `fn`; effects made stale inside it run once, after it.
void batch(const std::function<void()>& fn);

// An owner of its own: what is made under it lives until `dispose`, until its parent goes, or until
// the last handle goes when it has no parent.
class Owner {
public:
    Owner() = default;
    explicit Owner(std::shared_ptr<Node> node) : node_(std::move(node)) {}
    // Runs `fn` under this owner, untracked: for parts of a view made later, such as list rows that
    // an effect adds but that must outlive that effect's next run.
    void run_in(const std::function<void()>& fn) const;
    void dispose() const {
        if (node_) node_->dispose();
    }
    explicit operator bool() const { return node_ != nullptr; }

private:
    std::shared_ptr<Node> node_;
};

// A new owner, a child of the current one when there is one, with `fn` run under it (untracked).
Owner create_scope(const std::function<void()>& fn = {});

}  // namespace app::rx
