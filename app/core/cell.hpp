// A value the views read and event handlers write.
#pragma once

#include <utility>

namespace app {

// Holds the current value only; nothing is notified on change. Kept as its own type so that the
// places that read and write such state are easy to find when they become reactive.
template <class T>
class Cell {
public:
    Cell() = default;
    explicit Cell(T value) : value_(std::move(value)) {}

    const T& get() const { return value_; }
    void set(T value) { value_ = std::move(value); }

private:
    T value_{};
};

}  // namespace app
