// The client's calls into the page's hand-written glue (glue.js), which alone touches the shell's
// page object.
#pragma once

#include <string>

namespace app::web::glue {

// Inside the desktop shell (or a host that injects the same page object).
bool is_desktop();
// The label of this page's window; "" outside the shell.
std::string window_label();

}  // namespace app::web::glue
