// The one result type of the shell's fallible operations: a value, or the text saying why there is
// none. Errors are values here, never exceptions, and the text is what the caller passes on (to a
// page, to standard error), so it is written for the reader of that place.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace shell {

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    static Result failure(std::string why) { return Result(std::in_place_index<1>, std::move(why)); }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_); }

private:
    template <std::size_t I, class A>
    Result(std::in_place_index_t<I> which, A&& a) : state_(which, std::forward<A>(a)) {}
    std::variant<T, std::string> state_;
};

}  // namespace shell
