// A hook for the end-to-end tests: with BRIVEL_TEST_PROBE set to a socket path, the shell answers
// questions about its windows and runs test scripts in its pages over that socket, and writes the
// pages' console messages to standard output. Without the variable nothing of it exists.
//
// Only builds made for testing have it (the CMake option BRIVEL_TEST_HOOKS picks test_probe.cpp);
// every other build gets test_probe_stub.cpp, where the probe is never enabled.
#pragma once

namespace shell {

class AppHandle;

bool test_probe_enabled();
void start_test_probe(const AppHandle& app);

}  // namespace shell
