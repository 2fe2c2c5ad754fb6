// A value behind a mutex that remembers when a holder failed while holding it.
//
// A holder "fails" when an exception leaves the scope of its lock. The value may then be half
// updated, so later holders are told (`poisoned()`) and decide for themselves what to do: most
// shell operations leave such a value alone.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace shell {

template <class T>
class Guarded {
public:
    class Lock {
    public:
        Lock(Lock&&) = delete;
        ~Lock() {
            if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
        }
        bool poisoned() const { return poisoned_at_entry_; }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class Guarded;
        explicit Lock(Guarded& owner)
            : owner_(&owner), lock_(owner.mutex_), poisoned_at_entry_(owner.poisoned_),
              exceptions_at_entry_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        bool poisoned_at_entry_;
        int exceptions_at_entry_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Lock lock() { return Lock(*this); }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // written and read only under mutex_
    T value_{};
};

}  // namespace shell
