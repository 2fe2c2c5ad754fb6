// The process entry: nothing happens before `run`.
#include "desktop/run.hpp"
#include "shell/app.hpp"

int main(int argc, char** argv) {
    shell::set_program_args(argc, argv);
    desktop::run();
}
