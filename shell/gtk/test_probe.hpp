// A hook for the end-to-end tests: with BRIVEL_TEST_PROBE set to a socket path, the shell answers
// questions about its windows and runs test scripts in its pages over that socket, and writes the
// pages' console messages to standard output. Without the variable nothing of it exists.
#pragma once

namespace shell {

class AppHandle;

bool test_probe_enabled();
void start_test_probe(const AppHandle& app);

}  // namespace shell
