#include "app/core/keyed.hpp"

#include <unordered_map>
#include <unordered_set>

namespace app {

std::vector<RowKey> unique_keys(const std::vector<RowKey>& next) {
    std::vector<RowKey> keys;
    keys.reserve(next.size());
    std::unordered_set<RowKey> seen;
    for (const RowKey key : next) {
        if (seen.insert(key).second) keys.push_back(key);
    }
    return keys;
}

KeyedPatch diff_keys(const std::vector<RowKey>& previous, const std::vector<RowKey>& next) {
    KeyedPatch patch;
    constexpr std::size_t none = static_cast<std::size_t>(-1);

    std::unordered_map<RowKey, std::size_t> old_index;
    for (std::size_t i = 0; i < previous.size(); ++i) old_index.emplace(previous[i], i);
    std::unordered_set<RowKey> kept(next.begin(), next.end());
    for (const RowKey key : previous) {
        if (!kept.contains(key)) patch.removed.push_back(key);
    }

    // For each new position, the old position of its key (none for new keys). The rows on a longest
    // increasing run of old positions are in order relative to each other already and stay put.
    std::vector<std::size_t> source(next.size(), none);
    for (std::size_t j = 0; j < next.size(); ++j) {
        if (const auto found = old_index.find(next[j]); found != old_index.end()) source[j] = found->second;
    }
    std::vector<bool> stays(next.size(), false);
    std::vector<std::size_t> tails;  // positions in `next`: the smallest tail of each run length
    std::vector<std::size_t> parent(next.size(), none);
    for (std::size_t j = 0; j < next.size(); ++j) {
        if (source[j] == none) continue;
        std::size_t lo = 0;
        std::size_t hi = tails.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (source[tails[mid]] < source[j]) lo = mid + 1;
            else hi = mid;
        }
        if (lo > 0) parent[j] = tails[lo - 1];
        if (lo == tails.size()) tails.push_back(j);
        else tails[lo] = j;
    }
    for (std::size_t j = tails.empty() ? none : tails.back(); j != none; j = parent[j]) stays[j] = true;

    // From the end: every row goes in front of the one after it, which is in place already.
    for (std::size_t j = next.size(); j-- > 0;) {
        std::optional<RowKey> before;
        if (j + 1 < next.size()) before = next[j + 1];
        if (source[j] == none) patch.steps.push_back({next[j], true, before});
        else if (!stays[j]) patch.steps.push_back({next[j], false, before});
    }
    return patch;
}

}  // namespace app
