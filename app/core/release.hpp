// The mobile host's own update check: it cannot update through the shell, so it reads the project's
// latest release from the code-hosting service and offers the newer application package.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/store.hpp"

namespace app {

// The version of this page, the same as the program's.
inline constexpr std::string_view page_version = "0.16.1";

// Where the project's latest release is listed.
inline constexpr std::string_view release_listing_url =
    "https://api.github.com/repos/tolvarenco/brivel-desktop/releases/latest";

// The numbers of a dotted version text: leading "v"s dropped, split at ".", each piece an unsigned
// 32-bit decimal (a leading "+" allowed); a piece that does not read counts as 0.
std::vector<std::uint32_t> dotted_numbers(std::string_view version);

// Whether `candidate` is newer than `current`, number by number from the first; when one is the
// beginning of the other, the longer is the newer.
bool dotted_newer(std::string_view candidate, std::string_view current);

// The offer in a latest-release document (its body text): a release newer than `current` with an
// asset whose name ends in ".apk" offers that asset. None for a body that is not such a document
// ("tag_name" and "assets" required, each asset's "name" and "browser_download_url" too), for a
// release that is not newer, and for one without a package.
std::optional<UpdateOffer> offer_from_release(std::string_view body, std::string_view current);

}  // namespace app
