// Reactive bindings between the store and the DOM: attributes, text and classes that follow the
// values they read, parts of a view shown while a condition holds, and keyed lists whose rows keep
// their nodes while the list changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/keyed.hpp"
#include "app/core/reactive.hpp"
#include "app/web/dom.hpp"

namespace app::web::view {

void bind_text(const El& element, std::function<std::string()> text);
// None removes the attribute.
void bind_attr(const El& element, std::string name, std::function<std::optional<std::string>()> value);
void bind_class(const El& element, std::string name, std::function<bool()> on);

// While `visible` answers true, the element made by `build` sits in `parent` in front of `before`
// (at the end when `before` is empty); it is made anew each time it appears, and what `build` made
// under its owner goes with it.
void show_when(const El& parent, const El& before, std::function<bool()> visible, std::function<El()> build);

// The untyped half of keyed_list: the rows of one list in one parent, each with its owner, node and
// the typed data that keyed_list keeps for it.
class KeyedRows {
public:
    explicit KeyedRows(El parent);
    KeyedRows(const KeyedRows&) = delete;
    KeyedRows& operator=(const KeyedRows&) = delete;

    struct Made {
        El node;
        std::shared_ptr<void> data;
    };
    // Brings the rows to `keys` (duplicates count once, first place): `make(i)` builds the row of
    // keys[i] under the row's own owner; `refresh(i, data)` gives a kept row its new item.
    void reconcile(const std::vector<RowKey>& keys, const std::function<Made(std::size_t)>& make,
                   const std::function<void(std::size_t, void*)>& refresh);

private:
    struct Row {
        rx::Owner owner;
        El node;
        std::shared_ptr<void> data;
    };
    El parent_;
    rx::Owner slot_;  // the rows' owners live here, not under the effect that re-runs on each change
    std::vector<RowKey> order_;
    std::unordered_map<RowKey, Row> rows_;
};

// Fills `parent` (which holds nothing else) with one row per item, in order. A row is made once per
// key and keeps its node while its key stays in the list; its item signal follows the list.
template <class Item>
void keyed_list(const El& parent, std::function<std::vector<Item>()> items, std::function<RowKey(const Item&)> key_of,
                std::function<El(rx::Signal<Item>)> render) {
    auto rows = std::make_shared<KeyedRows>(parent);
    rx::create_effect([=] {
        const std::vector<Item> next = items();
        std::vector<RowKey> keys;
        keys.reserve(next.size());
        for (const Item& item : next) keys.push_back(key_of(item));
        rows->reconcile(
            keys,
            [&](std::size_t i) {
                auto signal = std::make_shared<rx::Signal<Item>>(rx::create_signal(next[i]));
                El node = render(*signal);
                return KeyedRows::Made{std::move(node), std::move(signal)};
            },
            [&](std::size_t i, void* data) { static_cast<rx::Signal<Item>*>(data)->set(next[i]); });
    });
}

}  // namespace app::web::view
