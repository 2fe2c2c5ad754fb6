// The process entry: nothing happens before `run`.
#include "desktop/run.hpp"
#include "shell/app.hpp"

int main(int argc, char** argv) {
    shell::set_program_args(argc, argv);
    // The package kind is recorded by the packaging build (BRIVEL_PACKAGE_KIND).
    desktop::run({.package_kind = BRIVEL_PACKAGE_KIND});
}
