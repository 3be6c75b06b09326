// Test mode of a worker process: crash requests end the process and the
// engines accept their test configurations (Dummy tagger, fixture
// translator).
//
// worker_test_mode(args) is true only in a build configured with
// CORVALE_WORKER_TEST_HOOKS=ON and only when "--test-worker" is one of the
// arguments. Release builds leave the option off: there the flag is never
// read and test mode is off for the whole life of every worker.
#pragma once  // Map: docs/architecture.md#worker

#include <span>
#include <string_view>

namespace corvale::worker {

inline constexpr std::string_view kTestWorkerFlag = "--test-worker";

// True when this build was made with the test hooks.
bool worker_test_hooks_built();

bool worker_test_mode(std::span<const std::string_view> args);

}  // namespace corvale::worker
