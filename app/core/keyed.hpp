// Keyed list reconciliation: how to turn the rows shown for one list of keys into the rows for the
// next with the fewest moves, so that a row whose key stays keeps its node (and its state).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace app {

// Rows are keyed by 64-bit numbers: the server's ids, or a counter for the client's own lists.
using RowKey = std::int64_t;

struct KeyedPatch {
    struct Step {
        RowKey key;
        bool create;                   // a new row; otherwise an existing row that moves
        std::optional<RowKey> before;  // the row it goes in front of; none: the end of the list
        friend bool operator==(const Step&, const Step&) = default;
    };
    std::vector<RowKey> removed;  // rows whose key is gone, in their old order
    // Applied in order after the removals. Rows that neither appear nor move stay where they are.
    std::vector<Step> steps;
};

// The keys of `next` once each, at their first place.
std::vector<RowKey> unique_keys(const std::vector<RowKey>& next);

// From the rows of `previous` (unique keys) to those of `next` (unique keys).
KeyedPatch diff_keys(const std::vector<RowKey>& previous, const std::vector<RowKey>& next);

}  // namespace app
