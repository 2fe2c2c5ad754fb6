// The interface language of the client.
#pragma once

#include <string_view>

namespace app {

// The BCP 47 code of the language the interface is shown in. Everything that needs it (the page's
// "lang" attribute, case rules, plural forms) asks here, so that choosing a language later changes
// one place.
std::string_view current_lang();

}  // namespace app
