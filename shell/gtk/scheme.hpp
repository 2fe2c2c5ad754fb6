// The custom URI scheme through which every page is served from the asset table.
#pragma once

#include <string>
#include <string_view>

namespace shell {

class App;

void register_asset_scheme(App& app);
// The address of a configured page ("index.html") on the page origin.
std::string asset_page_url(std::string_view page);

}  // namespace shell
