/*
 * Implements the reactive bindings. Each bind_* function wraps one DOM write in an effect, which
 * runs again when the signals its callback reads change. show_when builds or tears down a subtree
 * as a memoised condition flips, and keeps that subtree's owner in a scope outside the effect.
 * KeyedRows::reconcile applies a key diff to the DOM: removed rows are detached and disposed, new
 * rows are built under their own scope, and kept rows are moved and then given their new item.
 */
#include "app/web/view.hpp"

#include <algorithm>

namespace app::web::view {

void bind_text(const El& element, std::function<std::string()> text) {
    rx::create_effect([element, text = std::move(text)] { dom::set_text(element, text()); });
}

void bind_attr(const El& element, std::string name, std::function<std::optional<std::string>()> value) {
    rx::create_effect([element, name = std::move(name), value = std::move(value)] {
        // An empty optional removes the attribute rather than setting it to an empty string.
        if (const std::optional<std::string> v = value()) dom::set_attribute(element, name, *v);
        else dom::remove_attribute(element, name);
    });
}

void bind_class(const El& element, std::string name, std::function<bool()> on) {
    rx::create_effect([element, name = std::move(name), on = std::move(on)] { dom::toggle_class(element, name, on()); });
}

void show_when(const El& parent, const El& before, std::function<bool()> visible, std::function<El()> build) {
    struct Shown {
        rx::Owner owner;
        El node;
    };
    auto shown = std::make_shared<Shown>();
    // Created outside the effect, so the shown node's owner is not disposed each time the effect
    // runs again.
    const rx::Owner slot = rx::create_scope();
    // The memo passes on only changes of the boolean, so the effect does not run for every change
    // to what `visible` reads.
    const rx::Memo<bool> on = rx::create_memo<bool>(std::move(visible));
    rx::create_effect([=] {
        if (on.get()) {
            // Already shown: a further true keeps the existing node instead of building a second
            // one.
            if (shown->node) return;
            slot.run_in([&] { shown->owner = rx::create_scope([&] { shown->node = build(); }); });
            dom::insert_before(parent, shown->node, before);
        } else if (shown->node) {
            dom::remove(shown->node);
            // Disposing the owner after detaching also drops whatever `build` created under it.
            shown->owner.dispose();
            *shown = Shown{};
        }
    });
}

KeyedRows::KeyedRows(El parent) : parent_(std::move(parent)), slot_(rx::create_scope()) {}

void KeyedRows::reconcile(const std::vector<RowKey>& all_keys, const std::function<Made(std::size_t)>& make,
                          const std::function<void(std::size_t, void*)>& refresh) {
    const std::vector<RowKey> keys = unique_keys(all_keys);
    // emplace keeps the first index of a repeated key: keys [a, b, a] give a→0 and b→1, which
    // matches the first-place rule of unique_keys.
    std::unordered_map<RowKey, std::size_t> index;  // key to its first place in `all_keys`
    for (std::size_t i = 0; i < all_keys.size(); ++i) index.emplace(all_keys[i], i);

    const KeyedPatch patch = diff_keys(order_, keys);
    for (const RowKey key : patch.removed) {
        const auto found = rows_.find(key);
        dom::remove(found->second.node);
        found->second.owner.dispose();
        rows_.erase(found);
    }
    std::vector<RowKey> created;
    for (const KeyedPatch::Step& step : patch.steps) {
        const El before = step.before ? rows_.at(*step.before).node : El();
        if (step.create) {
            Row row;
            // The row's scope is created inside slot_, so the row outlives later runs of the
            // enclosing effect.
            slot_.run_in([&] {
                row.owner = rx::create_scope([&] {
                    Made made = make(index.at(step.key));
                    row.node = std::move(made.node);
                    row.data = std::move(made.data);
                });
            });
            dom::insert_before(parent_, row.node, before);
            rows_.emplace(step.key, std::move(row));
            created.push_back(step.key);
        } else {
            dom::insert_before(parent_, rows_.at(step.key).node, before);
        }
    }
    // Only kept rows are refreshed; rows made in this pass were just built from their current
    // item.
    for (const RowKey key : keys) {
        if (std::find(created.begin(), created.end(), key) == created.end()) refresh(index.at(key), rows_.at(key).data.get());
    }
    // The order stored is the deduplicated one, so the next diff starts from what is actually in
    // the DOM.
    order_ = keys;
}

}  // namespace app::web::view
