// The shared confirmation sheet: one question at a time, over the main view.
#pragma once

#include <functional>
#include <string>

#include "app/web/dom.hpp"

namespace app::web {

struct ConfirmRequest {
    std::string title;
    std::string body;
    std::string confirm;          // the confirm button's text
    std::function<void()> action;  // run on confirm; nothing runs on cancel
};

// Opens the sheet; a question still open is replaced (and counts as cancelled).
void ask_confirm(ConfirmRequest request);

// The sheet's layer, built once by the main view; empty while no question is open.
El confirm_layer();

}  // namespace app::web
