#include "worker/runner/test_mode.h"

#include <cstdlib>

#include "entry/role.h"
#include "worker/runner/request_loop.h"

namespace corvale::worker {

bool worker_test_hooks_built() {
#if defined(CORVALE_WORKER_TEST_HOOKS) && CORVALE_WORKER_TEST_HOOKS
  return true;
#else
  return false;
#endif
}

bool worker_test_mode(std::span<const std::string_view> args) {
  return worker_test_hooks_built() && entry::has_flag(args, kTestWorkerFlag);
}

void crash_for_test() { std::_Exit(1); }

}  // namespace corvale::worker
