// The test probe of a build that is not made for testing (BRIVEL_TEST_HOOKS off): there is none, so
// no environment can make the program open a socket or echo its pages' console.
#include "shell/gtk/test_probe.hpp"

namespace shell {

bool test_probe_enabled() { return false; }
void start_test_probe(const AppHandle&) {}

}  // namespace shell
