// Short notices at the bottom of the main view that go away by themselves.
#pragma once

#include <string>

#include "app/web/dom.hpp"

namespace app::web {

// Queues `text` as a toast in the main view's list.
void show_toast(std::string text);

// The list's container, built once by the main view.
El toast_list();

}  // namespace app::web
