// The program as the update cases run it: packaged as an AppImage, and updated from the release
// host that a case starts, whose feed address, signing key and certificate authority the case
// hands over. Only this test executable reads them; the program as shipped has none of this.
#include "desktop/run.hpp"
#include "shell/app.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> from_case(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    shell::set_program_args(argc, argv);
    desktop::run({.package_kind = "appimage",
                  .endpoint = from_case("BRIVEL_TEST_RELEASE_FEED"),
                  .pubkey = from_case("BRIVEL_TEST_RELEASE_KEY"),
                  .ca_file = from_case("BRIVEL_TEST_RELEASE_CA")});
}
