// Callbacks that the page calls back into the client by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

namespace app {

using CallbackId = std::uint32_t;

// The page cannot hold C++ function objects, so every function it may call back is registered here
// and the page keeps only its id. Ids are never reused: an event that was already queued in the page
// when its callback went away then finds nothing, instead of reaching an unrelated newer callback.
template <class Arg>
class CallbackTable {
public:
    using Fn = std::function<void(Arg)>;

    CallbackId add(Fn fn) {
        if (next_ == 0) next_ = 1;  // 0 means "no callback" to the page
        const CallbackId id = next_++;
        entries_.emplace(id, std::make_shared<Fn>(std::move(fn)));
        return id;
    }

    bool remove(CallbackId id) { return entries_.erase(id) > 0; }

    // False when `id` is not registered (any more); `arg` is then simply destroyed. The function is
    // kept alive for the length of the call, so it may remove itself or add others while it runs.
    bool call(CallbackId id, Arg arg) {
        const auto found = entries_.find(id);
        if (found == entries_.end()) return false;
        const std::shared_ptr<Fn> fn = found->second;
        (*fn)(std::move(arg));
        return true;
    }

    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<CallbackId, std::shared_ptr<Fn>> entries_;
    CallbackId next_ = 1;
};

}  // namespace app
