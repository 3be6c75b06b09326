#include "entry/process_end.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#define CORVALE_LEAK_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALE_LEAK_CHECK_AT_END 1
#endif
#endif

#if defined(CORVALE_LEAK_CHECK_AT_END)
#include <sanitizer/lsan_interface.h>
#endif

namespace corvale::entry {

void end_process_now(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if defined(CORVALE_LEAK_CHECK_AT_END)
  // Ends the process with the sanitizer's own exit code when it finds a leak.
  __lsan_do_leak_check();
#endif
  ::_exit(code);
}

}  // namespace corvale::entry
