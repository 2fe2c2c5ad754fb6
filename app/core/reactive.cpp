#include "app/core/reactive.hpp"

#include <algorithm>

namespace app::rx {

namespace {

struct Runtime {
    Node* observer = nullptr;  // the computation whose reads are being tracked
    Node* owner = nullptr;     // where new nodes and cleanups go
    int batch_depth = 0;
    bool flushing = false;
    std::vector<std::shared_ptr<Node>> queue;  // stale effects, in the order they went stale
};

Runtime& runtime() {
    // Never destroyed: nodes may be released during static destruction, after a runtime would be.
    static auto* r = new Runtime();
    return *r;
}

void remove_one(std::vector<Node*>& nodes, Node* node) {
    const auto found = std::find(nodes.begin(), nodes.end(), node);
    if (found != nodes.end()) nodes.erase(found);
}

class EffectNode final : public Node {
public:
    explicit EffectNode(std::function<void()> fn) : fn_(std::move(fn)) {}
    void start() { run(); }

private:
    bool compute() override {
        fn_();
        return false;
    }
    bool is_effect() const override { return true; }

    std::function<void()> fn_;
};

class ScopeNode final : public Node {};

}  // namespace

Node::~Node() { dispose(); }

void Node::mark(State state) {
    if (state_ >= state) return;
    if (state_ == State::clean && is_effect()) runtime().queue.push_back(shared_from_this());
    state_ = state;
    for (Node* observer : observers_) observer->mark(State::check);
}

void Node::update_if_necessary() {
    if (disposed_ || state_ == State::clean) return;
    // Updating a source may dispose this node (when it is that source's child); keep it alive to the end.
    const std::shared_ptr<Node> keep = shared_from_this();
    if (state_ == State::check) {
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            sources_[i]->update_if_necessary();
            if (state_ == State::dirty || disposed_) break;
        }
    }
    if (disposed_) return;
    if (state_ == State::dirty) {
        run();
    } else {
        state_ = State::clean;
    }
}

void Node::run() {
    clean_up_run();
    unlink_sources();
    Runtime& r = runtime();
    Node* const observer = r.observer;
    Node* const owner = r.owner;
    r.observer = this;
    r.owner = this;
    // Clean before computing: a write made by the computation itself marks it stale again.
    state_ = State::clean;
    const bool changed = compute();
    r.observer = observer;
    r.owner = owner;
    if (changed) {
        for (Node* o : observers_) {
            if (o->state_ == State::check) o->state_ = State::dirty;
        }
    }
}

void Node::clean_up_run() {
    Runtime& r = runtime();
    std::vector<std::shared_ptr<Node>> owned = std::move(owned_);
    owned_.clear();
    for (auto child = owned.rbegin(); child != owned.rend(); ++child) {
        (*child)->owner_ = nullptr;
        (*child)->dispose();
    }
    std::vector<std::function<void()>> cleanups = std::move(cleanups_);
    cleanups_.clear();
    Node* const observer = r.observer;
    r.observer = nullptr;
    for (auto cleanup = cleanups.rbegin(); cleanup != cleanups.rend(); ++cleanup) (*cleanup)();
    r.observer = observer;
}

void Node::unlink_sources() {
    for (Node* source : sources_) remove_one(source->observers_, this);
    sources_.clear();
}

void Node::dispose() {
    if (disposed_) return;
    disposed_ = true;
    clean_up_run();
    unlink_sources();
    for (Node* observer : observers_) remove_one(observer->sources_, this);
    observers_.clear();
    if (Node* owner = owner_) {
        owner_ = nullptr;
        // Last: dropping the owner's reference may destroy this node.
        auto& siblings = owner->owned_;
        const auto found = std::find_if(siblings.begin(), siblings.end(),
                                        [this](const std::shared_ptr<Node>& n) { return n.get() == this; });
        if (found != siblings.end()) siblings.erase(found);
    }
}

void Graph::track(Node* source) {
    Node* const observer = runtime().observer;
    if (observer == nullptr || source->disposed_ || observer->disposed_) return;
    if (std::find(observer->sources_.begin(), observer->sources_.end(), source) != observer->sources_.end()) return;
    observer->sources_.push_back(source);
    source->observers_.push_back(observer);
}

void Graph::changed(Node* source) {
    for (Node* observer : source->observers_) observer->mark(Node::State::dirty);
    Runtime& r = runtime();
    if (r.batch_depth == 0 && !r.flushing) flush();
}

void Graph::flush() {
    Runtime& r = runtime();
    r.flushing = true;
    std::vector<std::shared_ptr<Node>> chain;
    // The queue may grow while effects run (they write signals too); those run in this loop as well.
    for (std::size_t i = 0; i < r.queue.size(); ++i) {
        const std::shared_ptr<Node> effect = r.queue[i];
        // Stale owners above the effect first: one of them re-running disposes and remakes the
        // effect, which then must not run as well.
        chain.clear();
        for (Node* n = effect.get(); n != nullptr; n = n->owner_) {
            if (n->state_ != Node::State::clean && !n->disposed_) chain.push_back(n->shared_from_this());
        }
        for (auto n = chain.rbegin(); n != chain.rend(); ++n) (*n)->update_if_necessary();
    }
    r.queue.clear();
    r.flushing = false;
}

void Graph::add_cleanup(Node* owner, std::function<void()> fn) { owner->cleanups_.push_back(std::move(fn)); }

void Graph::adopt(const std::shared_ptr<Node>& node) {
    Node* const owner = runtime().owner;
    if (owner == nullptr || owner->disposed_) return;
    node->owner_ = owner;
    owner->owned_.push_back(node);
}

void Graph::with_owner(Node* owner, const std::function<void()>& fn) {
    Runtime& r = runtime();
    Node* const saved_observer = r.observer;
    Node* const saved_owner = r.owner;
    r.observer = nullptr;
    r.owner = owner;
    fn();
    r.observer = saved_observer;
    r.owner = saved_owner;
}

Node* Graph::current_owner() { return runtime().owner; }

void create_effect(std::function<void()> fn) {
    auto node = std::make_shared<EffectNode>(std::move(fn));
    Graph::adopt(node);
    node->start();
}

void on_cleanup(std::function<void()> fn) {
    if (Node* owner = runtime().owner) Graph::add_cleanup(owner, std::move(fn));
}

void untrack(const std::function<void()>& fn) {
    Runtime& r = runtime();
    Node* const saved = r.observer;
    r.observer = nullptr;
    fn();
    r.observer = saved;
}

void batch(const std::function<void()>& fn) {
    Runtime& r = runtime();
    ++r.batch_depth;
    fn();
    --r.batch_depth;
    if (r.batch_depth == 0 && !r.flushing) Graph::flush();
}

void Owner::run_in(const std::function<void()>& fn) const {
    if (node_ && !node_->disposed()) Graph::with_owner(node_.get(), fn);
}

Owner create_scope(const std::function<void()>& fn) {
    auto node = std::make_shared<ScopeNode>();
    Graph::adopt(node);
    if (fn) Graph::with_owner(node.get(), fn);
    return Owner(std::move(node));
}

}  // namespace app::rx
