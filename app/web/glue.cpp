#include "app/web/glue.hpp"

#include "app/web/js.hpp"

namespace app::web::glue {

namespace {
extern "C" {
BRIVEL_IMPORT("glue", "isDesktop") std::uint32_t js_is_desktop();
BRIVEL_IMPORT("glue", "windowLabel") std::uint32_t js_window_label();
}
}  // namespace

bool is_desktop() { return js_is_desktop() != 0; }
std::string window_label() { return take_string(js_window_label()); }

}  // namespace app::web::glue
