#include "shell/core/page_events.hpp"

#include <utility>

namespace shell {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t plain = 0;  // start of the run of characters copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

void PageEvents::wait(std::unique_ptr<EventWait> wait) {
    if (wait_) answer(std::exchange(wait_, nullptr));
    if (queue_.empty() && dropped_ == 0) {
        wait_ = std::move(wait);
        return;
    }
    answer(std::move(wait));
}

void PageEvents::push(std::string_view name, std::string_view payload) {
    std::string entry;
    entry.reserve(name.size() + payload.size() + 8);
    entry += '[';
    append_json_string(entry, name);
    entry += ',';
    append_json_string(entry, payload);
    entry += ']';
    bytes_ += entry.size();
    queue_.push_back(std::move(entry));
    if (bytes_ > limits_.bytes && stopped_reading()) {
        while (queue_.size() > 1 && bytes_ > limits_.bytes) {
            bytes_ -= queue_.front().size();
            queue_.pop_front();
            ++dropped_;
            ++dropped_total_;
        }
    }
    // Taken out of the slot before it is answered: an answer may bring the page's next wait.
    if (wait_) answer(std::exchange(wait_, nullptr));
}

void PageEvents::reset() {
    queue_.clear();
    bytes_ = 0;
    dropped_ = 0;
    if (wait_) answer(std::exchange(wait_, nullptr));
    last_answer_ = clock_();
}

void PageEvents::answer(std::unique_ptr<EventWait> wait) {
    std::string batch = "{\"dropped\":" + std::to_string(dropped_) + ",\"events\":[";
    batch.reserve(batch.size() + bytes_ + queue_.size() + 2);
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        if (i) batch += ',';
        batch += queue_[i];
    }
    batch += "]}";
    queue_ = {};  // a burst's deque blocks go back now, not when the next burst reuses them
    bytes_ = 0;
    dropped_ = 0;
    last_answer_ = clock_();
    wait->answer(std::move(batch));
}

}  // namespace shell
