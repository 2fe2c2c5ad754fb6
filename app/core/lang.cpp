#include "app/core/lang.hpp"

namespace app {

// English is the only bundle so far; the choice among bundles belongs here once there are more.
std::string_view current_lang() { return "en"; }

}  // namespace app
